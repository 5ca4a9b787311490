// The copier's Main (TrvClientCopyFiles::Main) over a source folder of
// arbitrary file names. The input, cut at NUL bytes, is the "-filetype"
// value and then pairs of a file name and its contents; names that no
// folder can hold ("", ".", "..", with '/') are left out. The folders and
// the log are fixed in a scratch folder. Checks: every file the type's
// pattern matches ("*.csv" or "*.cfg", in any letter case, '*' and '\'
// in names included) is copied under its own or its stripped name, the
// later in byte order where two meet, nothing else is written, the source
// folder is left as it was, and the run succeeds.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "download_copier/trv_client_copy_files.h"
#include "fuzz/fuzz_support.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace copier = travokecopyfiles::TrvClientCopyFiles;

constexpr size_t kMostFiles = 12;
constexpr size_t kLongestName = 100;

// The folder's files and their contents.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string text;
    fuzz::Expect(platform::ReadWholeFile(entry.path().string(), text).ok(), "a file is readable");
    files[entry.path().filename().string()] = text;
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzz::SplitAtEveryNul(fuzz::AsText(data, size));
  const std::string type = parts[0];

  const std::string root = fuzz::ScratchFolder() + "/copier";
  const std::string from = root + "/in", to = root + "/out", log = root + "/copy.log";
  std::error_code ec;
  fs::remove_all(root, ec);
  fuzz::Expect(::mkdir(root.c_str(), 0700) == 0 && ::mkdir(from.c_str(), 0700) == 0 &&
                   ::mkdir(to.c_str(), 0700) == 0,
               "the folders are made");
  std::map<std::string, std::string> sources;
  for (size_t i = 1; i + 1 < parts.size() && sources.size() < kMostFiles; i += 2) {
    const std::string& name = parts[i];
    if (name.empty() || name == "." || name == ".." || name.size() > kLongestName ||
        name.find('/') != std::string::npos)
      continue;
    // Written byte for byte under the name as it is ('\' included).
    const std::string path = from + "/" + name;
    testsupport::WriteText(path, parts[i + 1]);
    struct stat st {};
    fuzz::Expect(::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                     static_cast<size_t>(st.st_size) == parts[i + 1].size(),
                 "a source file is written");
    sources[name] = parts[i + 1];
  }

  const std::vector<std::string> args = {"-fromdir",  from, "-todir",   to,
                                         "-filetype", type, "-logfile", log};
  const int status = copier::Main(args);

  fuzz::Expect(Contents(from) == sources, "the source folder is left as it was");
  const std::map<std::string, std::string> copied = Contents(to);
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const std::string name = entry.path().filename().string();
    fuzz::Expect(name == "in" || name == "out" || name == "copy.log",
                 "nothing is written beside the folders and the log");
  }
  if (type != "1" && type != "2" && type != "3") {
    fuzz::Expect(copied.empty(), "an invalid type copies nothing");
    // "--help" among the arguments asks for the usage alone.
    fuzz::Expect(status == (type == "--help" ? copier::kExitDone : copier::kExitFailed),
                 "an invalid type fails the run");
    return 0;
  }
  // Taken in byte order of their names: the later of two that meet stays.
  const std::string extension = type == "1" ? ".csv" : ".cfg";
  std::map<std::string, std::string> expected;  // lower-case target name -> contents
  for (const auto& [name, contents] : sources) {
    if (name.size() < extension.size() ||
        fuzz::AsciiLower(name.substr(name.size() - extension.size())) != extension)
      continue;
    expected[fuzz::AsciiLower(type == "3" ? copier::StripClientIdFromFileName(name) : name)] =
        contents;
  }
  fuzz::Expect(status == copier::kExitDone, "every copy succeeds");
  std::map<std::string, std::string> found;
  for (const auto& [name, contents] : copied) found[fuzz::AsciiLower(name)] = contents;
  fuzz::Expect(found == expected, "every matching file is copied, and nothing else");
  return 0;
}
