/*
 * Wraps dlopen and dlsym. A loader failure becomes a Status with ENOENT, carrying the loader's
 * text or, when the loader gives none, a text built from the name.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/format.h"

namespace platform {

Status SharedLibrary::Open(const std::string& library) {
  handle_ = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  // Recorded even on failure. Symbol uses it in its fallback text.
  name_ = library;
  if (handle_ != nullptr) return Status::OK();
  const char* error = ::dlerror();
  return Status::PosixError(error ? error : library, ENOENT);
}

Status SharedLibrary::OpenDescriptor(int fd, const std::string& name) {
  const std::string proc_path = FormatText("/proc/self/fd/{}", fd);
  handle_ = ::dlopen(proc_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  name_ = name;
  if (handle_ != nullptr) return Status::OK();
  // The loader's text names the descriptor's path; the caller's name says more.
  const char* text = ::dlerror();
  std::string error = text ? text : "";
  ::close(fd);
  // Swaps the /proc/self/fd path in the loader's text for the caller's name.
  if (const size_t at = error.find(proc_path); at != std::string::npos)
    error.replace(at, proc_path.size(), name);
  return Status::PosixError(error.empty() ? name : error, ENOENT);
}

Result<void*> SharedLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return Status::PosixError(FormatText("{}: not loaded", name), EBADF);
  ::dlerror();
  void* found = ::dlsym(handle_, name);
  if (found != nullptr) return found;
  const char* error = ::dlerror();
  return Status::PosixError(error ? error : FormatText("{}: undefined symbol: {}", name_, name),
                            ENOENT);
}

}  // namespace platform
