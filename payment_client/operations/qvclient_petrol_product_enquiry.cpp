/*
 * Answers a fuel card's allowed-product enquiry locally. ProductEnquiry runs the request frame
 * with only a local_answer step, so once the frame's entry checks pass, Enquire does all the work.
 * Enquire refuses when fuel processing is off. Otherwise it builds a record from the four public
 * inputs through CheckRecord, logs the masked card, and runs the fuel-card checks against the fuel
 * configuration folder. It then swaps mapped product codes through the product map and logs the
 * count and list. strProductInfo_ and lProductCount_ are set only at the end of Enquire, so any
 * failure leaves the previous answer in place.
 */
#include "payment_client/operations/qvclient_petrol_product_enquiry.h"

#include "common/failure.h"
#include "payment_client/cards/fuel_product_lists.h"
#include "payment_client/cards/fuel_product_map.h"
#include "payment_client/cards/fuelcard_checks.h"
#include "payment_client/cards/obscure_track_data.h"
#include "payment_client/link/qvclient_module.h"
#include "platform/format.h"

namespace qvclient {
namespace {

// A keyed card number keeps its first six and last four characters.
constexpr int16_t kKeepFirst = 6;
// With these counts, a keyed "7000120345678901" logs as "700012******8901".
constexpr int16_t kKeepLast = 4;

}  // namespace

QVClientTransInfo QVClientPetrolProductEnquiry::CheckRecord() const {
  QVClientTransInfo record;
  // Any value other than keyed or swiped, including out-of-range values such as 3 or -1, gives a
  // chip-card record with both number and track.
  switch (lDataEntry) {
    case QVPETROLPRODUCT_DE_KEYED:
      record.lDataEntry = QVTRANSINFO_DE_KEYED;
      record.strPAN = strCardNumber;
      // Only a keyed card passes the caller's restriction code; the other records leave it empty.
      record.strProductRestriction = strProductRestriction;
      break;
    case QVPETROLPRODUCT_DE_SWIPED:
      record.lDataEntry = QVTRANSINFO_DE_SWIPED;
      record.strTrack2Data = strTrackData;
      break;
    default:
      record.lDataEntry = QVTRANSINFO_DE_DIPPED;
      record.strPAN = strCardNumber;
      record.strTrack2Data = strTrackData;
      break;
  }
  return record;
}

std::string QVClientPetrolProductEnquiry::MaskedCard() const {
  // Only a keyed card masks its number. Every other entry masks the track, even a chip card that
  // also has a number.
  if (lDataEntry == QVPETROLPRODUCT_DE_KEYED)
    return QVClient::gObscureString(strCardNumber, kKeepFirst, kKeepLast);
  std::string masked;
  TObscureTrackData().ObscureTrackData(strTrackData, masked);
  return masked;
}

std::string QVClientPetrolProductEnquiry::ConvertToThirdPartyCodes(
    const std::string& strProductInfo) {
  // An empty list is returned as it is, without reading the map.
  if (strProductInfo.empty()) return strProductInfo;
  return common::OrOnFailure(strProductInfo, [&] {
    TQvFuelProductMap map;
    // An unreadable map is logged, but it does not become this enquiry's error: lErrorCode_ is
    // left alone and the enquiry still succeeds.
    if (map.ReadConfiguration(QVClient::RequireParms().strConfigFileLocation) != 0) {
      QVClient::gLog().LogErrorCodeAndMsg(map.lErrorCode(), map.strErrorMessage());
      return strProductInfo;
    }
    // With no mappings there is nothing to swap, so the list stays as it was.
    if (map.lMappingCount() == 0) return strProductInfo;
    TQvFuelAllowedProducts products;
    if (products.BreakoutProducts(strProductInfo) != 0) return strProductInfo;
    // A product whose code the map does not know gets an empty code and keeps its own. With
    // "1=012,GAS", LPG's 012 becomes GAS, and the 099 mapping matches no product.
    for (int32_t i = 0; i < products.lProductCount(); ++i) {
      const std::string code = map.GetThirdPartyProductCode(products.GetProductCode(i));
      if (!code.empty()) products.SubstituteProductCode(i, code);
    }
    // If the rebuilt list cannot be produced, the unconverted list is used.
    if (products.BuildProductInfo() != 0) return strProductInfo;
    return products.strProductInfo();
  });
}

int32_t QVClientPetrolProductEnquiry::Enquire() {
  const QVClientParms& parms = QVClient::RequireParms();
  // This is checked before the record or any information line, so a disabled client logs only the
  // error line.
  if (!parms.bFuelProcessingEnabled) {
    lErrorCode_ = kFuelDisabledCode;
    strErrorMessage_.assign(kFuelDisabledText);
    QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
    return 1;
  }
  QVClientTransInfo record = CheckRecord();
  // The enquiry line is logged before the checks, so a failing check still leaves it in the log.
  QVClient::gLog().Logit(platform::FormatText(kEnquiryLogFormat, MaskedCard()));

  TQvFuelcardChecks checks;
  // On failure the checks' own code and text are copied and logged, and the outputs keep their
  // earlier values.
  if (checks.GetAllowedProductsForFuelCard(parms.strFuelConfigFileLocation, record) != 0) {
    lErrorCode_ = checks.lErrorCode();
    strErrorMessage_ = checks.strErrorMessage();
    QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
    return 1;
  }
  // The count comes from the checks, not from the converted list. Conversion only replaces codes,
  // so the number of entries stays the same.
  strProductInfo_ = ConvertToThirdPartyCodes(checks.strAllowedProductInfo());
  lProductCount_ = checks.lAllowedProductCount();
  // The response line shows the converted list, with the till's codes.
  QVClient::gLog().Logit(platform::FormatText(kResponseLogFormat, lProductCount_, strProductInfo_));
  return 0;
}

int32_t QVClientPetrolProductEnquiry::ProductEnquiry() {
  FrameSteps steps;
  // Everything after the entry checks is answered here: nothing goes to the
  // switch.
  steps.local_answer = [this] { return std::optional<int32_t>(Enquire()); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientPetrolProductEnquiry>&
QVClientPetrolProductEnquiry::Members() {
  using namespace platform::automation;
  namespace automation = platform::automation;  // Property is also a name of qvclient
  using C = QVClientPetrolProductEnquiry;
  // The four inputs are read-write properties; the error and answer members are read-only.
  static const MemberTable<C> table = {
      Method<&C::ProductEnquiry>("ProductEnquiry"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::strProductInfo>("strProductInfo"),
      ReadOnly<&C::lProductCount>("lProductCount"),
      automation::Property<&C::strCardNumber>("strCardNumber"),
      automation::Property<&C::lDataEntry>("lDataEntry"),
      automation::Property<&C::strProductRestriction>("strProductRestriction"),
      automation::Property<&C::strTrackData>("strTrackData"),
  };
  return table;
}

}  // namespace qvclient
