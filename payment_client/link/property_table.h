// The one table of a class's properties (name, type, member), from which a
// class with a long ordered property list generates its copy, reset, access
// by name and late-bound members. The class lists its properties once in an
// X-macro; each row of its table is made with EFT_PROPERTY_ROW.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/automation/member_table.h"
#include "platform/automation/variant.h"
#include "platform/path.h"
#include "platform/status.h"

namespace qvclient {

// How a property is typed when it is reached by name.
enum class PropertyType { Text, Long, Integer, Double, Boolean, Enumeration };

// A property's value when reached by name; an enumeration travels as Long.
using PropertyValue = std::variant<std::string, int32_t, int16_t, double, bool>;

// One row of a property table.
template <typename Owner>
struct Property {
  std::string_view name;
  std::string_view type_name;  // "Text", "Long", ... or the enumeration's name
  PropertyType type;
  PropertyValue (*get)(const Owner&);
  // False when the value's type is not the property's.
  bool (*set)(Owner&, const PropertyValue&);
};

// The row of `name` (without regard to letter case), or null.
template <typename Owner>
const Property<Owner>* FindProperty(std::span<const Property<Owner>> table, std::string_view name) {
  for (const auto& p : table)
    if (platform::EqualsNoCase(p.name, name)) return &p;
  return nullptr;
}

// The value of property `name` of `owner`, or nothing when there is none.
template <typename Owner>
std::optional<PropertyValue> GetPropertyByName(std::span<const Property<Owner>> table,
                                               const Owner& owner, std::string_view name) {
  const Property<Owner>* p = FindProperty(table, name);
  if (p == nullptr) return std::nullopt;
  return p->get(owner);
}

// False when there is no such property or the value's type is not its type.
template <typename Owner>
bool SetPropertyByName(std::span<const Property<Owner>> table, Owner& owner, std::string_view name,
                       const PropertyValue& value) {
  const Property<Owner>* p = FindProperty(table, name);
  return p != nullptr && p->set(owner, value);
}

// `value` converted to a property of `type` as the runtime converts it
// (text "12" to Long, "x" a type mismatch, a Long past 16 bits an overflow
// for an Integer); an enumeration takes a Long.
platform::Result<PropertyValue> ToPropertyValue(PropertyType type,
                                                const platform::automation::Variant& value);
platform::automation::Variant ToVariant(const PropertyValue& value);

// Adds one late-bound property to `members` for each row of `table`, in the
// table's order, read and written through the row.
template <typename Owner>
void AppendPropertyMembers(platform::automation::MemberTable<Owner>& members,
                           std::span<const Property<Owner>> table) {
  using platform::Status;
  using platform::automation::Variant;
  for (const Property<Owner>& row : table) {
    platform::automation::Member<Owner> member;
    member.name = std::string(row.name);
    member.get = [&row](Owner& owner, Variant& result) {
      result = ToVariant(row.get(owner));
      return Status::OK();
    };
    member.put = [&row](Owner& owner, const Variant& value) {
      const platform::Result<PropertyValue> converted = ToPropertyValue(row.type, value);
      if (!converted.ok()) return converted.status();
      row.set(owner, *converted);
      return Status::OK();
    };
    members.push_back(std::move(member));
  }
}

namespace property_table {

template <typename T>
constexpr PropertyType TypeOf() {
  if constexpr (std::is_enum_v<T>)
    return PropertyType::Enumeration;
  else if constexpr (std::is_same_v<T, std::string>)
    return PropertyType::Text;
  else if constexpr (std::is_same_v<T, int32_t>)
    return PropertyType::Long;
  else if constexpr (std::is_same_v<T, int16_t>)
    return PropertyType::Integer;
  else if constexpr (std::is_same_v<T, double>)
    return PropertyType::Double;
  else
    return PropertyType::Boolean;
}

// What a member travels as when reached by name: enumerations as Long.
template <typename T>
using WireOf = std::conditional_t<std::is_enum_v<T>, int32_t, T>;

template <typename M>
struct MemberOf;
template <typename C, typename T>
struct MemberOf<T C::*> {
  using Owner = C;
  using Type = T;
};

template <auto Member>
PropertyValue GetMember(const typename MemberOf<decltype(Member)>::Owner& owner) {
  using T = typename MemberOf<decltype(Member)>::Type;
  return PropertyValue(std::in_place_type<WireOf<T>>, static_cast<WireOf<T>>(owner.*Member));
}

template <auto Member>
bool SetMember(typename MemberOf<decltype(Member)>::Owner& owner, const PropertyValue& value) {
  using T = typename MemberOf<decltype(Member)>::Type;
  const auto* v = std::get_if<WireOf<T>>(&value);
  if (v == nullptr) return false;
  owner.*Member = static_cast<T>(*v);
  return true;
}

}  // namespace property_table
}  // namespace qvclient

// The table row of property `name` of class `Owner`; `type` is the type's
// name as the X-macro lists it.
#define EFT_PROPERTY_ROW(Owner, type, name)                                      \
  ::qvclient::Property<Owner> {                                                  \
#name, #type, ::qvclient::property_table::TypeOf < decltype(Owner::name)>(), \
        &::qvclient::property_table::GetMember < &Owner::name>,                  \
        &::qvclient::property_table::SetMember < &Owner::name>                   \
  }
