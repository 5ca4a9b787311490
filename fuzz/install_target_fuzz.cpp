// An update's TARGET text of any bytes against an install folder that holds
// folders, files, a FIFO and links: CheckInstallTarget passes it exactly
// when every name on its way that exists is a real folder and the last is
// a regular file or missing, as a walk of the same path by name finds, and
// no name climbs out with ".."; a refusal names the target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/path.h"
#include "platform/scoped_fd.h"
#include "till_bridge/update_install.h"

namespace {

// The install folder, made once: bin/ (app, sub/, link -> sub, pipe),
// data.txt and lnk -> a folder beside it (outside the install folder, inside
// the scratch folder).
const std::string& InstallFolder() {
  static const std::string folder = [] {
    const std::string at = fuzz::ScratchFolder() + "/install";
    ::mkdir(at.c_str(), 0700);
    ::mkdir((at + "/bin").c_str(), 0700);
    ::mkdir((at + "/bin/sub").c_str(), 0700);
    fuzz::WriteScratchFile("install/bin/app", "app");
    fuzz::WriteScratchFile("install/data.txt", "data");
    ::symlink("sub", (at + "/bin/link").c_str());
    const std::string beside = fuzz::ScratchFolder() + "/beside";
    ::mkdir(beside.c_str(), 0700);
    ::symlink(beside.c_str(), (at + "/lnk").c_str());
    ::mkfifo((at + "/bin/pipe").c_str(), 0600);
    return at;
  }();
  return folder;
}

// What the check should answer, walking the path by name.
bool Installable(const std::string& folder, const std::string& target) {
  const std::vector<std::string> parts = platform::PathNames(target);
  if (parts.empty() || std::find(parts.begin(), parts.end(), "..") != parts.end()) return false;
  std::string path = folder;
  for (size_t i = 0; i < parts.size(); ++i) {
    path += "/" + parts[i];
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return false;
    if (i + 1 == parts.size()) return S_ISREG(st.st_mode);
    if (!S_ISDIR(st.st_mode)) return false;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string target(fuzz::AsText(data, size));
  // A TARGET is element text: it holds no NUL.
  target = target.substr(0, target.find('\0'));
  const std::string& folder = InstallFolder();
  // The walk by name needs the whole path within the system's limit.
  if (folder.size() + target.size() + 2 >= PATH_MAX) return 0;
  const platform::ScopedFd install(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  fuzz::Expect(install.get() >= 0, "the install folder opens");
  const platform::Status checked = halcyra::CheckInstallTarget(install.get(), target);
  fuzz::Expect(checked.ok() == Installable(folder, target), "the check agrees with a walk by name");
  if (!checked.ok())
    fuzz::Expect(checked.context().find(target) != std::string::npos, "a refusal names the target");
  return 0;
}
