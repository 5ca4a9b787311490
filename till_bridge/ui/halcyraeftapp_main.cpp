/*
 * Entry point: passes the arguments to RunHalcyraEftApp and returns its exit status.
 */
#include "till_bridge/ui/halcyra_view.h"

int main(int argc, char** argv) {
  return halcyra::RunHalcyraEftApp(argc, argv);
}
