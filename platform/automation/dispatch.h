// The dispatch interface: a late-bound caller reaches an object's members
// by name (without regard to letter case) or by dispatch id, and gets a
// property, puts a property or calls a method.
//
//   std::shared_ptr<Dispatch> parms = ...;            // from a ClassRegistry
//   parms->Put("lPort1", 4000);                       // Status
//   Result<Variant> port = parms->Get("LPORT1");      // Variant(int32_t{4000})
//   std::vector<Variant> args = {Variant()};
//   Result<Variant> r = login->Call("GetPayload", args);  // args[0] written back
//
// Arguments are given in the order of the member's parameters. A method's
// by-reference parameters write their value back into the caller's
// argument; by-value parameters leave it alone. A failure comes back as a
// Status (codes and texts in variant.h), never as an exception:
//   - no member of that name or id: kUnknownMember;
//   - too many or too few arguments, or a put on a method: kArgumentCount;
//   - a put on a property that has no setter: kReadOnly;
//   - an argument or value that does not convert: kTypeMismatch, kOverflow.
// A get and a call do the same on either kind of member (a late-bound caller
// may ask for either): a property is read, a method is called.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/automation/variant.h"
#include "platform/status.h"

namespace platform::automation {

enum class InvokeKind { Get, Put, Call };

class Dispatch {
 public:
  virtual ~Dispatch() = default;

  // The dispatch id of the member `name` (without regard to letter case).
  virtual Result<int32_t> IdOfName(std::string_view name) const = 0;
  // Invokes member `id`. A put takes the new value as its one argument.
  // `result` receives a get's or a call's result (Empty for a method
  // without one) and is left alone on failure.
  virtual Status Invoke(int32_t id, InvokeKind kind, std::span<Variant> arguments,
                        Variant& result) = 0;

  // The same by name.
  Result<Variant> Get(std::string_view name);
  Status Put(std::string_view name, Variant value);
  // `arguments` that are passed by reference receive the method's values.
  Result<Variant> Call(std::string_view name, std::span<Variant> arguments = {});
  // A call whose arguments are all taken by value (nothing is written back).
  Result<Variant> Call(std::string_view name, std::initializer_list<Variant> arguments);
};

}  // namespace platform::automation
