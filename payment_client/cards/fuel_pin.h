// TQvFuelPin: the offline PIN of the fuel cards whose issuer derives it from
// the card number. One scheme exists, algorithm 0: the last five characters
// of the card number go through two substitution tables, twelve sums of the
// substituted values are folded into a number from 0 to 16383, and four of
// its decimal digits, put in the scheme's order, are the PIN.
//
// The issuer's tables, sums and digit order are a secret of the issuer and
// are not part of the program: they are read, on every call, from
// "FuelPinScheme.ini" in the folder of the client configuration file:
//   [MAXOL]
//   Table1=<10 hex digits: the value of each digit 0-9 for input digits 1, 3, 5>
//   Table2=<10 hex digits: the same for input digits 2 and 4>
//   Sums=<12 entries, each naming 2 or 3 of the substituted values 1-5: 12,23,345,...>
//   Order=<a permutation of 1234: the digit of the value at each PIN position>
// The file must be a regular file of the process's user that no one else
// may read or write (mode 0600). Neither the scheme nor a PIN is logged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvclient {

class QVClientTransInfo;

// The scheme of "FuelPinScheme.ini", as parsed.
struct TQvFuelPinScheme {
  std::array<uint8_t, 10> table1{};
  std::array<uint8_t, 10> table2{};
  // Per sum, the substituted values it adds: bit n-1 for value n.
  std::array<uint8_t, 12> sums{};
  // Per PIN position, the 0-based position of the digit of the value.
  std::array<uint8_t, 4> order{};

  // Parses the file's bytes. False with `reason` saying which key is missing
  // or malformed; the reason never quotes a value.
  static bool Parse(const std::string& text, TQvFuelPinScheme& scheme, std::string& reason);
  // Reads and parses the file at `path`, refusing a file that is not a
  // regular file of this process's user with mode 0600.
  static bool Read(const std::string& path, TQvFuelPinScheme& scheme, std::string& reason);
};

class TQvFuelPin {
 public:
  static constexpr std::string_view kClassName = "TQvFuelPin";
  // The name GetPin() reports its own unexpected failures under.
  static constexpr std::string_view kGetPinClassName = "TQVFuelPin";
  static constexpr int32_t kMaxolAlgorithm = 0;

  static constexpr std::string_view kSchemeFileName = "FuelPinScheme.ini";
  static constexpr std::string_view kSchemeSection = "MAXOL";
  // Followed by the reason.
  static constexpr int32_t kSchemeNotConfiguredCode = 30283;
  static constexpr std::string_view kSchemeNotConfiguredText =
      "Fuel card PIN scheme not configured - ";

  // Algorithm 0 writes the PIN of oTxInfo.strPAN into oTxInfo.strPin: 0, or
  // 1 with the error set and strPin untouched. Any other algorithm returns 0
  // and changes nothing.
  int32_t GetPin(QVClientTransInfo& oTxInfo, int32_t lAlgorithm);

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }

 private:
  int32_t ValidateMaxolPin(QVClientTransInfo& oTxInfo);

  std::string error_message_;
  int32_t error_code_ = 0;
};

}  // namespace qvclient
