// tallomax_helper_sim: a stand-in for the Tallomax helper programs
// "svccontrol" and "executesql", copied into a helper folder under each
// helper's name (the configurator finds them through EFT_TALLOMAX_FOLDER).
//
//   svccontrol -verb stop|start -name tallomax
//   executesql -dsn tallomaxdb -command STATEMENT
//   tallomax_helper_sim --help
//
// Each run as a helper appends its argument vector to "helpers.record"
// beside itself (every argument followed by a NUL, the run ended by a line
// feed) and then acts as the file "<name>.exit" beside itself says: a number
// is its exit status, "hang" waits until it is killed (after writing its
// process id to "<name>.pid"; at most ten minutes); no such file exits with
// 0. Run under any other name (its own) it prints its usage on standard
// error and exits 2, recording nothing.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string OwnPath() {
  char path[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool AppendRecord(const std::string& file, const std::string& record) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written =
      ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  ::close(fd);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: svccontrol -verb stop|start -name SERVICE\n"
      "       executesql -dsn NAME -command STATEMENT\n"
      "A stand-in for the Tallomax helpers: copy it into a folder under each name.\n"
      "Each run appends its arguments to helpers.record there, then exits with\n"
      "the status in <name>.exit (0 without one), or waits to be killed when it\n"
      "says hang.\n";
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::string self = OwnPath();
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return 125;
  const std::string folder = self.substr(0, slash + 1);
  const std::string name = self.substr(slash + 1);
  // Under any other name it stands in for nothing, and records nothing.
  if (name != "svccontrol" && name != "executesql") {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::string record;
  for (int i = 0; i < argc; ++i) {
    record += argv[i];
    record += '\0';
  }
  record += '\n';
  if (!AppendRecord(folder + "helpers.record", record)) return 126;

  std::ifstream exit_file(folder + name + ".exit");
  std::string act;
  exit_file >> act;
  if (act == "hang") {
    std::ofstream(folder + name + ".pid") << ::getpid() << '\n';
    // One left behind by a test that died ends on its own after ten minutes.
    ::alarm(600);
    for (;;) ::pause();
  }
  return act.empty() ? 0 : std::atoi(act.c_str());
}
