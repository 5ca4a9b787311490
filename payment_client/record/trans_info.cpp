/*
 * Generates the record's property table, reset, copy and late-bound member list by expanding the
 * one QVCLIENTTRANSINFO_PROPERTIES list with a different row macro for each. The table is a
 * constant array in interface order. FindProperty, Members, GetProperty and SetProperty all work
 * through the span that Properties returns, so a new row reaches each of them, and only the count
 * check has to be raised by hand.
 */
#include "payment_client/record/trans_info.h"

#include <iterator>

namespace qvclient {
namespace {

#define QVCLIENTTRANSINFO_ROW(type, name, reset) EFT_PROPERTY_ROW(QVClientTransInfo, type, name),

constexpr TransInfoProperty kProperties[] = {QVCLIENTTRANSINFO_PROPERTIES(QVCLIENTTRANSINFO_ROW)};

#undef QVCLIENTTRANSINFO_ROW

// The type library's interface has 130 properties.
static_assert(std::size(kProperties) == 130);

}  // namespace

void QVClientTransInfo::InitFields() {
  try {
// type(reset) is a functional cast, which turns 0 into an enumeration value and "" into a
// std::string.
#define QVCLIENTTRANSINFO_RESET(type, name, reset) name = type(reset);
    QVCLIENTTRANSINFO_PROPERTIES(QVCLIENTTRANSINFO_RESET)
#undef QVCLIENTTRANSINFO_RESET
  } catch (...) {
    // A reset that fails half-way leaves the rest as it was.
  }
}

std::span<const TransInfoProperty> QVClientTransInfo::Properties() {
  return kProperties;
}

// Qualified because inside the class the plain name would find this one-argument member instead of
// the free lookup over a table.
const TransInfoProperty* QVClientTransInfo::FindProperty(std::string_view name) {
  return qvclient::FindProperty(Properties(), name);
}

void QVClientTransInfo::CopyTo(QVClientTransInfo& target) const {
#define QVCLIENTTRANSINFO_COPY(type, name, reset) target.name = name;
  QVCLIENTTRANSINFO_PROPERTIES(QVCLIENTTRANSINFO_COPY)
#undef QVCLIENTTRANSINFO_COPY
}

const platform::automation::MemberTable<QVClientTransInfo>& QVClientTransInfo::Members() {
  static const platform::automation::MemberTable<QVClientTransInfo> table = [] {
    platform::automation::MemberTable<QVClientTransInfo> members = {
        platform::automation::Method<&QVClientTransInfo::InitFields>("InitFields"),
    };
    AppendPropertyMembers(members, Properties());
    return members;
  }();
  return table;
}

std::optional<PropertyValue> QVClientTransInfo::GetProperty(std::string_view name) const {
  return GetPropertyByName(Properties(), *this, name);
}

bool QVClientTransInfo::SetProperty(std::string_view name, const PropertyValue& value) {
  return SetPropertyByName(Properties(), *this, name, value);
}

}  // namespace qvclient
