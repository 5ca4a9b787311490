// A library to preload into a program (LD_PRELOAD) so that it runs as on a
// file system that refuses the no-replace rename: renameat2() answers EINVAL
// whenever RENAME_NOREPLACE is asked for, as NFS does, and makes every other
// rename as asked.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                         unsigned int flags) noexcept {
  if ((flags & RENAME_NOREPLACE) != 0) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_renameat2, from_folder, from, to_folder, to, flags));
}
