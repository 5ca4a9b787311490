// Masking of switch and PIN-pad packets before they reach the log.
#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "common/csv_record.h"
#include "common/trim_spaces.h"
#include "payment_client/cards/obscure_track_data.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/payload/payload_log_masker.h"
#include "payment_client/record/payload/payload_packet.h"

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

// The rules of one kind of packet, in table order.
class PacketRules {
 public:
  PacketRules(int32_t type, int32_t direction) {
    for (const MaskRule& r : kMaskRules) {
      if (r.type == type && r.direction == direction) {
        rules_[count_++] = &r;
      }
    }
  }
  bool empty() const { return count_ == 0; }
  // Whether a rule masks payload field `field`.
  bool Masks(int32_t field) const {
    for (size_t i = 0; i < count_; ++i) {
      if (rules_[i]->field == kEveryField || rules_[i]->field == field) return true;
    }
    return false;
  }
  // `value` as the rules for payload field `field` leave it, applied in turn.
  std::string Mask(std::string value, int32_t field) const {
    for (size_t i = 0; i < count_; ++i) {
      if (rules_[i]->field == kEveryField || rules_[i]->field == field) {
        value = MaskedField(value, rules_[i]->mask);
      }
    }
    return value;
  }
  // The last field a rule masks: every field's index with a rule for every
  // field, -1 without rules.
  int32_t LastMaskedField() const {
    int32_t last = -1;
    for (size_t i = 0; i < count_; ++i) {
      if (rules_[i]->field == kEveryField) return std::numeric_limits<int32_t>::max();
      last = std::max<int32_t>(last, rules_[i]->field);
    }
    return last;
  }
  // Whether a rule names a field beyond the `fields` of the payload (a PIN
  // text is masked only where the payload has its field).
  bool MissesAField(int32_t fields) const {
    for (size_t i = 0; i < count_; ++i) {
      const MaskRule& r = *rules_[i];
      if (r.field != kEveryField && r.field >= fields && r.mask != Mask::PinText) return true;
    }
    return false;
  }

 private:
  std::array<const MaskRule*, std::size(kMaskRules)> rules_{};
  size_t count_ = 0;
};

constexpr int32_t kHeaderFields = 8;
constexpr int32_t kSplitFailed = -1;

// Appends `value` masked by the rules of payload field `at`; a masking that
// fails is told through `failed`.
void AppendMasked(std::string& out, const PacketRules& rules, std::string_view value, int32_t at,
                  bool& failed) {
  try {
    common::CSVRecord::AppendField(out, rules.Mask(std::string(value), at));
  } catch (...) {
    failed = true;
  }
}

// A payload without quotes or spaces, the usual form: its fields are what
// lies between its commas and each is written again as it stands, so only
// the fields of the rules are looked at and the rest is copied whole. The
// count of its fields.
int32_t RewritePlainPayload(std::string_view payload, const PacketRules& rules, std::string& out,
                            bool& failed) {
  const int32_t last = rules.LastMaskedField();
  size_t begin = 0;   // of field `at`
  size_t copied = 0;  // of the payload, to `out`
  int32_t at = 0;
  for (; at <= last; ++at) {
    const size_t comma = payload.find(',', begin);
    const size_t end = comma == std::string_view::npos ? payload.size() : comma;
    if (rules.Masks(at)) {
      out += payload.substr(copied, begin - copied);
      AppendMasked(out, rules, payload.substr(begin, end - begin), at, failed);
      copied = end;
    }
    if (comma == std::string_view::npos) {
      out += payload.substr(copied);
      return at + 1;
    }
    begin = comma + 1;
  }
  out += payload.substr(copied);
  const auto rest =
      std::count(payload.begin() + static_cast<std::ptrdiff_t>(begin), payload.end(), ',');
  return static_cast<int32_t>(
      std::min<std::ptrdiff_t>(at + rest + 1, common::CSVRecord::kMaxFields + 1));
}

// Any other payload, field by field as a record's split reads it; every
// field is written again as a record's build writes it (spaces trimmed,
// quoted where it must be). The count of its fields, or kSplitFailed.
int32_t RewritePayload(std::string_view payload, const PacketRules& rules, std::string& out,
                       bool& failed) {
  common::CSVFieldScanner scanner(payload);
  common::CSVFieldScanner::Field field;
  std::string scratch;
  int32_t at = 0;
  for (; scanner.Next(field); ++at) {
    if (at >= common::CSVRecord::kMaxFields) return kSplitFailed;
    if (at > 0) out += ',';
    if (rules.Masks(at)) {
      AppendMasked(out, rules, field.Value(scratch), at, failed);
    } else if (field.quoted) {
      common::CSVRecord::AppendField(out, field.Value(scratch));
    } else {
      out += field.text;  // a plain field is written as it was read
    }
  }
  return scanner.Failed() ? kSplitFailed : at;
}

// The packet type of a packet whose header is quoted or cut short, when the
// whole packet splits as a record with a header; NotLogged otherwise.
int32_t TypeOfOddPacket(std::string_view bare) {
  common::CSVFieldScanner scanner(bare);
  common::CSVFieldScanner::Field field;
  std::string scratch;
  int32_t type = 0;
  int32_t fields = 0;
  for (; scanner.Next(field); ++fields) {
    if (fields >= common::CSVRecord::kMaxFields) throw NotLogged{};
    if (fields == 2) type = TQVHeaderPkt::PacketTypeOfCode(field.Value(scratch));
  }
  if (scanner.Failed() || fields <= kHeaderFields) throw NotLogged{};
  return type;
}

// Value `index` (from 0) of a header without quotes, spaces trimmed.
std::string_view HeaderValue(std::string_view header, int index) {
  size_t begin = 0;
  for (int i = 0; i < index; ++i) begin = header.find(',', begin) + 1;
  return common::TrimSpaces(header.substr(begin, header.find(',', begin) - begin));
}

// The bare packet (header and payload), read as the header's split reads
// it, without splitting it into strings: false when it is logged as it is,
// true with its masked form appended to `out`. `type` gets the packet type
// once the whole packet is known to split. The header stays as it came; the
// payload's fields are written again as a record's build would write them,
// the fields of the rules masked.
bool MaskedBarePacket(std::string_view bare, std::string& type, std::string& out) {
  // A quoted header value would move the payload's fields against the rules.
  const size_t header_end = TQVHeaderPkt::HeaderLength(bare);
  if (header_end == std::string_view::npos ||
      bare.substr(0, header_end).find('"') != std::string_view::npos) {
    const int32_t odd_type = TypeOfOddPacket(bare);
    type = std::to_string(odd_type);
    if (odd_type == kKeepAlive || odd_type == kConnectionCheck) return false;
    throw NotLogged{};
  }
  const std::string_view header = bare.substr(0, header_end);
  const std::string_view payload = bare.substr(header_end);
  const int32_t packet_type = TQVHeaderPkt::PacketTypeOfCode(HeaderValue(header, 2));
  const PacketRules rules(packet_type, TQVHeaderPkt::PacketDirectionOfCode(HeaderValue(header, 3)));

  out += header;
  bool mask_failed = false;
  int32_t fields = 1;  // an empty payload is one empty field of the record
  if (payload.find('"') != std::string_view::npos || payload.find(' ') != std::string_view::npos) {
    fields = RewritePayload(payload, rules, out, mask_failed);
  } else if (!payload.empty()) {
    fields = RewritePlainPayload(payload, rules, out, mask_failed);
  }
  if (fields == kSplitFailed || fields > common::CSVRecord::kMaxFields - kHeaderFields)
    throw NotLogged{};
  type = std::to_string(packet_type);
  if (packet_type == kKeepAlive || packet_type == kConnectionCheck) return false;
  if (payload.empty()) {
    // Nothing to mask unless a rule expects fields.
    if (rules.empty()) return false;
    throw NotLogged{};
  }
  if (mask_failed || rules.MissesAField(fields)) throw NotLogged{};
  return true;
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
    const std::string_view bare =
        framed ? std::string_view(strPacket).substr(1, n - 3) : std::string_view(strPacket);
    std::string masked;
    masked.reserve(n);
    if (framed) masked += kStx;
    if (!MaskedBarePacket(bare, type, masked)) return;
    if (framed) {
      masked += kEtx;
      masked += strPacket[n - 1];
    }
    strPacket = std::move(masked);
  } catch (...) {
    strPacket = common::NotLoggedPacket(type, strPacket.size());
  }
}

void PayloadPacketLogMasker::MaskForLog(std::string& packet) {
  TQVPayLoadPacket::ObscureSensitiveDataInRequestPacket(packet, false);
}

}  // namespace qvclient
