// Shared libraries loaded at run time by name or path, and the functions
// they export bound by name: the one place that calls the dynamic loader.
// A loaded library stays loaded for the life of the process, since functions
// bound from it may be in use anywhere.
#pragma once

#include <string>

#include "platform/status.h"

namespace platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;

  // Loads `library` (a file name for the loader's search, or a path) with
  // every symbol resolved now and none made global. A failure carries the
  // loader's description as its text.
  Status Open(const std::string& library);
  // Loads the file open as `fd` (any descriptor, O_PATH too), which may no
  // longer be what its path names: through /proc/self/fd, so the loader
  // reads that very file. Takes `fd`, which stays open for the process's
  // life like the library, so that no later library gets the same name;
  // `name` stands for the file in failures.
  Status OpenDescriptor(int fd, const std::string& name);
  bool IsOpen() const { return handle_ != nullptr; }
  // Forgets the library (it stays loaded).
  void Forget() { handle_ = nullptr; }

  // The address of the export `name`; a failure carries the loader's text.
  Result<void*> Symbol(const char* name) const;

  // Sets `function` (a pointer to function) to the export `name`; on failure
  // it is left as it was.
  template <typename Function>
  Status Bind(const char* name, Function& function) const {
    Result<void*> found = Symbol(name);
    if (!found.ok()) return found.status();
    function = reinterpret_cast<Function>(*found);
    return Status::OK();
  }

 private:
  void* handle_ = nullptr;
  std::string name_;
};

}  // namespace platform
