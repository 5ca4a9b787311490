/*
 * Converts late-bound Variant values to and from PropertyValue, choosing the conversion by the
 * row's PropertyType; AppendPropertyMembers in the header uses ToPropertyValue on each put and
 * ToVariant on each get.
 */
#include "payment_client/link/property_table.h"

namespace qvclient {

using platform::Result;
using platform::automation::Variant;

namespace {

// A failed conversion passes its status on unchanged; a success becomes the variant alternative of
// exactly type T.
template <typename T>
Result<PropertyValue> AsValue(const Result<T>& converted) {
  if (!converted.ok()) return converted.status();
  return PropertyValue(std::in_place_type<T>, *converted);
}

}  // namespace

Result<PropertyValue> ToPropertyValue(PropertyType type, const Variant& value) {
  switch (type) {
    case PropertyType::Text:
      return AsValue(value.ToText());
    case PropertyType::Integer:
      return AsValue(value.ToInteger());
    case PropertyType::Double:
      return AsValue(value.ToDouble());
    case PropertyType::Boolean:
      return AsValue(value.ToBoolean());
    // Long and Enumeration leave the switch and take the ToLong conversion below, since an
    // enumeration travels as a Long.
    case PropertyType::Long:
    case PropertyType::Enumeration:
      break;
  }
  return AsValue(value.ToLong());
}

Variant ToVariant(const PropertyValue& value) {
  return std::visit([](const auto& v) { return Variant(v); }, value);
}

}  // namespace qvclient
