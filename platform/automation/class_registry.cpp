/*
 * Maps ProgIDs to factories and serves them across a shared-library boundary. Register fills a
 * registry and Create reads it. ServeCreateObject wraps Create as a C export that reports failures
 * as integer codes and hands over a raw pointer. InProcessServer loads such a library, binds that
 * export, and turns its codes back into Status and the pointer back into a unique_ptr.
 */
#include "platform/automation/class_registry.h"

#include <cerrno>

#include "platform/format.h"
#include "platform/path.h"

namespace platform::automation {

bool ClassRegistry::Register(std::string prog_id, Factory factory) {
  if (factory == nullptr) return false;
  // The scan compares without regard to case, so a registered "A.B" rejects a later "a.b".
  for (const auto& entry : classes_)
    if (EqualsNoCase(entry.first, prog_id)) return false;
  classes_.emplace_back(std::move(prog_id), factory);
  return true;
}

Result<std::unique_ptr<Dispatch>> ClassRegistry::Create(std::string_view prog_id) const {
  for (const auto& [name, factory] : classes_)
    if (EqualsNoCase(name, prog_id)) return factory();
  return Failure(kNotRegistered, kNotRegisteredText);
}

std::vector<std::string> ClassRegistry::ProgIds() const {
  std::vector<std::string> ids;
  for (const auto& entry : classes_) ids.push_back(entry.first);
  return ids;
}

int ServeCreateObject(const ClassRegistry& registry, const char* prog_id, Dispatch** object) {
  if (object == nullptr) return EINVAL;
  *object = nullptr;
  if (prog_id == nullptr) return EINVAL;
  try {
    Result<std::unique_ptr<Dispatch>> created = registry.Create(prog_id);
    if (!created.ok()) return created.status().code();
    *object = created->release();
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

Status InProcessServer::Open(const std::string& library) {
  // Reset first, so after a failed open Create reports EBADF instead of calling the previous
  // export.
  create_ = nullptr;
  return Bind(library_.Open(library));
}

Status InProcessServer::OpenDescriptor(int fd, const std::string& name) {
  create_ = nullptr;
  return Bind(library_.OpenDescriptor(fd, name));
}

Status InProcessServer::Bind(Status opened) {
  if (opened.ok()) opened = library_.Bind(kCreateObjectExport, create_);
  if (!opened.ok()) library_.Forget();
  return opened;
}

Result<std::unique_ptr<Dispatch>> InProcessServer::Create(std::string_view prog_id) const {
  if (create_ == nullptr) return Status::PosixError("no in-process server loaded", EBADF);
  Dispatch* object = nullptr;
  const int code = create_(std::string(prog_id).c_str(), &object);
  // Owned at once, so an object returned alongside a nonzero code is still deleted.
  std::unique_ptr<Dispatch> owned(object);
  if (code == kNotRegistered) return Failure(kNotRegistered, kNotRegisteredText);
  if (code != 0 || owned == nullptr)
    return Status::PosixError(FormatText("create {}", prog_id), code);
  return owned;
}

}  // namespace platform::automation
