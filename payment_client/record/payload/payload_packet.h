// TQVPayLoadPacket turns a transaction record into the payload of a switch
// or PIN-pad message and back. The caller names the layout by its payload
// type; BuildPacket and BreakOutPacket hold one case per layout.
//
// lErrorCode and strErrorMessage keep the last failure; a success never
// clears them. Nothing is thrown to the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/payload/payload_failure.h"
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

  // A layout's failure: its code and text.
  using Failure = PayloadFailure;
  static constexpr Failure kAuthRequestBuild{30059,
                                             "Error building Quorvane Auth Request Payload Packet"};
  static constexpr Failure kAuthResponseSplit{
      30060, "Error breaking out Quorvane Auth Response Payload Packet"};
  static constexpr Failure kAuthResponseShort{
      30061, "Too few fields in Quorvane Auth Response Payload Packet"};
  static constexpr Failure kSaveRequestBuild{30063,
                                             "Error building Quorvane Save Request Payload Packet"};
  static constexpr Failure kSaveResponseSplit{
      30064, "Error breaking out Quorvane Save Response Payload Packet"};
  static constexpr Failure kSaveResponseShort{
      30065, "Too few fields in Quorvane Save Response Payload Packet"};
  static constexpr Failure kCancelResponseSplit{
      30066, "Error breaking out Quorvane Cancel Response Payload Packet"};
  static constexpr Failure kCancelResponseShort{
      30067, "Too few fields in Quorvane Cancel Response Payload Packet"};
  static constexpr Failure kReceiptInfoSplit{
      30093, "Error breaking out Quorvane Receipt Info Response Packet"};
  static constexpr Failure kReceiptInfoShort{
      30094, "Too few fields in Quorvane Receipt Info Response Payload Packet"};
  static constexpr Failure kPetrolAuthBuild{30150,
                                            "Error building Petrol authorisation request packet"};
  static constexpr Failure kPetrolAuthSplit{
      30151, "Error breaking out Petrol authorisation response packet"};
  static constexpr Failure kPetrolAuthShort{
      30152, "Too few fields in Petrol authorisation response packet"};
  static constexpr Failure kPetrolSaveBuild{30153, "Error building Petrol save request packet"};
  // The card number could not be enciphered; the text is the encryption's.
  static constexpr int32_t kCardNumberCipherError = 30068;
  // The PIN-pad dialogue layouts and the offline transaction record.
  static constexpr Failure kTxOpenCardBuild{30096,
                                            "Error building Tallomax open card request packet"};
  static constexpr Failure kTxOpenCardSplit{
      30097, "Error breaking out Tallomax open card response packet"};
  static constexpr Failure kTxOpenCardShort{
      30098, "Invalid number of fields in Tallomax open card response packet"};
  static constexpr Failure kTxAddAmountBuild{30099,
                                             "Error building Tallomax add amount request packet"};
  static constexpr Failure kTxAddAmountSplit{
      30100, "Error breaking out Tallomax add amount response packet"};
  static constexpr Failure kTxAddAmountShort{
      30101, "Invalid number of fields in Tallomax add amount response packet"};
  static constexpr Failure kTxPreOnlineBuild{30102,
                                             "Error building Tallomax pre-online request packet"};
  static constexpr Failure kTxPreOnlineSplit{
      30103, "Error breaking out Tallomax pre-online response packet"};
  static constexpr Failure kTxPreOnlineShort{
      30104, "Invalid number of fields in Tallomax pre-online response packet"};
  static constexpr Failure kTxCloseCardBuild{30105,
                                             "Error building Tallomax close card request packet"};
  static constexpr Failure kTxCloseCardSplit{
      30106, "Error breaking out Tallomax close card response packet"};
  static constexpr Failure kTxCloseCardShort{
      30107, "Invalid number of fields in Tallomax close card response packet"};
  static constexpr Failure kTxFallbackBuild{30161, "Error building Clear Fallback request packet"};
  static constexpr Failure kQvCsvSplit{30093, "Error breaking out Quorvane Csv packet"};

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

  // The save request (payload types 1 and 24), 83 fields. The switch form
  // carries the card number, track and card verification data as they are;
  // the stored form leaves the track and verification fields empty and
  // protects the card number under the switch's public key from the key
  // file (a number that holds ":" is already protected and is copied). The
  // record is only read; the extra data, when given, says whether this is a
  // gift-card transaction. On failure the payload is left as it was.
  int32_t BuildQvSaveRequest(const QVClientTransInfo& oTxInfo, std::string& strPacket,
                             const TQVExtraPacketData* oExtraInfo, bool bStoredForm);
  // The fuel save request (payload type 21), 34 fields. With bEncipher (the
  // stored form) the card number is enciphered as in the stored save
  // request and the PIN is left out; without it the request is the one sent
  // to the switch, the card number and PIN as they are.
  int32_t BuildQvPetrolSaveRequest(const QVClientTransInfo& oTxInfo, std::string& strPacket,
                                   bool bEncipher);

  // The receipt cryptogram of an offline transaction: 20 hexadecimal
  // characters of the SHA-1 of the card number's last four characters, the
  // transaction type, the total amount, the date, the time to the minute and
  // the response letter. Left empty when the total overflows or the hash
  // cannot be made; nothing is reported.
  static void GenerateReceiptCryptogram(QVClientTransInfo& oTxInfo);

 private:
  int32_t UnknownType();

  // Payload type 23: the PIN pad's answer to a fallback request, one
  // response letter, into the extra data's fallback response.
  int32_t BreakOutTxFallbackResponse(const std::string& strPacket, TQVExtraPacketData* oExtraInfo);

  // Card authorisation: request (payload type 0; sets lCV2Status to
  // provided when a CV2 is given), the switch's response (type 5) and the
  // same response built from the record for the log.
  int32_t BuildQvAuthRequest(QVClientTransInfo& oTxInfo, std::string& strPacket);
  int32_t BreakOutQvAuthResponse(QVClientTransInfo& oTxInfo, const std::string& strPacket);
  int32_t BuildQvAuthResponse(const QVClientTransInfo& oTxInfo, std::string& strPacket);

  // Fuel-card authorisation: request (type 19), response (type 20) both ways.
  int32_t BuildQvPetrolAuthRequest(const QVClientTransInfo& oTxInfo, std::string& strPacket);
  int32_t BreakOutQvPetrolAuthResponse(QVClientTransInfo& oTxInfo, const std::string& strPacket);
  int32_t BuildQvPetrolAuthResponse(const QVClientTransInfo& oTxInfo, std::string& strPacket);

  // Save response (type 7) both ways.
  int32_t BreakOutQvSaveResponse(QVClientTransInfo& oTxInfo, const std::string& strPacket);
  int32_t BuildQvSaveResponse(const QVClientTransInfo& oTxInfo, std::string& strPacket);

  // Cancel request (type 2), cancel response (type 6) both ways, and the
  // receipt information of a past transaction (type 3).
  int32_t BuildQvCancelRequest(const QVClientTransInfo& oTxInfo, std::string& strPacket);
  int32_t BreakOutQvCancelResponse(QVClientTransInfo& oTxInfo, const std::string& strPacket);
  int32_t BuildQvCancelResponse(const QVClientTransInfo& oTxInfo, std::string& strPacket);
  int32_t BreakOutQvReceiptInfoResponse(QVClientTransInfo& oTxInfo, const std::string& strPacket);

  // The PIN-pad dialogue: open card (payload types 8 and 9), add amount
  // (10 and 11), pre-online (12 and 13), the authorisation response that
  // builds nothing (14), the answer to the PIN-bypass question (16) and
  // close card (17 and 18). Field counts follow the PIN pad's protocol
  // version in the shared configuration, read at each call.
  int32_t BuildTxOpenCardRequest(const QVClientTransInfo& oTxInfo,
                                 const TQVExtraPacketData* oExtraInfo, std::string& strPacket);
  int32_t BreakOutTxOpenCardResponse(QVClientTransInfo& oTxInfo, const std::string& strPacket);
  int32_t BuildTxAddAmountRequest(const QVClientTransInfo& oTxInfo,
                                  const TQVExtraPacketData* oExtraInfo, std::string& strPacket);
  int32_t BreakOutTxAddAmountResponse(QVClientTransInfo& oTxInfo, TQVExtraPacketData* oExtraInfo,
                                      const std::string& strPacket);
  int32_t BuildTxPreOnlineRequest(const QVClientTransInfo& oTxInfo,
                                  const TQVExtraPacketData* oExtraInfo, std::string& strPacket);
  int32_t BreakOutTxPreOnlineResponse(QVClientTransInfo& oTxInfo, const std::string& strPacket);
  int32_t BuildTxAuthResponseRequest();
  int32_t BuildTxPinBypassResponse(QVClientTransInfo& oTxInfo, std::string& strPacket,
                                   const TQVExtraPacketData* oExtraInfo);
  int32_t BuildTxCloseCardRequest(const QVClientTransInfo& oTxInfo,
                                  const TQVExtraPacketData* oExtraInfo, std::string& strPacket);
  int32_t BreakOutTxCloseCardResponse(QVClientTransInfo& oTxInfo, const std::string& strPacket,
                                      const TQVExtraPacketData* oExtraInfo);

  // The fallback request (payload type 22), 5 fields: the reader index,
  // then either "W" after three empty fields (the clearing form, with the
  // extra data's bClearFallback) or the total of the amounts, the
  // transaction-type letter, the track and the asking request's packet
  // code. A total beyond 32 bits is an unexpected failure.
  int32_t BuildTxFallbackRequest(const TQVExtraPacketData* oExtraInfo,
                                 const QVClientTransInfo& oTxInfo, std::string& strPacket);

  // The offline transaction record (payload type 4): a header-like prefix,
  // the stored form of the save request (the fuel save request for fuel
  // and loyalty cards) and the transaction reference. Building also sets
  // the record's receipt cryptogram.
  int32_t BuildQvCsvPacket(QVClientTransInfo& oTxInfo, const TQVExtraPacketData* oExtraInfo,
                           std::string& strPacket);
  int32_t BreakOutQvCsvPacket(QVClientTransInfo& oTxInfo, const std::string& strPacket,
                              TQVExtraPacketData* oExtraInfo);

  // Shared steps of the layouts. Each returns 0, or sets the failure given
  // (or the key file's or the encryption's) and returns 1.
  int32_t Fail(Failure failure);
  // Joins `fields` into `strPacket`; on failure `strPacket` is untouched.
  // A layout without a failure of its own for this reports it as an
  // unexpected failure (30000).
  int32_t JoinFields(std::vector<std::string>& fields, std::optional<Failure> failure,
                     std::string& strPacket);
  // Splits `strPacket`; fewer than `min_fields` fields fail with `too_few`.
  int32_t SplitFields(const std::string& strPacket, int16_t min_fields, Failure split_failed,
                      Failure too_few, std::vector<std::string>& fields);
  // The card number as a stored record carries it: "<key index>:<cipher>",
  // or with `allow_pin_pad_form` and the PIN pad keeping offline
  // transactions under end-to-end mode 2, "TX:<key index>:<public key>".
  int32_t ProtectCardNumber(const std::string& strPAN, bool allow_pin_pad_form,
                            std::string& strProtected);

  int32_t error_code_ = 0;
  std::string error_message_;
};

}  // namespace qvclient
