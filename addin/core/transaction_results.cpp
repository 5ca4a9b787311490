#include "addin/core/transaction_results.h"

#include <string>
#include <string_view>

#include "addin/core/addin_state.h"

namespace ccaddin::CreditCardCommon {
namespace {

using platform::automation::Dispatch;
using qvclient::QVClientTransInfo;

// A host member that does not exist or does not convert; ends the reading.
struct HostMemberMissing {};

std::shared_ptr<Dispatch> ObjectMember(Dispatch& object, std::string_view name) {
  const auto value = object.Get(name);
  if (!value.ok()) throw HostMemberMissing{};
  auto member = value->ToObject();
  if (!member.ok() || *member == nullptr) throw HostMemberMissing{};
  return *member;
}

std::string TextMember(Dispatch& object, std::string_view name) {
  const auto value = object.Get(name);
  if (!value.ok()) throw HostMemberMissing{};
  auto text = value->ToText();
  if (!text.ok()) throw HostMemberMissing{};
  return std::move(*text);
}

// Writes `text` into `property` unless it is empty.
void SetUnlessEmpty(std::string& property, const std::string& text) {
  if (!text.empty()) property = text;
}

// The fuel product lines (oProductInfo) carry a fuel card's bunker flags.
struct BunkerFlags {
  bool bunker_card = false;
  bool print_bunker_total = false;
};
BunkerFlags ProductBunkerFlags() {
  const TProductInfo& product_info = ProductInfo();
  return {product_info.bBunkerCard, product_info.bPrintBunkerTotal};
}

// The mapping shared by the attended and the non-GUI hooks.
// `attended`: the attended hooks' mapping, from the shared copy, with the
// tenders of `tender_index` (-1: the whole transaction).
void MapResult(const QVClientTransInfo& q, TTransactionInfo& t, bool attended,
               int32_t tender_index) {
  // 1. The response. An authorisation cancelled afterwards reads as
  // cancelled in both mappings; a referral only in the non-GUI one.
  switch (q.lResponseCode) {
    case qvclient::QVTRANSINFO_RC_NONE:
      t.lResponseCode = TRANSINFO_RC_NONE;
      break;
    case qvclient::QVTRANSINFO_RC_AUTHORISED:
      t.lResponseCode = q.bTransactionCancelled ? TRANSINFO_RC_CANCELLED : TRANSINFO_RC_AUTHORISED;
      break;
    case qvclient::QVTRANSINFO_RC_DECLINED:
      t.lResponseCode = TRANSINFO_RC_DECLINED;
      break;
    case qvclient::QVTRANSINFO_RC_REFERRED:
      if (!attended) t.lResponseCode = TRANSINFO_RC_REFERRED;
      break;
    default:
      break;
  }

  // 2. The details follow unless the response (as the property now holds
  // it) is none.
  if (t.lResponseCode != TRANSINFO_RC_NONE) {
    // 3. Authorisation code, reference and cashback.
    const TTender& tenders = State().oTender;
    if (attended && tender_index != -1) {
      t.strAuthorisationCode = tenders.GetAuthCode(tender_index);
      t.lTransactionRefNo = tenders.GetTransRefNo(tender_index);
      t.lCashbackAmount = tenders.GetCashAmount(tender_index);
    } else {
      t.strAuthorisationCode = q.strAuthCode;
      t.lTransactionRefNo = q.lTransRefNo;
      t.lCashbackAmount = attended ? tenders.GetTotalCashAmount() : 0;
    }
    // 4. The card number's ends, only from a number longer than ten.
    if (q.strPAN.size() > 10) {
      t.strPanFirst6Digits = q.strPAN.substr(0, 6);
      t.strPanLast4Digits = q.strPAN.substr(q.strPAN.size() - 4);
    }
    // 5. Scheme, chip application, merchant, terminal and currency.
    t.strSchemeName = q.strScheme;
    t.strEmvAppicationLabel = q.strEmvPreferredApplicationLabel.empty()
                                  ? q.strEmvApplicationLabel
                                  : q.strEmvPreferredApplicationLabel;
    t.strEmvAppicationId = q.strEmvApplicationIdentifier;
    t.strMerchantNo = q.strMerchantNo;
    t.strTerminalId = q.strTerminalID;
    t.strCurrencyCode = q.strISOCode;
    // 6. Verification; by the cardholder's device (or unknown): unchanged.
    switch (q.lCustomerVerification) {
      case qvclient::QVTRANSINFO_CV_NONE:
        t.lCustomerVerification = TRANSINFO_CV_NONE;
        break;
      case qvclient::QVTRANSINFO_CV_ONLINEPIN:
      case qvclient::QVTRANSINFO_CV_OFFLINEPIN:
        t.lCustomerVerification = TRANSINFO_CV_PIN;
        break;
      case qvclient::QVTRANSINFO_CV_SIGNATURE:
        t.lCustomerVerification = TRANSINFO_CV_SIGNATURE;
        break;
      case qvclient::QVTRANSINFO_CV_PINANDSIGNATURE:
        t.lCustomerVerification = TRANSINFO_CV_PINANDSIGNATURE;
        break;
      default:
        break;
    }
    // 7. Data entry; an unknown code leaves it unchanged.
    switch (q.lDataEntry) {
      case qvclient::QVTRANSINFO_DE_KEYED:
        t.lDataEntryMethod = TRANSINFO_DE_KEYED;
        break;
      case qvclient::QVTRANSINFO_DE_SWIPED:
        t.lDataEntryMethod = TRANSINFO_DE_SWIPED;
        break;
      case qvclient::QVTRANSINFO_DE_DIPPED:
        t.lDataEntryMethod = TRANSINFO_DE_CHIP;
        break;
      case qvclient::QVTRANSINFO_DE_TAPPED:
        t.lDataEntryMethod = TRANSINFO_DE_TAPPED;
        break;
      case qvclient::QVTRANSINFO_DE_NONE:
        t.lDataEntryMethod = TRANSINFO_DE_NONE;
        break;
      default:
        break;
    }
  }

  // 9. The card class and fuel details, whatever the response.
  if (q.lCardClass != qvclient::QVTRANSINFO_CC_CREDITDEBIT) {
    t.lCardClass = TRANSINFO_CC_FUEL;
    const BunkerFlags flags = ProductBunkerFlags();
    t.bFuelBunkerCard = flags.bunker_card;
    t.bPrintFuelBunkerTotal = flags.print_bunker_total;
    t.lCustomerMileage = q.lOdometerReading;
    t.strCustomerRegNo = q.strRegistrationNo;
  } else {
    t.lCardClass = TRANSINFO_CC_CREDITDEBIT;
    t.bFuelBunkerCard = false;
    t.bPrintFuelBunkerTotal = false;
    t.lCustomerMileage = 0;
    t.strCustomerRegNo.clear();
  }

  // 10. Token, customer receipt and fuel products: the attended hooks only.
  if (attended) {
    t.strToken = q.strToken;
    t.strCustomerReceipt = State().strCustomerReceiptText;
    t.strFuelProducts = State().strFuelProducts;
  }
}

}  // namespace

void GetHostTillInformation(TTillInformation& oTillInfo,
                            const std::shared_ptr<platform::automation::Dispatch>& oSession) {
  try {
    if (oSession == nullptr) return;
    const std::shared_ptr<Dispatch> configuration = ObjectMember(*oSession, "Configuration");
    oTillInfo.strMerchantName = TextMember(*configuration, "StoreName");
    SetUnlessEmpty(oTillInfo.strAddressLine1, TextMember(*configuration, "StoreAddress1"));
    SetUnlessEmpty(oTillInfo.strAddressLine2, TextMember(*configuration, "StoreAddress2"));
    const std::string town = TextMember(*configuration, "StoreCity");
    if (!town.empty()) {
      const std::string state = TextMember(*configuration, "StoreState");
      oTillInfo.strAddressLine3 =
          state.empty() ? town : town + ", " + state + " " + TextMember(*configuration, "StoreZip");
    }
    SetUnlessEmpty(oTillInfo.strSitePhoneNumber, TextMember(*configuration, "StorePhone"));
    const std::shared_ptr<Dispatch> till = ObjectMember(*oSession, "Register");
    oTillInfo.strTillNumber = TextMember(*till, "Number");
    oTillInfo.strStoreNumber.clear();
  } catch (...) {
    // Stops at the first member that fails, keeping what it wrote.
  }
}

void CopyTransInfo(const QVClientTransInfo& oSourceTransInfo) {
  try {
    QVClientTransInfo& copy = State().oQvTransInfo.emplace();
    const QVClientTransInfo& s = oSourceTransInfo;
    copy.strPAN = s.strPAN;
    copy.strExpiryDate = s.strExpiryDate;
    copy.lResponseCode = s.lResponseCode;
    copy.bTransactionCancelled = s.bTransactionCancelled;
    copy.strEmvApplicationIdentifier = s.strEmvApplicationIdentifier;
    copy.strEmvApplicationLabel = s.strEmvApplicationLabel;
    copy.strEmvPreferredApplicationLabel = s.strEmvPreferredApplicationLabel;
    copy.lCustomerVerification = s.lCustomerVerification;
    copy.strAuthCode = s.strAuthCode;
    copy.lTransRefNo = s.lTransRefNo;
    copy.strSaleAmount = s.strSaleAmount;
    copy.strCashAmount = s.strCashAmount;
    copy.strMerchantNo = s.strMerchantNo;
    copy.strTerminalID = s.strTerminalID;
    copy.strISOCode = s.strISOCode;
    copy.lDataEntry = s.lDataEntry;
    copy.strScheme = s.strScheme;
    copy.lCardClass = s.lCardClass;
    copy.lOdometerReading = s.lOdometerReading;
    copy.strRegistrationNo = s.strRegistrationNo;
    copy.strToken = s.strToken;
  } catch (...) {
    // Stops quietly; what was copied stays.
  }
}

void SetTransactionInfoResult(TTransactionInfo& oTransInfo, int32_t lTenderIndex) {
  try {
    const std::optional<QVClientTransInfo>& copy = State().oQvTransInfo;
    if (!copy) return;
    MapResult(*copy, oTransInfo, true, lTenderIndex);
  } catch (...) {
    // Stops at the field that failed.
  }
}

void SetNonGuiTransactionInfoResult(const QVClientTransInfo& oQvRecord,
                                    TTransactionInfo& oTransInfo) {
  try {
    MapResult(oQvRecord, oTransInfo, false, -1);
  } catch (...) {
    // Stops at the field that failed.
  }
}

void ClearTransactionInfo(TTransactionInfo& oTransInfo) {
  oTransInfo.lResponseCode = TRANSINFO_RC_NONE;
  oTransInfo.strAuthorisationCode.clear();
  oTransInfo.lTransactionRefNo = 0;
  oTransInfo.lCashbackAmount = 0;
  oTransInfo.strPanFirst6Digits.clear();
  oTransInfo.strPanLast4Digits.clear();
  oTransInfo.strSchemeName.clear();
  oTransInfo.strEmvAppicationLabel.clear();
  oTransInfo.strEmvAppicationId.clear();
  oTransInfo.strMerchantNo.clear();
  oTransInfo.strTerminalId.clear();
  oTransInfo.strCurrencyCode.clear();
  oTransInfo.lCustomerVerification = TRANSINFO_CV_NONE;
  oTransInfo.lDataEntryMethod = TRANSINFO_DE_NONE;
}

}  // namespace ccaddin::CreditCardCommon
