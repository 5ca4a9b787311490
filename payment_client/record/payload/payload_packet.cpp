/*
 * Routes a numbered payload type to the matching per-layout build or parse step, and holds the
 * shared steps the layouts use to fail, join or split fields, and protect a card number.
 * BuildPacket, BreakOutPacket and BuildTxNotifyConfirmRequest run inside common::Guard. A thrown
 * failure there returns 1 with code 30000 and a "<class>.<method>() Failed - <text>" message,
 * while an ordinary failure keeps its own code. Every failure path writes error_code_ and
 * error_message_, and nothing resets them, so after a success they still hold the previous
 * failure.
 */
#include "payment_client/record/payload/payload_packet.h"

#include <vector>

#include "common/csv_record.h"
#include "common/encryption.h"
#include "common/failure.h"
#include "payment_client/link/key_file.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/code_tables.h"
#include "payment_client/record/payload/payload_fields.h"

namespace qvclient {
namespace {

// Payload types, building.
constexpr int32_t kAuthRequest = 0;
constexpr int32_t kSaveRequest = 1;
constexpr int32_t kCancelRequest = 2;
constexpr int32_t kAuthResponse = 5;
constexpr int32_t kCancelResponse = 6;
constexpr int32_t kSaveResponse = 7;
constexpr int32_t kPetrolAuthRequest = 19;
constexpr int32_t kPetrolAuthResponse = 20;
constexpr int32_t kPetrolSaveRequest = 21;
constexpr int32_t kStoredSaveRequest = 24;
constexpr int32_t kNotifyConfirmRequest = 25;
// Type 4 appears in both switches: it selects the offline record layout for building and for
// parsing.
constexpr int32_t kQvCsvRecord = 4;
constexpr int32_t kTxOpenCardRequest = 8;
constexpr int32_t kTxAddAmountRequest = 10;
constexpr int32_t kTxPreOnlineRequest = 12;
constexpr int32_t kTxAuthResponseRequest = 14;
constexpr int32_t kTxPinBypassResponse = 16;
constexpr int32_t kTxCloseCardRequest = 17;
constexpr int32_t kTxFallbackRequest = 22;
// Payload types, parsing (5, 6, 7 and 20 as above).
constexpr int32_t kReceiptInfoResponse = 3;
constexpr int32_t kFallbackResponse = 23;
// BreakOutPacket accepts this type and returns 0 without looking at the payload or the extra data.
constexpr int32_t kNothingToParse = 26;
constexpr int32_t kTxOpenCardResponse = 9;
constexpr int32_t kTxAddAmountResponse = 11;
constexpr int32_t kTxPreOnlineResponse = 13;
constexpr int32_t kTxCloseCardResponse = 18;

// The exact field count passed to CSVRecord::BuildPacket for the notify-confirm layout, which has
// the response letter and the authorisation code.
constexpr int16_t kNotifyConfirmFields = 2;

// A stored card number that the PIN pad is to protect under the key after it.
constexpr std::string_view kPinPadCipherPrefix = "TX:";

}  // namespace

// Returns 1 rather than throwing, so Guard sees a normal failure and the code stays 30058 instead
// of becoming 30000.
int32_t TQVPayLoadPacket::UnknownType() {
  error_code_ = kUnknownTypeError;
  error_message_ = kUnknownTypeText;
  return 1;
}

int32_t TQVPayLoadPacket::BuildPacket(int32_t lPayloadType, QVClientTransInfo& oTxInfo,
                                      std::string& strPayload, TQVExtraPacketData* oExtraInfo) {
  // Uses kBuildClassName, so an unexpected failure while building reads
  // "TQVPayloadPacketPkt.BuildPacket() Failed - ...", while parsing reports under kClassName.
  return common::Guard<int32_t>(
      kBuildClassName, "BuildPacket", error_code_, error_message_, 1, [&]() -> int32_t {
        switch (lPayloadType) {
          case kAuthRequest:
            return BuildQvAuthRequest(oTxInfo, strPayload);
          case kSaveRequest:
            return BuildQvSaveRequest(oTxInfo, strPayload, oExtraInfo, false);
          case kCancelRequest:
            return BuildQvCancelRequest(oTxInfo, strPayload);
          case kAuthResponse:
            return BuildQvAuthResponse(oTxInfo, strPayload);
          case kCancelResponse:
            return BuildQvCancelResponse(oTxInfo, strPayload);
          case kSaveResponse:
            return BuildQvSaveResponse(oTxInfo, strPayload);
          case kPetrolAuthRequest:
            return BuildQvPetrolAuthRequest(oTxInfo, strPayload);
          case kPetrolAuthResponse:
            return BuildQvPetrolAuthResponse(oTxInfo, strPayload);
          case kPetrolSaveRequest:
            // Type 21 is always built here with bEncipher false, so the card number and PIN go out
            // as they are.
            return BuildQvPetrolSaveRequest(oTxInfo, strPayload, false);
          case kStoredSaveRequest:
            // Types 1 and 24 share one builder, and only bStoredForm differs: false for the switch
            // form, true for the stored form.
            return BuildQvSaveRequest(oTxInfo, strPayload, oExtraInfo, true);
          case kNotifyConfirmRequest:
            return BuildTxNotifyConfirmRequest(oTxInfo, strPayload);
          case kQvCsvRecord:
            return BuildQvCsvPacket(oTxInfo, oExtraInfo, strPayload);
          case kTxOpenCardRequest:
            return BuildTxOpenCardRequest(oTxInfo, oExtraInfo, strPayload);
          case kTxAddAmountRequest:
            return BuildTxAddAmountRequest(oTxInfo, oExtraInfo, strPayload);
          case kTxPreOnlineRequest:
            return BuildTxPreOnlineRequest(oTxInfo, oExtraInfo, strPayload);
          case kTxAuthResponseRequest:
            // This layout reads neither the record nor the payload, so strPayload is left
            // unchanged.
            return BuildTxAuthResponseRequest();
          case kTxPinBypassResponse:
            return BuildTxPinBypassResponse(oTxInfo, strPayload, oExtraInfo);
          case kTxCloseCardRequest:
            return BuildTxCloseCardRequest(oTxInfo, oExtraInfo, strPayload);
          case kTxFallbackRequest:
            return BuildTxFallbackRequest(oExtraInfo, oTxInfo, strPayload);
          default:
            // Parse-only types such as 3 or 23 land here too, because this switch lists only the
            // types that can be built.
            return UnknownType();
        }
      });
}

int32_t TQVPayLoadPacket::BreakOutPacket(int32_t lPayloadType, QVClientTransInfo& oTxInfo,
                                         const std::string& strPayload,
                                         TQVExtraPacketData* oExtraInfo) {
  return common::Guard<int32_t>(
      kClassName, "BreakOutPacket", error_code_, error_message_, 1, [&]() -> int32_t {
        switch (lPayloadType) {
          case kReceiptInfoResponse:
            return BreakOutQvReceiptInfoResponse(oTxInfo, strPayload);
          case kAuthResponse:
            return BreakOutQvAuthResponse(oTxInfo, strPayload);
          case kCancelResponse:
            return BreakOutQvCancelResponse(oTxInfo, strPayload);
          case kSaveResponse:
            return BreakOutQvSaveResponse(oTxInfo, strPayload);
          case kPetrolAuthResponse:
            return BreakOutQvPetrolAuthResponse(oTxInfo, strPayload);
          case kFallbackResponse:
            return BreakOutTxFallbackResponse(strPayload, oExtraInfo);
          case kNothingToParse:
            // A null oExtraInfo is fine here because nothing is read.
            return 0;
          case kQvCsvRecord:
            return BreakOutQvCsvPacket(oTxInfo, strPayload, oExtraInfo);
          case kTxOpenCardResponse:
            return BreakOutTxOpenCardResponse(oTxInfo, strPayload);
          case kTxAddAmountResponse:
            return BreakOutTxAddAmountResponse(oTxInfo, oExtraInfo, strPayload);
          case kTxPreOnlineResponse:
            return BreakOutTxPreOnlineResponse(oTxInfo, strPayload);
          case kTxCloseCardResponse:
            return BreakOutTxCloseCardResponse(oTxInfo, strPayload, oExtraInfo);
          default:
            return UnknownType();
        }
      });
}

int16_t TQVPayLoadPacket::BuildTxNotifyConfirmRequest(const QVClientTransInfo& oTxInfo,
                                                      std::string& strPayload) {
  // Guarded on its own, so a direct call through the public interface also turns a thrown failure
  // into 1 with code 30000.
  return common::Guard<int16_t>(
      kClassName, "BuildTxNotifyConfirmRequest", error_code_, error_message_, 1, [&]() -> int16_t {
        // The response code becomes its letter: for example, 1 gives "A", 2 gives "R" and 3 gives
        // "D".
        std::vector<std::string> fields = {CodeTables::GetResponseCodeStr(oTxInfo.lResponseCode),
                                           oTxInfo.strAuthCode};
        common::CSVRecord csv;
        // A nonzero result from CSVRecord leaves the guarded body with code 30096.
        if (csv.BuildPacket(fields, kNotifyConfirmFields, strPayload) != 0) {
          error_code_ = kNotifyConfirmBuildError;
          error_message_ = kNotifyConfirmBuildText;
          return 1;
        }
        return 0;
      });
}

int32_t TQVPayLoadPacket::BreakOutTxFallbackResponse(const std::string& strPacket,
                                                     TQVExtraPacketData* oExtraInfo) {
  // A null pointer is thrown rather than reported, so the enclosing Guard in BreakOutPacket turns
  // it into code 30000 and returns 1.
  if (oExtraInfo == nullptr) throw common::RuntimeFailure("Object variable not set");
  // The whole payload is read as one response letter, and the old value is always overwritten. For
  // example, "W" gives 6, while "w" or an empty payload gives 0.
  oExtraInfo->lFallbackResponse = CodeTables::GetResponseCodeTypeID(strPacket);
  return 0;
}

// Returns 1 so that a layout can end with "return Fail(...)".
int32_t TQVPayLoadPacket::Fail(Failure failure) {
  error_code_ = failure.code;
  error_message_ = failure.text;
  return 1;
}

int32_t TQVPayLoadPacket::JoinFields(std::vector<std::string>& fields,
                                     std::optional<Failure> failure, std::string& strPacket) {
  std::string why;
  // On failure, JoinRecord leaves its reason in `why`, which is used only when no layout failure
  // is given.
  if (PayloadFields::JoinRecord(fields, strPacket, &why)) return 0;
  // Throwing hands the reason to the caller's Guard, which reports it as 30000.
  if (!failure) throw common::RuntimeFailure(why);
  return Fail(*failure);
}

int32_t TQVPayLoadPacket::SplitFields(const std::string& strPacket, int16_t min_fields,
                                      Failure split_failed, Failure too_few,
                                      std::vector<std::string>& fields) {
  // SplitPayload yields no value on success, or one of split_failed or too_few; the latter applies
  // when fewer than min_fields fields come out.
  const auto failure = SplitPayload(strPacket, min_fields, split_failed, too_few, fields);
  return failure ? Fail(*failure) : 0;
}

int32_t TQVPayLoadPacket::ProtectCardNumber(const std::string& strPAN, bool allow_pin_pad_form,
                                            std::string& strProtected) {
  // A missing configuration throws, so the guarded dispatcher above reports it as 30000.
  const QVClientParms* parms = QVClient::State().oParms.get();
  if (parms == nullptr) throw common::RuntimeFailure("Object variable not set");
  // The key file is read again on every call from the configured location, and any read error's
  // code and text are copied as they are.
  TQvEncryptionKeyFile key_file;
  if (key_file.ReadConfiguration(parms->strEncryptionKeyFileLocation) != 0) {
    error_code_ = key_file.lErrorCode();
    error_message_ = key_file.strErrorMessage();
    return 1;
  }
  const std::string index = std::to_string(key_file.lKeyIndex);
  // The PIN-pad form needs all three conditions. In that case the card number itself is not used:
  // with key index 3 the result is "TX:3:" followed by the key.
  if (allow_pin_pad_form && parms->lE2EEMode == QVPARMS_E2EE_DONTPRINTPANINOFFLINEMODE &&
      parms->bStoreOfflineTxsOnPed) {
    // The PIN pad holds the clear number and protects it under this key.
    strProtected = std::string(kPinPadCipherPrefix) + index + ":" + key_file.strKey;
    return 0;
  }
  common::TEncryption encryption;
  std::string cipher;
  // The key file's key is passed as the RSA key for enciphering the card number. A failure reports
  // 30068 with the encryption's own message.
  if (encryption.EncryptRsa(key_file.strKey, strPAN, cipher) != 0) {
    error_code_ = kCardNumberCipherError;
    error_message_ = encryption.strErrorMessage();
    return 1;
  }
  // For example, key index 3 gives "3:" followed by the cipher text.
  strProtected = index + ":" + cipher;
  return 0;
}

// Both lookups pass straight through to CodeTables, with no state of their own.
QVTRANSINFO_RESPONSECODE TQVPayLoadPacket::GetResponseCodeTypeID(std::string_view strLetter) {
  return CodeTables::GetResponseCodeTypeID(strLetter);
}

QVTRANSINFO_AUTHSOURCE TQVPayLoadPacket::GetAuthSourceTypeID(std::string_view strDigit) {
  return CodeTables::GetAuthSourceTypeID(strDigit);
}

}  // namespace qvclient
