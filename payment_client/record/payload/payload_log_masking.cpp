// Masking of switch and PIN-pad packets before they reach the log.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/csv_record.h"
#include "payment_client/cards/obscure_track_data.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/payload/payload_log_masker.h"
#include "payment_client/record/payload/payload_packet.h"
#include "platform/format.h"

namespace qvclient {
namespace {

constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
// Handshake bytes of the serial link, logged as they are.
constexpr std::array<char, 3> kHandshakes = {'\x06', '\x15', '\x05'};  // ACK, NAK, ENQ

constexpr int32_t kKeepAlive = 6;
constexpr int32_t kConnectionCheck = 16;

constexpr int32_t kRequest = 0;
constexpr int32_t kResponse = 1;

enum class Mask {
  Cv2,      // ObscureCv2Value
  Track,    // TObscureTrackData
  Number,   // first six and last four characters kept
  Secret,   // "****"
  PinText,  // "PIN:****", only when the payload has the field
  Numbers,  // every run of 13 digits or more keeps its first six and last four
};

constexpr int16_t kEveryField = -1;

struct MaskRule {
  int32_t type;
  int32_t direction;
  int16_t field;  // counted from 0 in the payload, or kEveryField
  Mask mask;
};

// Which payload fields of which packets are masked.
constexpr MaskRule kMaskRules[] = {
    {1, kRequest, 2, Mask::Secret},  // login: password hash
    {2, kRequest, kEveryField, Mask::Secret},
    {3, kRequest, 14, Mask::Number},
    {3, kRequest, 18, Mask::Track},
    {3, kRequest, 20, Mask::Cv2},
    {5, kRequest, 2, Mask::Number},  // card enquiry
    {5, kRequest, 3, Mask::Track},
    {5, kResponse, 2, Mask::Number},
    {5, kResponse, 17, Mask::Track},
    {10, kRequest, 18, Mask::Track},
    {11, kRequest, 15, Mask::Number},  // report filter: card number
    // A report line: its card-number column moves with the columns chosen.
    {12, kResponse, kEveryField, Mask::Numbers},
    {10, kRequest, 20, Mask::Cv2},
    {14, kRequest, 0, Mask::Track},
    {14, kRequest, 1, Mask::Number},
    {14, kResponse, 5, Mask::Track},
    {27, kRequest, kEveryField, Mask::Secret},
    {29, kRequest, 0, Mask::Number},
    {31, kResponse, 2, Mask::Track},
    {32, kResponse, 3, Mask::Track},
    {33, kResponse, 17, Mask::Track},
    {36, kResponse, 25, Mask::Track},
    {41, kRequest, 3, Mask::Track},
    {44, kRequest, 8, Mask::Number},  // fuel authorisation
    {44, kRequest, 11, Mask::Track},
    {44, kRequest, 23, Mask::Secret},
    {44, kResponse, 3, Mask::Number},
    {45, kRequest, 8, Mask::Number},
    {45, kRequest, 32, Mask::Secret},
    {49, kRequest, 18, Mask::Track},
    {49, kRequest, 20, Mask::Cv2},
    {52, kRequest, 0, Mask::Track},
    {52, kRequest, 1, Mask::Track},
    {54, kRequest, 1, Mask::Number},
    {54, kRequest, 2, Mask::Track},
    {54, kResponse, 2, Mask::Number},  // top-up enquiry: the card echoed back
    {54, kResponse, 3, Mask::Track},
    {55, kRequest, 2, Mask::Number},
    {55, kRequest, 4, Mask::Track},
    {55, kResponse, 2, Mask::Number},  // top-up authorisation: the card echoed back
    {56, kRequest, kEveryField, Mask::Secret},
    {57, kRequest, 3, Mask::Secret},
    {57, kResponse, 1, Mask::PinText},
    {58, kRequest, 11, Mask::Secret},   // customer name
    {60, kResponse, 11, Mask::Secret},  // tax-free receipt: customer name
    {62, kRequest, 0, Mask::Number},
    {64, kRequest, 0, Mask::Track},
    {64, kRequest, 1, Mask::Number},
};

constexpr std::string_view kSecretMask = "****";
constexpr std::string_view kPinTextMask = "PIN:****";

// Any failure on the way means the packet is not logged.
struct NotLogged {};

// What the log shows in place of a packet that could not be masked.
constexpr const char* kNotLoggedFormat = "<packet type {}, length {}, not logged>";

std::string Placeholder(const std::string& type, size_t length) {
  return platform::FormatText(kNotLoggedFormat, type, length);
}

std::string MaskedField(const std::string& field, Mask mask) {
  switch (mask) {
    case Mask::Cv2:
      return TQVPayLoadPacket::ObscureCv2Value(field);
    case Mask::Track: {
      std::string out;
      TObscureTrackData().ObscureTrackData(field, out);
      return out;
    }
    case Mask::Number:
      return QVClient::gObscureString(field, 6, 4);
    case Mask::Secret:
      return std::string(kSecretMask);
    case Mask::PinText:
      return std::string(kPinTextMask);
    case Mask::Numbers:
      return QVClient::gObscureNumericStrings(field);
  }
  throw NotLogged{};
}

// The bare packet (header and payload) with its payload fields masked.
std::string MaskedBarePacket(const std::string& packet, int32_t type, int32_t direction) {
  std::string header;
  std::string payload;
  int32_t length = 0;
  if (TQVHeaderPkt::CheckForCSVHeader(packet, header, payload, length) != 0) throw NotLogged{};
  // A quoted header value would move the payload's fields against the rules.
  if (header.find('"') != std::string::npos) throw NotLogged{};

  bool has_rules = false;
  for (const MaskRule& r : kMaskRules) has_rules |= r.type == type && r.direction == direction;
  if (payload.empty()) {
    if (!has_rules) return packet;
    throw NotLogged{};
  }

  std::vector<std::string> fields;
  int16_t count = 0;
  common::CSVRecord csv;
  if (csv.BreakOutFields(fields, count, payload) != 0) throw NotLogged{};
  for (const MaskRule& r : kMaskRules) {
    if (r.type != type || r.direction != direction) continue;
    if (r.field == kEveryField) {
      for (int16_t i = 0; i < count; ++i) {
        std::string& field = fields[static_cast<size_t>(i)];
        field = MaskedField(field, r.mask);
      }
    } else if (r.field < count) {
      std::string& field = fields[static_cast<size_t>(r.field)];
      field = MaskedField(field, r.mask);
    } else if (r.mask != Mask::PinText) {
      throw NotLogged{};
    }
  }
  std::string rebuilt;
  if (csv.BuildPacket(fields, count, rebuilt) != 0) throw NotLogged{};
  return header + rebuilt;
}

bool IsHandshake(const std::string& packet) {
  return packet.size() == 1 &&
         std::find(kHandshakes.begin(), kHandshakes.end(), packet[0]) != kHandshakes.end();
}

}  // namespace

std::string TQVPayLoadPacket::ObscureCv2Value(const std::string& strCv2) {
  constexpr size_t kLongest = 5;
  return std::string(std::min(strCv2.size(), kLongest), '*');
}

void TQVPayLoadPacket::ObscureSensitiveDataInRequestPacket(std::string& strPacket,
                                                           bool bControlPacket) {
  static_cast<void>(bControlPacket);
  std::string type = "?";
  try {
    if (IsHandshake(strPacket)) return;
    const size_t n = strPacket.size();
    const bool framed = n >= 3 && strPacket[0] == kStx && strPacket[n - 2] == kEtx;
    const std::string bare = framed ? strPacket.substr(1, n - 3) : strPacket;

    TQVHeaderPkt header;
    if (header.BreakOutPacket(bare) != 0) throw NotLogged{};
    type = std::to_string(header.lPacketType);
    if (header.lPacketType == kKeepAlive || header.lPacketType == kConnectionCheck) return;

    std::string masked = MaskedBarePacket(bare, header.lPacketType, header.lPacketDirection);
    if (framed) masked = kStx + masked + kEtx + strPacket[n - 1];
    strPacket = std::move(masked);
  } catch (...) {
    strPacket = Placeholder(type, strPacket.size());
  }
}

void PayloadPacketLogMasker::MaskForLog(std::string& packet) {
  try {
    TQVPayLoadPacket::ObscureSensitiveDataInRequestPacket(packet, false);
  } catch (...) {
    // The log writes the clear packet when a masker throws: write nothing.
    packet.clear();
  }
}

}  // namespace qvclient
