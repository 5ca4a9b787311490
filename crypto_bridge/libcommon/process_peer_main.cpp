// Test peer for the process utilities.
//   vc_process_peer wait          idles for up to 20 seconds, then exits 0
//   vc_process_peer kill-others   ends the other copies of itself, exits 0
//                                 when that succeeded
#include <poll.h>

#include <cstring>

#include "crypto_bridge/libcommon/processutils.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "wait") == 0) {
    ::poll(nullptr, 0, 20000);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "kill-others") == 0)
    return vanticrypt::KillOtherInstances() == 0 ? 0 : 1;
  return 2;
}
