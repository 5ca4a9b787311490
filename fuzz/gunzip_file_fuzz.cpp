// A downloaded ".gz" file of any bytes through GunzipFile: the target is
// written whole with content, or not at all (no target, nothing left
// beside it), and an empty content is said to be empty.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "till_bridge/gzip_file.h"

namespace {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source = fuzz::WriteScratchFile("update.gz", fuzz::AsText(data, size));
  static const std::string folder = [] {
    const std::string made = fuzz::ScratchFolder() + "/install";
    ::mkdir(made.c_str(), 0700);
    return made;
  }();
  const std::string target = folder + "/target.bin";
  ::unlink(target.c_str());

  bool empty = true;
  const bool written = halcyra::GunzipFile(source, target, &empty);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (written) {
    fuzz::Expect(exists && S_ISREG(st.st_mode) && st.st_size > 0, "a target written has content");
    fuzz::Expect(!empty, "content written is not empty");
  } else {
    fuzz::Expect(!exists, "a failed decompression writes no target");
  }
  fuzz::Expect(Names(folder) ==
                   (written ? std::vector<std::string>{"target.bin"} : std::vector<std::string>{}),
               "no temporary is left beside the target");
  return 0;
}
