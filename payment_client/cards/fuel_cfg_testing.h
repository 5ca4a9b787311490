// Tests' writer of fuel configuration files: each file from its lines, and
// the small helpers that fuel-card tests share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "payment_client/cards/card_checks.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/scripted_connection_control.h"
#include "tests/support/temp_folder.h"

namespace qvclient::testing {

// `body` with its mod-10 check digit appended.
inline std::string WithCheckDigit(const std::string& body) {
  for (char d = '0'; d <= '9'; ++d) {
    if (TQVCardChecks::CheckDigitValid(body + d)) return body + d;
  }
  return body;
}

// A line of `count` fields, empty but for those given.
inline std::string Line(std::size_t count, const std::map<std::size_t, std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) line += ",";
    if (const auto it = fields.find(i); it != fields.end()) line += it->second;
  }
  return line;
}

// The flags of the given bit numbers.
inline int32_t Bits(std::initializer_list<int> bits) {
  uint32_t map = 0;
  for (const int b : bits) map |= 1u << b;
  return static_cast<int32_t>(map);
}

// The PIN entry device's answer of `type` carrying `payload`.
inline ScriptedConnectionControl::Answer PinPadAnswer(int32_t type, const std::string& payload,
                                                      int32_t error_code = 0) {
  TQVHeaderPkt h;
  h.lPacketType = type;
  h.lPacketDirection = 1;
  h.lAttempt = 1;
  h.lPktErrorCode = error_code;
  h.lPayLoadLength = static_cast<int32_t>(payload.size());
  std::string header;
  h.BuildPacket(header);
  return {0, header, payload, 0, ""};
}

// A fuel-card PIN scheme made up for tests; it is no issuer's.
inline constexpr const char* kPinTable1 = "371E90C5A6";
inline constexpr const char* kPinTable2 = "82F4BD0619";
inline constexpr const char* kPinSums = "12,23,34,45,15,13,24,35,123,234,345,145";

inline std::string PinScheme(const std::string& order = "4321",
                             const std::string& sums = kPinSums) {
  return std::string("[MAXOL]\r\nTable1=") + kPinTable1 + "\r\nTable2=" + kPinTable2 +
         "\r\nSums=" + sums + "\r\nOrder=" + order + "\r\n";
}

// File name ("cr.csv", ...) to its lines; a file not named is not written.
using FuelFiles = std::map<std::string, std::vector<std::string>>;

inline void WriteFuelFiles(const std::string& folder, const FuelFiles& files) {
  for (const auto& [name, lines] : files) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    testsupport::WriteText(folder + "/" + name, text);
  }
}

// Fuel files for one fuel card, 7000120345678901 (card type 10), and three
// products: diesel (7, group 1), LPG (12, group 2) and AdBlue (9, group 4).
// Keyed, the card may buy group 1, and with the till's restriction code
// "3" the products that "prod.csv" allows it in groups 2 and 4 (AdBlue);
// swiped, group 1 and then every product of the restricted groups 2 and 4
// for the unusable restriction code 00000 that its track carries.
inline void WriteOneFuelCardFiles(const std::string& folder) {
  WriteFuelFiles(folder,
                 {
                     {"cr.csv", {"10,7000,7000,16,19"}},
                     {"ct.csv", {Line(8, {{0, "10"}, {7, "0"}})}},
                     {"petct.csv",
                      {Line(22, {{0, "10"},
                                 {2, "5"},
                                 {5, "1"},
                                 {6, "6"},
                                 {9, "5"},
                                 {10, "24"},
                                 {7, "1"},
                                 {8, "6"},
                                 {20, std::to_string(Bits({11}))}})}},
                     {"sc.csv", {"11,0,0,0,0,0,0,0,0,0,0"}},
                     {"cs.csv", {Line(11, {{0, "5"}, {2, "FUELCARD"}, {5, "1"}, {6, "1"}})}},
                     {"pc.csv", {"7,DIESEL,1,P7,4,,", "12,LPG,2,P12,1,,", "9,ADBLUE,4,P9,1,,"}},
                     {"prod.csv", {"10,0,1,1,9"}},
                 });
}

}  // namespace qvclient::testing
