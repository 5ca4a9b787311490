#include "platform/shared_library.h"

#include <dlfcn.h>

#include <cerrno>

#include "platform/format.h"

namespace platform {

Status SharedLibrary::Open(const std::string& library) {
  handle_ = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  name_ = library;
  if (handle_ != nullptr) return Status::OK();
  const char* error = ::dlerror();
  return Status::PosixError(error ? error : library, ENOENT);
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
