// travokecopyfiles: the file copier program.
#include <string>
#include <vector>

#include "download_copier/trv_client_copy_files.h"

int main(int argc, char** argv) {
  // Drops the program's name when argc allows; an empty list makes Main show the usage.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return travokecopyfiles::TrvClientCopyFiles::Main(args);
}
