// Stand-ins for the calls of platform::RenameWithoutReplacing(), given to
// platform::SetNoReplaceCalls(): the answers of file systems that refuse the
// no-replace rename (NFS answers EINVAL, others do not know the call) or
// have no hard links.
#pragma once

#include <cerrno>

namespace testsupport {

inline int RenameFlagRefused(const char*, const char*) {
  errno = EINVAL;
  return -1;
}

inline int RenameUnknown(const char*, const char*) {
  errno = ENOSYS;
  return -1;
}

inline int HardLinksRefused(const char*, const char*) {
  errno = EPERM;
  return -1;
}

}  // namespace testsupport
