// Late binding, in place of COM's automation: a Variant that carries one
// value of the types a late-bound caller passes (empty, Boolean, Integer,
// Long, Double, Text, an object reference, an array of bytes or Currency),
// and its conversions as the runtime makes them.
//
// Conversions (CBool, CInt, CLng, CDbl, CStr):
//   - Empty reads as False, 0 or "".
//   - Boolean True is -1 as a number, "True" as text; False is 0 and "False".
//   - A number becomes Boolean True unless it is 0. A Double becomes Integer
//     or Long rounded to the nearest whole number, halves to the even one.
//   - Text becomes a number when it is one: blanks around it, a sign, digits
//     with a decimal point (always "."), an exponent ("1.5E3"); else a type
//     mismatch. Text becomes Boolean when it is "True" or "False" (any
//     letter case) or a number.
//   - A number outside the target's range (Integer 16 bits, Long 32 bits,
//     Double finite) overflows.
//   - An object converts to nothing but an object, and nothing else converts
//     to an object: a type mismatch.
//   - Currency (currency.h) is a count of ten-thousandths. A whole number
//     becomes Currency exactly; a Double and Currency convert either way
//     rounded to the nearest, halves to the even one; text becomes Currency
//     exactly, rounded to ten-thousandths (halves to even) only when it has
//     more places. Currency becomes Integer or Long rounded halves to even,
//     and text as currency.h writes it ("12.34").
// A failed conversion is a Status with the code kTypeMismatch or kOverflow
// and the runtime's text (platform/runtime_errors.h); nothing here throws.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/automation/currency.h"
#include "platform/status.h"

namespace platform::automation {

class Dispatch;

// The code (an errno value) of each kind of failure of this layer, so that a
// caller can tell them apart; the Status's text is the runtime's message.
inline constexpr int kTypeMismatch = EINVAL;   // kRuntimeTypeMismatch
inline constexpr int kOverflow = ERANGE;       // kRuntimeOverflow
inline constexpr int kUnknownMember = ENOENT;  // no member of that name or id
inline constexpr int kArgumentCount = E2BIG;   // too many or too few arguments
inline constexpr int kReadOnly = EROFS;        // a put on a property without a setter
inline constexpr int kNotRegistered = ENOENT;  // no class registered under a ProgID

// The messages of those failures (the runtime's own words).
inline constexpr char kUnknownMemberText[] = "Object doesn't support this property or method";
inline constexpr char kArgumentCountText[] =
    "Wrong number of arguments or invalid property assignment";
inline constexpr char kReadOnlyText[] = "Property is read-only";
inline constexpr char kNotRegisteredText[] = "ActiveX component can't create object";

// A Status of `kind` (one of the codes above) with `text`.
Status Failure(int kind, std::string_view text);

class Variant {
 public:
  enum class Type { Empty, Boolean, Integer, Long, Double, Text, Object, Bytes, Currency };

  Variant() = default;
  Variant(bool value) : value_(value) {}                                    // NOLINT
  Variant(int16_t value) : value_(value) {}                                 // NOLINT
  Variant(int32_t value) : value_(value) {}                                 // NOLINT
  Variant(double value) : value_(value) {}                                  // NOLINT
  Variant(std::string value) : value_(std::move(value)) {}                  // NOLINT
  Variant(const char* value) : value_(std::string(value ? value : "")) {}   // NOLINT
  Variant(std::shared_ptr<Dispatch> object) : value_(std::move(object)) {}  // NOLINT
  Variant(std::vector<uint8_t> bytes) : value_(std::move(bytes)) {}         // NOLINT
  Variant(Currency value) : value_(value) {}                                // NOLINT

  Type type() const { return static_cast<Type>(value_.index()); }
  bool IsEmpty() const { return type() == Type::Empty; }

  Result<bool> ToBoolean() const;
  Result<int16_t> ToInteger() const;
  Result<int32_t> ToLong() const;
  Result<double> ToDouble() const;
  Result<std::string> ToText() const;
  Result<std::shared_ptr<Dispatch>> ToObject() const;
  Result<std::vector<uint8_t>> ToBytes() const;
  Result<Currency> ToCurrency() const;

  // Same type and same value (objects: the same object).
  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  // In the order of Type.
  std::variant<std::monostate, bool, int16_t, int32_t, double, std::string,
               std::shared_ptr<Dispatch>, std::vector<uint8_t>, Currency>
      value_;
};

}  // namespace platform::automation
