// Classes created late bound by ProgID ("QVClient2.QVClientParms"): a
// registry that maps a ProgID, without regard to letter case, to a factory,
// and the in-process server, a shared library whose one export creates the
// classes of its own registry.
//
// A library keeps one registry and fills it in one place, one line a class:
//   registry.Register("QVClient2.QVClientParms", &Create<qvclient::QVClientParms>);
// and exports CreateAutomationObject, which serves it:
//   extern "C" int CreateAutomationObject(const char* prog_id, Dispatch** object) {
//     return ServeCreateObject(MyClasses(), prog_id, object);
//   }
// A caller loads the library with InProcessServer and creates by ProgID.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/shared_library.h"
#include "platform/status.h"

namespace platform::automation {

// Makes a new object of one class.
using Factory = std::unique_ptr<Dispatch> (*)();

class ClassRegistry {
 public:
  // False (and nothing changes) when `prog_id` is registered already, in any
  // letter case, or `factory` is null.
  bool Register(std::string prog_id, Factory factory);
  // A new object of the class registered as `prog_id` (without regard to
  // letter case); kNotRegistered when there is none.
  Result<std::unique_ptr<Dispatch>> Create(std::string_view prog_id) const;
  // The ProgIDs in the order of registration, as registered.
  std::vector<std::string> ProgIds() const;

 private:
  std::vector<std::pair<std::string, Factory>> classes_;
};

// The name and type of the one export of an in-process server: creates the
// class registered as `prog_id` into `*object`, which the caller then owns
// (deleting it releases it), and returns 0; or returns kNotRegistered, or
// EINVAL for a null argument, with `*object` null.
inline constexpr char kCreateObjectExport[] = "CreateAutomationObject";
extern "C" {
using CreateObjectFunction = int (*)(const char* prog_id, Dispatch** object);
}

// The body of a server's export over its registry; never throws.
int ServeCreateObject(const ClassRegistry& registry, const char* prog_id, Dispatch** object);

// A loaded in-process server.
class InProcessServer {
 public:
  // Loads `library` (a path, or a name for the loader's search) and binds
  // its export.
  Status Open(const std::string& library);
  // The same for the file open as `fd`, which it takes (SharedLibrary::
  // OpenDescriptor); `name` stands for it in failures.
  Status OpenDescriptor(int fd, const std::string& name);
  // A new object of the class that the server registers as `prog_id`.
  Result<std::unique_ptr<Dispatch>> Create(std::string_view prog_id) const;

 private:
  // Binds the export of the library just opened (`opened` says how that went).
  Status Bind(Status opened);

  SharedLibrary library_;
  CreateObjectFunction create_ = nullptr;
};

}  // namespace platform::automation
