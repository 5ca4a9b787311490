/*
 * Builds the by-name helpers on the two virtual members. Each helper resolves the name with
 * IdOfName, returns at once on its failure, then calls Invoke with the matching InvokeKind into a
 * local result. A failed Invoke therefore returns only its Status.
 */
#include "platform/automation/dispatch.h"

#include <vector>

namespace platform::automation {

Result<Variant> Dispatch::Get(std::string_view name) {
  const Result<int32_t> id = IdOfName(name);
  if (!id.ok()) return id.status();
  Variant result;
  const Status status = Invoke(*id, InvokeKind::Get, {}, result);
  if (!status.ok()) return status;
  return result;
}

Status Dispatch::Put(std::string_view name, Variant value) {
  const Result<int32_t> id = IdOfName(name);
  if (!id.ok()) return id.status();
  Variant unused;
  return Invoke(*id, InvokeKind::Put, std::span<Variant>(&value, 1), unused);
}

Result<Variant> Dispatch::Call(std::string_view name, std::span<Variant> arguments) {
  const Result<int32_t> id = IdOfName(name);
  if (!id.ok()) return id.status();
  Variant result;
  const Status status = Invoke(*id, InvokeKind::Call, arguments, result);
  if (!status.ok()) return status;
  return result;
}

Result<Variant> Dispatch::Call(std::string_view name, std::initializer_list<Variant> arguments) {
  // The list's elements are const, so they are copied into a mutable vector. Anything written back
  // lands in the copies and is discarded.
  std::vector<Variant> copies(arguments);
  return Call(name, std::span<Variant>(copies));
}

}  // namespace platform::automation
