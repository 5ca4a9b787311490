// The authorisation of a fuel card: the fuel products against the sale, the
// card's checks, the PIN on the PIN entry device, then the offline route or
// one fuel authorisation request that is never sent twice.
#include "common/encryption.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/cards/fuel_product_lists.h"
#include "payment_client/cards/fuel_product_map.h"
#include "payment_client/cards/fuelcard_checks.h"
#include "payment_client/cards/obscure_track_data.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/operations/qvclient_pin_verification.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/session/qvclient_transaction.h"
#include "platform/format.h"
#include "platform/ini_profile.h"

namespace qvclient {
namespace {

using QVClient::RequireConnectionControl;
using QVClient::RequireParms;

// Payload types of the payload module.
constexpr int32_t kAuthRequestPayload = 0;
constexpr int32_t kAuthResponsePayload = 5;
constexpr int32_t kFuelAuthRequestPayload = 19;
constexpr int32_t kFuelAuthResponsePayload = 20;

// Packet types: the card authorisation, the PIN-bypass question and the
// fuel authorisation. Either request is exchanged as a card authorisation.
constexpr int32_t kAuthPacket = 3;
// The packet type the switch sends when it asks the PIN-bypass question instead of answering. The
// authorisation then returns kPinBypassQuestion.
constexpr int32_t kPinBypassPacket = 39;
constexpr int32_t kFuelAuthPacket = 44;
constexpr int32_t kAuthTimeoutIndex = 13;

// The PIN entry the fuel card asks for.
constexpr int32_t kPinEntryAttempts = 3;
// Used as both the minimum and the maximum length, so the PIN must be exactly four digits.
constexpr int32_t kPinLength = 4;
constexpr int32_t kPinEntryTimeout = 30;
// The algorithm selector handed to GenerateHash.
constexpr int32_t kSha1 = 0;
constexpr int32_t kHashCode = 30037;

constexpr int32_t kNotEnabledCode = 30232;
constexpr const char* kNotEnabledText = "Client not enabled for fuel processing";
constexpr int32_t kInvalidPinCode = 30231;
constexpr const char* kInvalidPinText = "Invalid pin";
constexpr int32_t kPinTimeoutCode = 30234;
constexpr const char* kPinTimeoutText = "Timed out waiting for pin entry";
constexpr int32_t kPinDeviceCode = 30235;
constexpr const char* kPinDeviceText =
    "Failed getting pin entry from device - possible problem with device";
constexpr int32_t kPinCancelledCode = 30250;
constexpr const char* kPinCancelledText = "Pin entry cancelled by customer";
constexpr int32_t kBypassKeyedCode = 30251;
constexpr const char* kBypassKeyedText = "Pin bypass not allowed for keyed entry";
constexpr int32_t kSaleNotProductsCode = 30261;
constexpr const char* kSaleNotProductsText =
    "Sale amount field does not equal sum of fuel product values";
// "Failded" as the system has always written it.
constexpr const char* kValidateFailurePrefix =
    "QVClientTransaction.ValidateFuelProductInfo() Failded - ";

constexpr const char* kEnquiryRequestLine = "[OFFLINE FUEL AUTH ENQUIRY REQUEST : ";
constexpr const char* kEnquiryResponseLine =
    "[OFFLINE FUEL AUTH ENQUIRY RESPONSE : Successful - proceeding to authorisation stage]";
constexpr const char* kPinRequiredLine = "Pin required for fuel card";
constexpr const char* kAllowingBypassLine =
    "Failed getting pin entry on device - allowing pin bypass";
constexpr const char* kProductsLineFormat =
    "ProductInfo Value={}, SaleAmount Value={}, ProductInfo String={}";

constexpr const char* kLastPinSection = "FUEL PROCESSING";
constexpr const char* kLastPinKey = "LastPinEntry";
constexpr int64_t kLastPinBuffer = 10000;

// Lower-cases ASCII letters only; every other byte is kept as it is.
std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The card as the request line shows it: the keyed number or the track,
// masked.
std::string MaskedCard(const QVClientTransInfo& t) {
  // A keyed card shows its PAN through gObscureString. Every other entry shows the masked track 2
  // data instead.
  if (t.lDataEntry == QVTRANSINFO_DE_KEYED) return QVClient::gObscureString(t.strPAN, 6, 4);
  std::string masked;
  TObscureTrackData().ObscureTrackData(t.strTrack2Data, masked);
  return masked;
}

// Whether the card's entry lets a failed or bypassed PIN go on.
bool BypassAllowedForEntry(const QVClientTransInfo& t, const TQvFuelcardChecks& checks) {
  // A swiped card always lets the sale go on without a verified PIN. A keyed card does so only
  // when the card's checks allow keyed bypass. Any other entry, such as a dipped card, never does.
  return t.lDataEntry == QVTRANSINFO_DE_SWIPED ||
         (t.lDataEntry == QVTRANSINFO_DE_KEYED && checks.bAllowPinBypassKeyedTxn());
}

std::string ConfigFilePath(const QVClientParms& parms) {
  return QVClient::gAddTrailingBackslash(parms.strConfigFileLocation) + parms.strConfigFileName;
}

}  // namespace

int32_t QVClientTransaction::PetrolAuthTransaction(QVClientTransInfo& oTxInfo) {
  // No way out leaves the card's PIN in the record.
  const QVClient::WipeOnExit wipe(oTxInfo.strPin);
  // The flag is still true only if the guard's handler ran because the steps did not return
  // normally. Only that failure is logged here; failures the steps return log themselves or not at
  // all.
  bool caught = false;
  const int32_t result =
      common::Guard(kClassName, "PetrolAuthTransaction", lErrorCode_, strErrorMessage_, 1, [&] {
        caught = true;
        const int32_t r = PetrolAuthSteps(oTxInfo);
        caught = false;
        return r;
      });
  if (caught) QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
  return result;
}

int32_t QVClientTransaction::PetrolAuthSteps(QVClientTransInfo& oTxInfo) {
  const QVClientParms& parms = RequireParms();
  // Checked before anything else, so a client without fuel processing never touches the PIN pad or
  // the switch.
  if (!parms.bFuelProcessingEnabled) return Fail(kNotEnabledCode, kNotEnabledText);

  TQvFuelcardChecks checks;
  bool pin_verified = false;
  // With fuel checks ignored, the product check, the card checks and the PIN entry are all
  // skipped. The last recorded PIN entry is applied further down instead.
  if (!parms.bIgnoreFuelChecks) {
    QVClient::gLog().Logit(kEnquiryRequestLine + MaskedCard(oTxInfo) + "]");
    // Clearing the PIN before the card's checks means any PIN hashed below came from those checks,
    // not from the till.
    QVClient::WipeText(oTxInfo.strPin);
    if (ValidateFuelProductInfo(oTxInfo) != 0) return 1;
    if (checks.CardCheckAuthorisationStage(parms.strFuelConfigFileLocation, oTxInfo) != 0)
      return TakeError(checks);

    if (checks.bPinRequired()) {
      // The PIN pad compares the cardholder's entry with the digest of the
      // PIN that the card's checks derived.
      std::string digest;
      const QVClient::WipeOnExit wipe_digest(digest);
      common::TEncryption encryption;
      // A hashing failure also clears the PIN and reports kHashCode with the encryption object's
      // own text.
      if (encryption.GenerateHash(kSha1, oTxInfo.strPin, digest) != 0) {
        QVClient::WipeText(oTxInfo.strPin);
        return Fail(kHashCode, encryption.strErrorMessage());
      }
      // The clear PIN is removed as soon as its digest exists; only the digest goes to the PIN
      // pad.
      QVClient::WipeText(oTxInfo.strPin);
      QVClient::gLog().Logit(kPinRequiredLine);
      QVClientPinVerification verification;
      const bool bypass_allowed = checks.bPinBypassAllowed();
      if (verification.VerifyPin(kPinEntryAttempts, kPinLength, kPinLength, digest, bypass_allowed,
                                 kPinEntryTimeout) != 0) {
        // When the pad fails, its error is logged first. Without bypass the result becomes the
        // device error. If bypass is allowed but the entry forbids it, the keyed-entry error is
        // returned. Otherwise the sale goes on as bypassed.
        TakeError(verification);
        QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
        if (!bypass_allowed) return Fail(kPinDeviceCode, kPinDeviceText);
        if (!BypassAllowedForEntry(oTxInfo, checks))
          return Fail(kBypassKeyedCode, kBypassKeyedText);
        // The verification's failure stays on the object.
        QVClient::gLog().Logit(kAllowingBypassLine, true);
        oTxInfo.lPinValidation = QVTRANSINFO_PV_BYPASSED;
      } else {
        // Any response code not listed leaves lPinValidation unchanged and lets the authorisation
        // go on.
        switch (verification.lResponseCode()) {
          case QVPINVERIFY_RC_PINCORRECT:
            oTxInfo.lPinValidation = QVTRANSINFO_PV_BYMERVASCO;
            // Only a correct PIN sets this flag, which later decides the customer verification.
            pin_verified = true;
            break;
          case QVPINVERIFY_RC_PININCORRECT:
            return Fail(kInvalidPinCode, kInvalidPinText);
          case QVPINVERIFY_RC_PINBYPASSED:
            if (!BypassAllowedForEntry(oTxInfo, checks))
              return Fail(kBypassKeyedCode, kBypassKeyedText);
            oTxInfo.lPinValidation = QVTRANSINFO_PV_BYPASSED;
            break;
          case QVPINVERIFY_RC_PINTIMEOUT:
            return Fail(kPinTimeoutCode, kPinTimeoutText);
          case QVPINVERIFY_RC_PINCANCELLED:
            return Fail(kPinCancelledCode, kPinCancelledText);
          default:
            break;
        }
      }
    }
  }

  if (parms.bIgnoreFuelChecks)
    ApplyLastPinEntry(oTxInfo);
  else
    QVClient::gLog().Logit(kEnquiryResponseLine);

  // The PIN pad holds an inserted card.
  if (oTxInfo.lDataEntry == QVTRANSINFO_DE_DIPPED) {
    QVClient::WipeText(oTxInfo.strPAN);
    QVClient::WipeText(oTxInfo.strTrack2Data);
  }

  TQVConnectionControl& control = RequireConnectionControl();
  int32_t result = 1;
  if (control.InOfflineMode()) {
    // The offline route's result passes straight through. Even its failure skips the logging and
    // swipe mapping below.
    result = OfflineAuthTransaction(oTxInfo);
  } else {
    // One parameter picks the payload and packet types together: card authorisation (payload 0,
    // packet 3) or fuel authorisation (payload 19, packet 44).
    const bool card_packet = parms.bUseAuthPacketForFuel;
    std::string payload;
    TQVPayLoadPacket packet;
    const int32_t built = packet.BuildPacket(
        card_packet ? kAuthRequestPayload : kFuelAuthRequestPayload, oTxInfo, payload);
    // A PIN the till put in the record goes no further than the request.
    QVClient::WipeText(oTxInfo.strPin);
    const QVClient::WipeOnExit wipe_payload(payload);
    if (built != 0) {
      // With no request built, nothing is sent and the result stays 1.
      TakeError(packet);
    } else {
      TQVHeaderPkt header;
      header.lPacketType = card_packet ? kAuthPacket : kFuelAuthPacket;
      header.lPayLoadLength = static_cast<int32_t>(payload.size());
      header.lPacketDirection = 0;
      header.lAttempt = 1;
      header.lPktErrorCode = 0;
      header.strClientID = control.GetCurrentClientID();
      header.strMerchantID = control.GetCurrentMerchantID();
      std::string in_header, in_payload;
      // The switch may have authorised the first: never sent twice.
      const int32_t exchanged =
          control.SendAndReceiveAndRetry(header, kAuthPacket, kAuthTimeoutIndex, payload, in_header,
                                         in_payload, false, nullptr, false);
      if (exchanged < 0) {
        TakeError(control);
      } else if (exchanged == 1) {
        Fail(frame_errors::kOfflineCode, frame_errors::kOfflineText);
      } else if (header.lPacketType == kPinBypassPacket) {
        result = kPinBypassQuestion;
      } else if (header.lPacketType == kAuthPacket || header.lPacketType == kFuelAuthPacket) {
        const int32_t answer_payload =
            header.lPacketType == kAuthPacket ? kAuthResponsePayload : kFuelAuthResponsePayload;
        result =
            packet.BreakOutPacket(answer_payload, oTxInfo, in_payload) == 0 ? 0 : TakeError(packet);
      } else {
        Fail(frame_errors::kUnexpectedCode, frame_errors::kUnexpectedText);
      }
    }
    // Every online failure is logged once here. For example, error 12100 becomes kSwipeOnTill (2);
    // any other code gives 1.
    if (result == 1) {
      QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
      return lErrorCode_ == kSwipeOnTillError ? kSwipeOnTill : 1;
    }
  }

  // The scheme name is taken from the card's checks only when they supplied one.
  if (!checks.strCardSchemeName().empty())
    oTxInfo.strScheme = LowerCase(checks.strCardSchemeName());
  if (parms.bIgnoreFuelChecks) return result;
  // This also runs for results other than 0, such as the PIN-bypass question or an offline result.
  // For example, a signature sale with a verified PIN becomes offline PIN or PIN and signature, as
  // the checks choose.
  if (oTxInfo.lCustomerVerification == QVTRANSINFO_CV_SIGNATURE && pin_verified)
    oTxInfo.lCustomerVerification =
        checks.bNoSigIfPinverified() ? QVTRANSINFO_CV_OFFLINEPIN : QVTRANSINFO_CV_PINANDSIGNATURE;
  return result;
}

// Works in three steps: read the product map, compare the sale amount with the product total, then
// rewrite product codes through the map. For example, products totalling 5000 pass with a sale
// amount of "5000" and fail with "4999". Every failure is logged before 1 is returned.
int32_t QVClientTransaction::ValidateFuelProductInfo(QVClientTransInfo& oTxInfo) {
  const auto failed = [&] {
    QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
    return 1;
  };
  try {
    TQvFuelProductMap map;
    if (map.ReadConfiguration(RequireParms().strConfigFileLocation) != 0) {
      TakeError(map);
      return failed();
    }
    TQvFuelProductInfo products;
    if (products.BreakoutProductInfo(oTxInfo.strPetrolProductInfo) != 0) {
      TakeError(products);
      return failed();
    }
    const int32_t total = products.GetTotalValue();
    if (common::MervascoString::SafeCLng(oTxInfo.strSaleAmount) != total) {
      Fail(kSaleNotProductsCode, kSaleNotProductsText);
      // The error line is logged first, then a line with the total, the sale amount and the
      // product string for tracing the mismatch.
      failed();
      QVClient::gLog().Logit(platform::FormatText(kProductsLineFormat, total, oTxInfo.strSaleAmount,
                                                  oTxInfo.strPetrolProductInfo),
                             true);
      return 1;
    }
    // Product info is rebuilt and written back only when the map has entries. Codes with an empty
    // mapping keep their own value.
    if (map.lMappingCount() > 0) {
      for (int32_t i = 0; i < products.lProductCount(); ++i) {
        const std::string mapped = map.GetMapping(products.GetProductCode(i));
        if (!mapped.empty()) products.SubstituteProductCode(i, mapped);
      }
      if (products.BuildProductInfo() != 0) {
        TakeError(products);
        return failed();
      }
      oTxInfo.strPetrolProductInfo = products.strProductInfo();
    }
    return 0;
  } catch (...) {
    // An exception gives the general failure code, with the exception's description after the
    // method prefix.
    lErrorCode_ = common::kUnexpectedFailureCode;
    strErrorMessage_ = kValidateFailurePrefix + common::CurrentExceptionDescription();
    return failed();
  }
}

void QVClientTransaction::ApplyLastPinEntry(QVClientTransInfo& oTxInfo) {
  try {
    const std::string path = ConfigFilePath(RequireParms());
    const std::string last =
        platform::GetProfileString(kLastPinSection, kLastPinKey, "", kLastPinBuffer, path);
    // An empty entry is left as it is and changes nothing.
    if (last.empty()) return;
    // Only the pin-bypassed response code marks the record as bypassed. Any other non-empty value
    // is simply cleared.
    if (common::MervascoString::SafeCLng(last) == QVPINVERIFY_RC_PINBYPASSED)
      oTxInfo.lPinValidation = QVTRANSINFO_PV_BYPASSED;
    // Taken once: the next card must not inherit this entry's bypass.
    const platform::Status cleared =
        platform::WriteProfileString(kLastPinSection, kLastPinKey, "", path);
    // A failed clear is logged but does not stop the authorisation.
    if (!cleared.ok())
      QVClient::gLog().LogErrorCodeAndMsg(
          common::kUnexpectedFailureCode,
          common::FailureText(kClassName, "ApplyLastPinEntry", cleared.ToString()));
  } catch (...) {
    // The authorisation goes on without the last entry.
  }
}

}  // namespace qvclient
