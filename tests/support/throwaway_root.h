// For tests where a fault could harm the machine itself (a folder deleted
// with everything in it): a second, unprivileged user, and a run of a real
// program as that user inside a throw-away root, so that whatever the
// program does reaches only the files of that root.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/scoped_user.h"

namespace testsupport {

struct ThrowawayRun {
  // False when the program could not be started in the root; why says why.
  bool started = false;
  std::string why;
  // The root could not be made here (not root, no mount namespace): the
  // test skips.
  bool cannot_isolate = false;
  int exit_code = -1;  // -1 when killed at the time limit or by a signal
};

// Runs `argv` (argv[0] a path inside the root) as `user` in a mount
// namespace of its own whose root folder is `root`: each of `read_only`
// (host folders or files, such as /usr and /etc) appears at its own path
// below `root`, read-only, the host's top-level links into /usr (/bin,
// /lib, ...) are made there too, /proc is mounted, and /dev holds null,
// zero, random and urandom. Nothing of the host is writable there, and the user
// can change only what it owns below `root`. The run is killed at
// `time_limit`. The mount points are made below `root` before the run.
ThrowawayRun RunInThrowawayRoot(const std::string& root, const std::vector<std::string>& read_only,
                                const ScopedUser& user, const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment,
                                std::chrono::milliseconds time_limit);

}  // namespace testsupport
