/*
 * Blocks until a process ends, with no deadline, through platform::WaitForExit.
 */
#include "common/serial/wait_process.h"

#include "platform/process.h"

namespace common::WaitProcess {

void WaitForProcess(int32_t process_id) {
  platform::WaitForExit(process_id, platform::Deadline::Never());
}

}  // namespace common::WaitProcess
