// halcyraeftsign: makes the keys and signatures of the bridge's self-update
// (see till_bridge/sign_tool.h).
#include <cstdio>
#include <string>
#include <vector>

#include "till_bridge/sign_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string output, error;
  const int status = halcyra::RunSignTool(args, &output, &error);
  std::fputs(output.c_str(), stdout);
  std::fputs(error.c_str(), stderr);
  return status;
}
