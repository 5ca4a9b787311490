// Waiting for a started program to end.
#pragma once

#include <cstdint>

namespace common::WaitProcess {

// Waits until the process with this id has ended, whoever started it, while
// the event pump keeps running; there is no time limit. Returns at once when
// no such process is running (it has already ended, or the id is unknown).
void WaitForProcess(int32_t process_id);

}  // namespace common::WaitProcess
