// TQVPayLoadPacket turns a transaction record into the payload of a switch
// or PIN-pad message and back. The caller names the layout by its payload
// type; BuildPacket and BreakOutPacket hold one case per layout.
//
// lErrorCode and strErrorMessage keep the last failure; a success never
// clears them. Nothing is thrown to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/trans_info.h"

namespace qvclient {

class TQVPayLoadPacket {
 public:
  static constexpr int32_t kUnknownTypeError = 30058;
  static constexpr std::string_view kUnknownTypeText = "Unknown transaction type";
  static constexpr int32_t kNotifyConfirmBuildError = 30096;
  static constexpr std::string_view kNotifyConfirmBuildText =
      "Error building Tallomax open card request packet";
  // The class names of the catch-all failure texts.
  static constexpr std::string_view kClassName = "TQVPayloadPacket";
  static constexpr std::string_view kBuildClassName = "TQVPayloadPacketPkt";
  static constexpr std::string_view kPrintingClassName = "TQVClientAuthSaveCancelPkt";

  int32_t lErrorCode() const { return error_code_; }
  const std::string& strErrorMessage() const { return error_message_; }

  // Builds the payload of `lPayloadType` from the record (and the extra data
  // where the layout reads it; null when the caller has none). 0 success, 1
  // failure; an unknown type fails with 30058.
  int32_t BuildPacket(int32_t lPayloadType, QVClientTransInfo& oTxInfo, std::string& strPayload,
                      TQVExtraPacketData* oExtraInfo = nullptr);
  // Parses a payload of `lPayloadType` into the record and the extra data.
  // 0 success, 1 failure; an unknown type fails with 30058.
  int32_t BreakOutPacket(int32_t lPayloadType, QVClientTransInfo& oTxInfo,
                         const std::string& strPayload, TQVExtraPacketData* oExtraInfo = nullptr);

  // The notify-confirm request to the PIN entry device: the response letter
  // and the authorisation code. 0 success, 1 failure (30096).
  int16_t BuildTxNotifyConfirmRequest(const QVClientTransInfo& oTxInfo, std::string& strPayload);

  static QVTRANSINFO_RESPONSECODE GetResponseCodeTypeID(std::string_view strLetter);
  static QVTRANSINFO_AUTHSOURCE GetAuthSourceTypeID(std::string_view strDigit);

  // Sets the record's receipt print flags from the print-options text. 0
  // success; 1 on an unexpected failure (30000), the flags set before it
  // keeping their new values.
  int32_t SetPrintingInfo(QVClientTransInfo& oTxInfo, const std::string& strPrintInfo);
  // The print-options text of the record's receipt print flags; the
  // authorisation-source and verification flags are not part of it. Always 0.
  int32_t BuildPrintingInfo(const QVClientTransInfo& oTxInfo, std::string& strPrintInfo);

  // The words for code `strID` of report column `lField`; any code it does
  // not know, and any other column, comes back unchanged.
  static std::string ConvertFieldIdToVerbose(int32_t lField, const std::string& strID);

  // The copy of a packet (bare or framed) that may be written to the log:
  // card numbers, tracks, card verification values, PINs and passwords of
  // the packet types that carry them are masked. A packet that cannot be
  // masked becomes "<packet type n, length m, not logged>". Keep-alives
  // (type 6) and connection checks (type 16) and a lone ACK, NAK or ENQ stay
  // as they are. bControlPacket has no effect.
  static void ObscureSensitiveDataInRequestPacket(std::string& strPacket, bool bControlPacket);
  // A card verification value of up to four characters becomes as many
  // "*", a longer one "*****"; an empty one stays empty.
  static std::string ObscureCv2Value(const std::string& strCv2);

 private:
  int32_t UnknownType();

  // Payload type 23: the PIN pad's answer to a fallback request, one
  // response letter, into the extra data's fallback response.
  int32_t BreakOutTxFallbackResponse(const std::string& strPacket, TQVExtraPacketData* oExtraInfo);

  int32_t error_code_ = 0;
  std::string error_message_;
};

}  // namespace qvclient
