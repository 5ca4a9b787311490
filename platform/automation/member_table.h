// One table of a class's members for late binding, in type-library order,
// and the dispatch interface made from it. A class lists each member once:
//
//   const MemberTable<C>& C::Members() {
//     static const MemberTable<C> table = {
//         Method<&C::SetSettings>("SetSettings", 1),        // its last argument optional
//         ReadOnly<&C::lValue>("lValue"),                   // a getter or a field
//         Property<&C::bNoRetry>("bNoRetry"),               // a field, read and written
//         Property<&C::strName, &C::strName>("strName"),    // accessors that do more
//     };
//     return table;
//   }
//
// (An overloaded accessor pair is named with a cast to each overload's
// type.)
//
// The dispatch id of a member is its position in the table, unless the table
// gives it a fixed one, as a published type library does:
//
//         Method<&C::Process>("Process").WithId(0x60030003),
//
// A table gives every member a fixed id or none. A method's
// parameters and result are read from its C++ signature: bool (Boolean),
// int16_t (Integer), int32_t or an enumeration (Long), double (Double),
// std::string (Text), std::vector<uint8_t> (a byte array),
// std::shared_ptr<Dispatch> (an object), or a reference
// to a class with a member table of its own: the caller passes an object of
// that class (one made by MakeDispatch or Create) and the method reads and
// updates that very object. A parameter of the other types taken as a
// non-const reference is by reference: its value after the call is written
// back into the caller's argument. Arguments left out (only the last
// `optional` ones may be) start as Empty converts to them: 0, False or "";
// an object parameter cannot be left out.
//
// A class with a table is created late bound through Create<Class>, the
// factory that a ClassRegistry line names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"
#include "platform/path.h"
#include "platform/runtime_errors.h"
#include "platform/status.h"

namespace platform::automation {

template <typename Owner>
struct Member {
  enum class Kind { Property, Method };

  std::string name;
  Kind kind = Kind::Property;
  // The fixed dispatch id; without one the member's id is its position.
  std::optional<int32_t> id;
  // A property: reads its value; writes it (empty for a read-only property).
  std::function<Status(Owner&, Variant&)> get;
  std::function<Status(Owner&, const Variant&)> put;
  // A method: its parameters, the last `optional` of which may be left out,
  // and the call.
  size_t parameters = 0;
  size_t optional = 0;
  std::function<Status(Owner&, std::span<Variant>, Variant&)> call;

  // This member with the fixed dispatch id `fixed`.
  Member WithId(int32_t fixed) && {
    id = fixed;
    return std::move(*this);
  }
};

template <typename Owner>
using MemberTable = std::vector<Member<Owner>>;

// A Variant as the C++ type T (see the list at the top), converted as the
// runtime converts.
template <typename T>
Result<T> FromVariant(const Variant& value) {
  if constexpr (std::is_enum_v<T>) {
    const Result<int32_t> number = value.ToLong();
    if (!number.ok()) return number.status();
    return static_cast<T>(*number);
  } else if constexpr (std::is_same_v<T, bool>) {
    return value.ToBoolean();
  } else if constexpr (std::is_same_v<T, int16_t>) {
    return value.ToInteger();
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return value.ToLong();
  } else if constexpr (std::is_same_v<T, double>) {
    return value.ToDouble();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return value.ToText();
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    return value.ToBytes();
  } else {
    static_assert(std::is_same_v<T, std::shared_ptr<Dispatch>>, "no late-bound type");
    return value.ToObject();
  }
}

// A C++ value as a Variant; an enumeration travels as Long.
template <typename T>
Variant ToVariant(const T& value) {
  if constexpr (std::is_enum_v<T>)
    return Variant(static_cast<int32_t>(value));
  else
    return Variant(value);
}

template <typename Owner>
class TableDispatch;

namespace member_table_internal {

// A class that late-bound callers create and pass as an object.
template <typename T>
concept TableClass = std::is_class_v<T> && requires {
  T::Members();
};

template <typename M>
struct Traits;
template <typename C, typename T>
struct Traits<T C::*> {
  using Owner = C;
};
template <typename C, typename R, typename... A>
struct Traits<R (C::*)(A...)> {
  using Owner = C;
  using Signature = R(A...);
};
template <typename C, typename R, typename... A>
struct Traits<R (C::*)(A...) const> {
  using Owner = C;
  using Signature = R(A...);
};

template <auto M>
using OwnerOf = typename Traits<decltype(M)>::Owner;

// A parameter that the method may change and the caller sees changed.
template <typename A>
constexpr bool kByReference =
    std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;

template <typename T>
Status Assign(T& target, const Variant& value) {
  Result<T> converted = FromVariant<T>(value);
  if (!converted.ok()) return converted.status();
  target = std::move(*converted);
  return Status::OK();
}

// Where one argument waits for the call: a value converted from the
// caller's Variant, or the caller's own object.
template <typename A>
struct Slot {
  using Value = std::remove_cvref_t<A>;
  Value value{};

  Status Set(const Variant& argument) { return Assign(value, argument); }
  Status Ready() const { return Status::OK(); }
  Value& Pass() { return value; }
  void WriteBack(Variant& argument) const {
    if constexpr (kByReference<A>) argument = ToVariant(value);
  }
};

template <typename A>
requires TableClass<std::remove_cvref_t<A>>
struct Slot<A> {
  using Value = std::remove_cvref_t<A>;
  std::shared_ptr<Dispatch> holder;  // keeps the object alive for the call
  Value* object = nullptr;

  Status Set(const Variant& argument) {
    Result<std::shared_ptr<Dispatch>> dispatch = argument.ToObject();
    if (!dispatch.ok()) return dispatch.status();
    auto* table = dynamic_cast<TableDispatch<Value>*>(dispatch->get());
    if (table == nullptr) return Failure(kTypeMismatch, kRuntimeTypeMismatch);
    holder = std::move(*dispatch);
    object = &table->object();
    return Status::OK();
  }
  Status Ready() const {
    return object != nullptr ? Status::OK() : Failure(kTypeMismatch, kRuntimeTypeMismatch);
  }
  Value& Pass() { return *object; }
  // The method changed the caller's object itself.
  void WriteBack(Variant&) const {}
};

template <auto Getter, typename Owner>
Variant Read(Owner& owner) {
  if constexpr (std::is_member_object_pointer_v<decltype(Getter)>)
    return ToVariant(owner.*Getter);
  else
    return ToVariant(std::remove_cvref_t<decltype((owner.*Getter)())>((owner.*Getter)()));
}

template <auto Getter, typename Owner>
Status Get(Owner& owner, Variant& result) {
  result = Read<Getter>(owner);
  return Status::OK();
}

template <auto Field, typename Owner>
Status PutField(Owner& owner, const Variant& value) {
  return Assign(owner.*Field, value);
}

template <typename Signature>
struct Invoker;
template <typename R, typename... Args>
struct Invoker<R(Args...)> {
  template <auto Function, typename Owner>
  static Status Call(Owner& owner, std::span<Variant> arguments, Variant& result) {
    return CallWith<Function>(owner, arguments, result, std::index_sequence_for<Args...>{});
  }

  template <auto Function, typename Owner, size_t... I>
  static Status CallWith(Owner& owner, std::span<Variant> arguments, Variant& result,
                         std::index_sequence<I...>) {
    std::tuple<Slot<Args>...> slots;
    Status status;
    // The given arguments in order; the first that does not convert stops.
    ((status = status.ok() && I < arguments.size() ? std::get<I>(slots).Set(arguments[I]) : status),
     ...);
    ((status = status.ok() ? std::get<I>(slots).Ready() : status), ...);
    if (!status.ok()) return status;
    if constexpr (std::is_void_v<R>) {
      (owner.*Function)(std::get<I>(slots).Pass()...);
      result = Variant();
    } else {
      result = ToVariant(std::remove_cvref_t<R>((owner.*Function)(std::get<I>(slots).Pass()...)));
    }
    ((I < arguments.size() ? std::get<I>(slots).WriteBack(arguments[I]) : void()), ...);
    return Status::OK();
  }
};

template <typename Signature>
struct Arity;
template <typename R, typename... Args>
struct Arity<R(Args...)> {
  static constexpr size_t value = sizeof...(Args);
};

}  // namespace member_table_internal

// A property that is only read: a data member, or a getter without
// parameters.
template <auto Getter>
Member<member_table_internal::OwnerOf<Getter>> ReadOnly(std::string name) {
  using Owner = member_table_internal::OwnerOf<Getter>;
  Member<Owner> m;
  m.name = std::move(name);
  m.get = &member_table_internal::Get<Getter, Owner>;
  return m;
}

// A property that reads and writes the data member `Field`.
template <auto Field>
Member<member_table_internal::OwnerOf<Field>> Property(std::string name) {
  auto m = ReadOnly<Field>(std::move(name));
  m.put = &member_table_internal::PutField<Field, member_table_internal::OwnerOf<Field>>;
  return m;
}

// A property with accessors of its own: `Getter()` and `Setter(value)`.
template <auto Getter, auto Setter>
Member<member_table_internal::OwnerOf<Getter>> Property(std::string name) {
  using Owner = member_table_internal::OwnerOf<Getter>;
  auto m = ReadOnly<Getter>(std::move(name));
  m.put = [](Owner& owner, const Variant& value) {
    Variant argument = value;
    Variant unused;
    using Signature = typename member_table_internal::Traits<decltype(Setter)>::Signature;
    return member_table_internal::Invoker<Signature>::template Call<Setter>(
        owner, std::span<Variant>(&argument, 1), unused);
  };
  return m;
}

// A method; the last `optional` of its parameters may be left out.
template <auto Function>
Member<member_table_internal::OwnerOf<Function>> Method(std::string name, size_t optional = 0) {
  using Owner = member_table_internal::OwnerOf<Function>;
  using Signature = typename member_table_internal::Traits<decltype(Function)>::Signature;
  Member<Owner> m;
  m.name = std::move(name);
  m.kind = Member<Owner>::Kind::Method;
  m.parameters = member_table_internal::Arity<Signature>::value;
  m.optional = optional;
  m.call = &member_table_internal::Invoker<Signature>::template Call<Function, Owner>;
  return m;
}

// Invokes `member` of `owner` as Dispatch::Invoke describes.
template <typename Owner>
Status InvokeMember(const Member<Owner>& member, Owner& owner, InvokeKind kind,
                    std::span<Variant> arguments, Variant& result) {
  const Status wrong_count = Failure(kArgumentCount, kArgumentCountText);
  if (member.kind == Member<Owner>::Kind::Property) {
    if (kind == InvokeKind::Put) {
      if (arguments.size() != 1) return wrong_count;
      if (!member.put) return Failure(kReadOnly, kReadOnlyText);
      return member.put(owner, arguments[0]);
    }
    if (!arguments.empty()) return wrong_count;
    return member.get(owner, result);
  }
  if (kind == InvokeKind::Put || arguments.size() > member.parameters ||
      arguments.size() + member.optional < member.parameters)
    return wrong_count;
  Variant value;
  const Status status = member.call(owner, arguments, value);
  if (status.ok()) result = std::move(value);
  return status;
}

// The dispatch interface of one object made from its class's member table.
template <typename Owner>
class TableDispatch final : public Dispatch {
 public:
  TableDispatch(std::shared_ptr<Owner> object, const MemberTable<Owner>& members)
      : object_(std::move(object)), members_(members) {}

  Result<int32_t> IdOfName(std::string_view name) const override {
    for (size_t i = 0; i < members_.size(); ++i)
      if (EqualsNoCase(members_[i].name, name)) return IdAt(i);
    return Failure(kUnknownMember, kUnknownMemberText);
  }

  Status Invoke(int32_t id, InvokeKind kind, std::span<Variant> arguments,
                Variant& result) override {
    size_t i = 0;
    while (i < members_.size() && IdAt(i) != id) ++i;
    if (i == members_.size()) return Failure(kUnknownMember, kUnknownMemberText);
    try {
      return InvokeMember(members_[i], *object_, kind, arguments, result);
    } catch (const std::exception& e) {
      return Failure(EIO, e.what());
    } catch (...) {
      return Failure(EIO, "Unknown error");
    }
  }

  Owner& object() { return *object_; }

 private:
  int32_t IdAt(size_t i) const { return members_[i].id.value_or(static_cast<int32_t>(i)); }

  std::shared_ptr<Owner> object_;
  const MemberTable<Owner>& members_;
};

// The dispatch interface of `object` through the table Owner::Members().
template <typename Owner>
std::unique_ptr<Dispatch> MakeDispatch(std::shared_ptr<Owner> object) {
  return std::make_unique<TableDispatch<Owner>>(std::move(object), Owner::Members());
}

// A new Owner, late bound: the factory of a ClassRegistry line.
template <typename Owner>
std::unique_ptr<Dispatch> Create() {
  return MakeDispatch(std::make_shared<Owner>());
}

}  // namespace platform::automation
