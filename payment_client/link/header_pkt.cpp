/*
 * Builds and parses the eight-value header in front of each message payload, with a CSV record
 * joining and splitting the values. Packet types map to wire codes through a fixed table that is
 * searched forward on parse, so the first match wins. Building picks the protocol version on each
 * call from the settings and offline state, which are injected or else read from the process's
 * shared state. Both public entry points run their work through common::Guard, which is given the
 * class name, the method name, the error fields and 1 as the failure value. CheckForCSVHeader and
 * HeaderLength work on raw buffers without an object, for a receiver still collecting bytes.
 */
#include "payment_client/link/header_pkt.h"

#include <array>
#include <vector>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/offline_mode.h"
#include "payment_client/link/qvclient_module.h"
#include "platform/format.h"

namespace qvclient {
namespace {

// Packet type -> code on the wire. Types 15 and 37 have no code; 63 shares
// the code of 24, which always parses as 24.
constexpr std::array<std::string_view, 69> kPacketCodes = {
    "",                                                    // 0
    "L", "p", "A", "B", "C",    "D", "E", "G",  "H", "S",  // 1-10
    "R", "I", "M", "N", "",     "P", "Q", "T",  "U", "V",  // 11-20
    "W", "X", "Y", "k", "s",    "o", "e", "i",  "w", "n",  // 21-30
    "c", "a", "q", "u", "v",    "f", "",  "t",  "y", "z",  // 31-40
    "x", "6", "0", "7", "8",    "9", "1", "2",  "!", "$",  // 41-50
    "&", "g", "_", "?", "\xA3", "#", "*", ";",  "~", ":",  // 51-60 (55: the pound sign)
    "(", "F", "k", "@", ".",    "/", "d", "FC",            // 61-68
};

// PROTOCOL_VERSION -> version text; any other value is the oldest version.
constexpr std::array<std::string_view, 14> kProtocolVersions = {
    "3.3", "3.4", "3.5", "3.6", "3.7", "3.8", "3.9",
    "4.0", "4.1", "4.2", "4.3", "4.4", "4.5", "4.6",
};

// Out-of-range values, negative ones included, fall back to entry 0, so both 14 and -1 give 3.3.
std::string_view ProtocolVersionText(int32_t version) {
  return version >= 0 && version < static_cast<int32_t>(kProtocolVersions.size())
             ? kProtocolVersions[static_cast<size_t>(version)]
             : kProtocolVersions[0];
}

// The packets of the PIN-pad dialogue, which carry the PIN-pad application's
// protocol version over a TCP/IP link.
bool IsPinPadDialogue(int32_t type) {
  return (type >= 31 && type <= 39) || type == 41 || type == 47 || type == 51 || type == 57 ||
         (type >= 65 && type <= 68);
}

// The batch type is the one type that takes the configured version online, and only when E2EE is
// enabled.
constexpr int32_t kBatchPacket = 4;
// Every value ends with a comma, so the header ends at the eighth comma.
constexpr size_t kHeaderValues = 8;
constexpr char kRequest[] = "Q";
constexpr char kResponse[] = "P";

// Position just past the eighth comma, or npos when there are fewer.
size_t EndOfHeader(std::string_view buf) {
  // Each search starts just past the previous comma and quotes are not honoured; for
  // "a,b,c,d,e,f,g,h,rest" the result is 16, the index of 'r'.
  size_t pos = 0;
  for (size_t commas = 0; commas < kHeaderValues; ++commas) {
    pos = buf.find(',', pos);
    if (pos == std::string_view::npos) return pos;
    ++pos;
  }
  return pos;
}

}  // namespace

std::string TQVHeaderPkt::GetPacketTypeIDStr(int32_t lType) {
  // The empty entries at 0, 15 and 37 give empty just as out-of-range numbers do.
  if (lType < 0 || lType >= static_cast<int32_t>(kPacketCodes.size())) return {};
  return std::string(kPacketCodes[static_cast<size_t>(lType)]);
}

size_t TQVHeaderPkt::HeaderLength(std::string_view buf) {
  return EndOfHeader(buf);
}

int32_t TQVHeaderPkt::PacketDirectionOfCode(std::string_view code) {
  // Only an exact "Q" is a request; "q", an empty code or any other text counts as a response.
  return code == kRequest ? 0 : 1;
}

int32_t TQVHeaderPkt::PacketTypeOfCode(std::string_view code) {
  // Without this check an empty code would match entry 15, the first empty slot the loop reaches.
  if (code.empty()) return 0;
  // The forward search returns the lowest type for a shared code, so "k" reads as 24 and never as
  // 63.
  for (size_t t = 1; t < kPacketCodes.size(); ++t)
    if (kPacketCodes[t] == code) return static_cast<int32_t>(t);
  return 0;
}

std::string TQVHeaderPkt::ProtocolVersionFor(int32_t packet_type) const {
  // Static so the reference taken below stays valid; it supplies a new configuration's values
  // while no shared one exists.
  static const QVClientParms kNewParms;
  const QVClientParms* shared = parms_ != nullptr ? parms_ : QVClient::State().oParms.get();
  const QVClientParms& parms = shared != nullptr ? *shared : kNewParms;
  const std::string_view pin_pad_version = ProtocolVersionText(parms.lTallomaxProtocolVersion);
  // A PIN-pad type takes the configured version only in TCP/IP mode, and the offline state is
  // never consulted for it, so IP-to-serial sends the default even when offline.
  if (IsPinPadDialogue(packet_type))
    return std::string(parms.lOperatingMode != QVPARMS_OM_TCPIPCOMMS ? kDefaultProtocolVersion
                                                                     : pin_pad_version);
  // Read afresh on every build, so a change to the offline state between two builds shows up in
  // the second header.
  bool offline = false;
  if (offline_ != nullptr) {
    offline = offline_->InOfflineMode();
  } else if (const auto control = QVClient::State().oConnectionControl) {
    offline = control->InOfflineMode();
  }
  // Offline, every type gets the configured version; online, only the batch type with E2EE enabled
  // does. With E2EE on, type 3 online still gives 4.5.
  if (offline || (parms.lE2EEMode != QVPARMS_E2EE_DISABLED && packet_type == kBatchPacket))
    return std::string(pin_pad_version);
  return std::string(kDefaultProtocolVersion);
}

int32_t TQVHeaderPkt::BuildPacket(std::string& strPacket) {
  return common::Guard<int32_t>(kClassName, "BuildPacket", lErrorCode, error_message_, 1,
                                [&] { return Build(strPacket); });
}

int32_t TQVHeaderPkt::Build(std::string& packet) {
  // The eight values and an empty ninth, which gives the comma after the
  // eighth value.
  std::vector<std::string> values = {
      ProtocolVersionFor(lPacketType),
      std::to_string(lPayLoadLength),
      GetPacketTypeIDStr(lPacketType),
      lPacketDirection == 0 ? kRequest : kResponse,
      std::to_string(lAttempt),
      std::to_string(lPktErrorCode),
      strClientID,
      strMerchantID,
      std::string(),
  };
  // The count includes the empty ninth value, which yields the eighth trailing comma; the tests
  // show the record trimming blanks around a value and quoting a value that holds a comma.
  if (csv_.BuildPacket(values, static_cast<int16_t>(values.size()), packet) != 0) {
    lErrorCode = kBuildError;
    error_message_ = platform::FormatText(kBuildErrorFormat, csv_.strErrorMessage());
    return 1;
  }
  return 0;
}

int32_t TQVHeaderPkt::BreakOutPacket(const std::string& strPacket) {
  return common::Guard<int32_t>(kClassName, "BreakOutPacket", lErrorCode, error_message_, 1,
                                [&] { return BreakOut(strPacket); });
}

int32_t TQVHeaderPkt::BreakOut(const std::string& packet) {
  using common::MervascoString::SafeCLng;
  int16_t count = 0;
  // fields_ is reused on every call, so its contents after a failure say nothing about the
  // properties.
  if (csv_.BreakOutFields(fields_, count, packet) != 0) {
    // The message names the header only: a payload may hold card data, and
    // callers report and log this text.
    const std::string_view text(packet);
    lErrorCode = kBreakOutError;
    // With fewer than eight commas EndOfHeader gives npos and substr keeps the whole text, so
    // "4.5,0,P,\"Q" is reported in full.
    error_message_ = platform::FormatText(kBreakOutErrorFormat, text.substr(0, EndOfHeader(text)));
    return 1;
  }
  // A header on its own already splits into nine fields, the last one empty, so eight fields means
  // the final comma is missing; extra fields from a payload are allowed.
  if (count < static_cast<int16_t>(kHeaderValues + 1)) {
    lErrorCode = kFieldCountError;
    error_message_ = platform::FormatText(kFieldCountErrorFormat, count);
    return 1;
  }
  // The properties are assigned only after both checks pass, so a failed parse leaves the values
  // of the previous successful one.
  strProtocolVersion = fields_[0];
  // Lenient conversion: "x" reads as 0 and " 2.5 " as 2, as the tests show.
  lPayLoadLength = SafeCLng(fields_[1]);
  lPacketType = PacketTypeOfCode(fields_[2]);
  lPacketDirection = PacketDirectionOfCode(fields_[3]);
  lAttempt = SafeCLng(fields_[4]);
  lPktErrorCode = SafeCLng(fields_[5]);
  strClientID = fields_[6];
  strMerchantID = fields_[7];
  return 0;
}

int32_t TQVHeaderPkt::CheckForCSVHeader(std::string_view strBuf, std::string& strHeader,
                                        std::string& strPayLoad, int32_t& lPayLoadLength) {
  // Commas are counted here with quoting ignored, while the split below honours quotes, so the two
  // can end the header in different places.
  const size_t end = EndOfHeader(strBuf);
  // Returns before touching any output, so a receiver can call again as more bytes arrive.
  if (end == std::string_view::npos) return 1;
  strHeader.assign(strBuf.substr(0, end));
  strPayLoad.assign(strBuf.substr(end));
  common::CSVRecord csv;
  std::vector<std::string> fields;
  int16_t count = 0;
  // On -1 the header and payload have already been assigned but the length is left as it was.
  if (csv.BreakOutFields(fields, count, strBuf) != 0) return -1;
  // The whole buffer, payload included, is split; a quoted value that swallows the commas can
  // leave a single field and no fields[1].
  if (count < 2) throw common::RuntimeFailure("Subscript out of range");
  lPayLoadLength = common::MervascoString::SafeCLng(fields[1]);
  return 0;
}

}  // namespace qvclient
