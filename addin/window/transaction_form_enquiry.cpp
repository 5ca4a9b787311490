// The card enquiry of the transaction window: what the captured card is,
// the transaction record built from the answer (or from the capture alone
// when the till makes no enquiry), and the check of the till's fuel
// products against what a fuel card may buy.
//
// Card data from the till (the keyed number, a keyboard reader's track)
// stays in memory only as long as the enquiry needs it: the swipe buffer
// and the key-swipe box are emptied once read.
#include <optional>
#include <string>

#include "addin/core/addin_state.h"
#include "addin/window/transaction_form.h"

namespace ccaddin {

using namespace qvclient;
using platform::forms::Control;

namespace {

// Panel texts that the card-class fills and the fuel-product check put into strPanelMessage_; each
// path that sets one ends in STATE_ERROR or a return of 1.
constexpr const char* kCashbackNotAllowed = "Cashback is not allowed for this card";
constexpr const char* kNoFuelProducts = "No products specified for fuel transaction";
constexpr const char* kFuelTotalMismatch = "Sale amount does not match total fuel product amounts";
constexpr const char* kFuelProductsRefused = "Product(s) not allowed for this fuel card";

// A token transaction's record mode for the token hook's mode.
QVTRANSINFO_TRANSMODE TokenRecordMode(MERVASCO_TRANSACTIONMODE mode) {
  // Customer present, not present and continuous authority each map to their own record mode; any
  // other value falls to the electronic mode.
  switch (mode) {
    case MRV_TM_CUSTOMERPRESENT:
      return QVTRANSINFO_TM_CUSTPRESENT;
    case MRV_TM_CUSTOMERNOTPRESENT:
      return QVTRANSINFO_TM_MAILORDER;
    case MRV_TM_CONTINUOUSAUTHORITY:
      return QVTRANSINFO_TM_CAUTHORITY;
    default:
      return QVTRANSINFO_TM_ELECTRONIC;
  }
}

// The entry type of a capture (lEntryMode): chip, swiped on the till,
// swiped on the PIN pad, keyed, tapped. The enquiry's and the record's
// types share their values.
QVCARDENQUIRY_DATAENTRY CaptureEntry(int32_t lEntryMode) {
  // The keyed capture, mode 3, has no case of its own and reaches the default, as does any value
  // outside 0 to 4. Till swipe (1) and PIN-pad swipe (2) both become swiped, so callers that must
  // tell them apart test lEntryMode_ itself.
  switch (lEntryMode) {
    case 0:
      return QVCARDENQUIRY_DE_DIPPED;
    case 1:
    case 2:
      return QVCARDENQUIRY_DE_SWIPED;
    case 4:
      return QVCARDENQUIRY_DE_TAPPED;
    default:
      return QVCARDENQUIRY_DE_KEYED;
  }
}

bool Asked(QVCARDENQUIRY_REQUIREMENTTYPE requirement) {
  // Any requirement value other than not-required counts as asked and opens that field's box.
  return requirement != QVCARDENQUIRY_RT_NOTREQUIRED;
}

}  // namespace

std::optional<QVTRANSINFO_TRANSTYPES> frmTransaction::RecordType(MERVASCO_TRANSACTIONTYPE type) {
  // Only these four types have a record type. Both callers assign only when a value comes back, so
  // for any other type the record keeps its default type.
  switch (type) {
    case MRV_TT_SALE:
      return QVTRANSINFO_TT_SALE;
    case MRV_TT_REFUND:
      return QVTRANSINFO_TT_REFUND;
    case MRV_TT_PREAUTH:
      return QVTRANSINFO_TT_PREAUTHSALE;
    case MRV_TT_FINALAUTH:
      return QVTRANSINFO_TT_FINALSALE;
    default:
      return std::nullopt;
  }
}

// Asks the payment client what the captured card is and decides the next
// state from the answer; without the card-enquiry setting the record is
// built from the capture alone.
int32_t frmTransaction::RunCardEnquiry() {
  const AddinState& state = CreditCardCommon::State();
  // Split tender is hidden and cancel disabled while the client call runs. Cancel comes back only
  // if the window is still open afterwards.
  C("cmdSplitTender").SetVisible(false);
  C("cmdCancel").SetEnabled(false);
  // The message and fatal flag are cleared first, so a panel shown after this run carries only
  // what this run set.
  strPanelMessage_.clear();
  bFatalError_ = false;
  int32_t result = STATE_ERROR;
  try {
    // A fuel-balance run always enquires: the balance is asked for on the
    // enquiry's answer, and a record without it would authorise a payment.
    if (CreditCardCommon::Settings().bCardEnquiry || state.bFuelBalanceMode)
      result = EnquireCard();
    else
      result = RecordWithoutEnquiry();
  } catch (...) {
    // The cashier can only leave: an error panel without a way on.
    bFatalError_ = true;
    result = STATE_ERROR;
  }
  // If the window closed during the enquiry, for example while starting the PIN pad, its controls
  // are left alone and the state is returned as it stands.
  if (Closed()) return result;
  C("cmdCancel").SetEnabled(true);
  return result;
}

// The card number typed into the key-swipe box, emptying the box.
std::string frmTransaction::KeyedCardNumber() {
  Control& box = C("txtKeySwipe");
  // The box is emptied as soon as it is read. The number then lives only in the caller's copy,
  // which EnquireCard clears after the client call and RecordWithoutEnquiry moves into the record.
  std::string number = box.Text();
  box.SetText("");
  return number;
}

int32_t frmTransaction::EnquireCard() {
  AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  // Mode 4 is a tap. With the reader-status setting off, the PIN pad is started here and the
  // start's result is ignored; only a close of the window stops the enquiry, and cancel is
  // disabled again afterwards.
  if (lEntryMode_ == 4 && !s.bCardReaderStatus) {
    // No reader poll has started the PIN pad for the tap.
    (void)StartPinPadTransaction(bRestarted_);
    if (Closed()) return STATE_ERROR;
    C("cmdCancel").SetEnabled(false);
  }
  const QVCARDENQUIRY_DATAENTRY entry = CaptureEntry(lEntryMode_);
  std::string number;
  std::string track;
  if (lEntryMode_ == 1) {
    // The swap moves the till-swipe track out and leaves strSwipeData_ empty, whatever the
    // enquiry's outcome.
    track.swap(strSwipeData_);
  } else if (lEntryMode_ == 3) {
    number = KeyedCardNumber();
    // With end-to-end encryption on, the keyed number is still taken out of the box, but the
    // enquiry is sent an empty number.
    if (s.bE2EEEnabled) number.clear();
  }
  const QVCARDENQUIRY_TRANSACTIONMODE mode =
      bCustomerPresent_ ? QVCARDENQUIRY_TM_CUSTOMERPRESENT : QVCARDENQUIRY_TM_MAILORDER;
  // enquired keeps kUnexpected if the lambda never runs. A false ClientCall return gives
  // STATE_ERROR before enquired is looked at.
  int32_t enquired = TProcessQvRequest::kUnexpected;
  const bool open = ClientCall([&] {
    enquired = oQvRequest->ProcessCardEnquiry(*oCardEnquiry, mode, number, track, entry);
  });
  // Both copies are cleared right after the call and before any return, so neither survives into
  // the failure paths below.
  number.clear();
  track.clear();
  if (!open) return STATE_ERROR;
  if (enquired != TProcessQvRequest::kOk) return EnquiryFailed(enquired);

  // Each successful enquiry replaces any earlier record. A fuel-balance run branches off here
  // before any sale fields are filled.
  oTransInfo = std::make_unique<QVClientTransInfo>();
  if (state.bFuelBalanceMode) return EnquireFuelBalance();
  QVClientTransInfo& t = *oTransInfo;
  if (const auto type = RecordType(state.lTransactionType)) t.lTransactionType = *type;
  t.lTransactionMode = bCustomerPresent_ ? QVTRANSINFO_TM_CUSTPRESENT : QVTRANSINFO_TM_MAILORDER;
  // The entry type comes from the enquiry's answer, not the capture, and the cast relies on the
  // two enum types sharing their values.
  t.lDataEntry = static_cast<QVTRANSINFO_DATAENTRY>(oCardEnquiry->lDataEntry());
  t.strExpiryDate.clear();
  // Keyed answers give only the PAN, swiped only track 2, and inserted both; a tapped or other
  // answer leaves both empty.
  switch (oCardEnquiry->lDataEntry()) {
    case QVCARDENQUIRY_DE_KEYED:
      t.strPAN = oCardEnquiry->strCardNumber();
      break;
    case QVCARDENQUIRY_DE_SWIPED:
      t.strTrack2Data = oCardEnquiry->strTrackData();
      break;
    case QVCARDENQUIRY_DE_DIPPED:
      t.strPAN = oCardEnquiry->strCardNumber();
      t.strTrack2Data = oCardEnquiry->strTrackData();
      break;
    default:
      break;
  }
  t.strISOCode = s.strbaseCurrency;
  // Tender amounts are integers written as decimal text; for example, a sale of 1250 becomes
  // "1250", taken from the tender at lTenderIndex.
  t.strSaleAmount = std::to_string(state.oTender.GetSaleAmount(state.lTenderIndex));
  t.strGratuity = std::to_string(state.oTender.GetGratuityAmount(state.lTenderIndex));
  // Petrol-class cards take the fuel path; every other class takes the payment path.
  return oCardEnquiry->lCardClass() == QVCARDENQUIRY_CC_PETROL ? FillFuelCard() : FillPaymentCard();
}

int32_t frmTransaction::FillPaymentCard() {
  const AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  QVClientTransInfo& t = *oTransInfo;
  t.lCardClass = QVTRANSINFO_CC_CREDITDEBIT;
  const int32_t cash = state.oTender.GetCashAmount(state.lTenderIndex);
  // Cashback needs all five conditions: the card allows sale with cash, the customer is present,
  // the type is a sale, the till type is not 2, and the cashback setting is on.
  const bool cash_allowed = oCardEnquiry->IsTransactionTypeAllowed(QVCARDENQUIRY_AT_SALEWCASH) &&
                            bCustomerPresent_ && state.lTransactionType == MRV_TT_SALE &&
                            s.lTillType != 2 && s.bCashback;
  // With no cash on the tender but cashback possible, the window first asks for an amount. A
  // tapped card skips that question.
  if (cash == 0 && cash_allowed && t.lDataEntry != QVTRANSINFO_DE_TAPPED) return STATE_CASHBACK;
  // Cash already on the tender that is not allowed is fatal. Allowed cash turns the record into a
  // sale with cash; for example, 2000 gives strCashAmount "2000".
  if (cash >= 1) {
    if (!cash_allowed) {
      bFatalError_ = true;
      strPanelMessage_ = kCashbackNotAllowed;
      return STATE_ERROR;
    }
    t.lTransactionType = QVTRANSINFO_TT_SWC;
    t.strCashAmount = std::to_string(cash);
  }
  const auto field = [this](QVCARDENQUIRY_DATAFIELDS f) {
    return Asked(oCardEnquiry->DataFieldRequirement(f));
  };
  const bool expiry = field(QVCARDENQUIRY_DF_EXIPRYDATE);
  const bool start = field(QVCARDENQUIRY_DF_STARTDATE);
  const bool issue = field(QVCARDENQUIRY_DF_ISSUENO);
  const bool cv2 = field(QVCARDENQUIRY_DF_CV2);
  const bool postcode = field(QVCARDENQUIRY_DF_POSTCODE);
  const bool address = field(QVCARDENQUIRY_DF_ADDRESSNUMBER);
  const bool reference = field(QVCARDENQUIRY_DF_REFERENCETEXT1);
  // When none of these seven fields is asked for, authorisation starts at once with no details
  // panel.
  if (!(expiry || start || issue || cv2 || postcode || address || reference))
    return AuthoriseCardTransaction();
  // Each requested payment-card field enables its box, and the four fuel-only boxes are always
  // disabled here.
  SetTransInfoBoxes({{"txtExpDate", expiry},
                     {"txtStartDate", start},
                     {"txtIssue", issue},
                     {"txtCV2", cv2},
                     {"txtAddress", address},
                     {"txtPostCode", postcode},
                     {"txtRefText", reference},
                     {"txtReg", false},
                     {"txtMileage", false},
                     {"txtProductRestrict", false},
                     {"txtSuppId", false}});
  return STATE_TRANS_INFO;
}

int32_t frmTransaction::FillFuelCard() {
  AddinState& state = CreditCardCommon::State();
  QVClientTransInfo& t = *oTransInfo;
  t.lCardClass = QVTRANSINFO_CC_PETROL;
  const auto field = [this](QVCARDENQUIRY_PETROLDATAFIELDS f) {
    return Asked(oCardEnquiry->PetrolDataFieldRequirement(f));
  };
  const bool mileage = field(QVCARDENQUIRY_PDF_ODOMETERREADING);
  const bool registration = field(QVCARDENQUIRY_PDF_REGNUMBER);
  const bool supplementary = field(QVCARDENQUIRY_PDF_SUPPLEMENTARYID);
  const bool expiry = field(QVCARDENQUIRY_PDF_EXIPRYDATE);
  const bool restriction = field(QVCARDENQUIRY_PDF_PRODUCTRESTRICTION);
  const bool reference = field(QVCARDENQUIRY_PDF_REFERENCETEXT1);
  // The three flags are stored in the shared state whether or not the details panel follows.
  state.bMileageRequired = mileage;
  state.bRegNoRequired = registration;
  state.bSuppIdRequired = supplementary;
  TProductInfo& products = CreditCardCommon::ProductInfo();
  QVCARDENQUIRY_CARDPROPERTIES property = QVCARDENQUIRY_CP_BUNKERCARD;
  products.bBunkerCard = oCardEnquiry->CardProperty(property);
  property = QVCARDENQUIRY_CP_PRINTBUNKERTOTAL;
  products.bPrintBunkerTotal = oCardEnquiry->CardProperty(property);
  // The products take the record's currency, which EnquireCard set before calling here.
  products.strCurrencyCode = t.strISOCode;
  // A product restriction is asked of a keyed card only: a swiped or
  // inserted card carries its own.
  if (!mileage && !registration && !expiry &&
      (!restriction || t.lDataEntry != QVTRANSINFO_DE_KEYED))
    return AuthoriseCardTransaction();
  // Reference text and supplementary id never open the panel alone; they get boxes only when one
  // of the four tested fields does. txtExpDate is listed twice, and since boxes are set in list
  // order, the later entry, the card's expiry requirement, decides it.
  SetTransInfoBoxes({{"txtExpDate", false},
                     {"txtStartDate", false},
                     {"txtIssue", false},
                     {"txtCV2", false},
                     {"txtAddress", false},
                     {"txtPostCode", false},
                     {"txtExpDate", expiry},
                     {"txtReg", registration},
                     {"txtMileage", mileage},
                     {"txtRefText", reference},
                     {"txtProductRestrict", restriction},
                     {"txtSuppId", supplementary}});
  return STATE_TRANS_INFO;
}

// The balance of the fuel card the enquiry answered for; the fuel-balance
// hook reads it from the shared state once the window has closed.
int32_t frmTransaction::EnquireFuelBalance() {
  AddinState& state = CreditCardCommon::State();
  QVClientTransInfo& t = *oTransInfo;
  t.strPAN = oCardEnquiry->strCardNumber();
  t.strScheme = oCardEnquiry->strSchemeName();
  t.strTrack2Data = oCardEnquiry->strTrackData();
  // Track 2 is preferred, and the PAN is sent only when the answer carried no track.
  const std::string& details = t.strTrack2Data.empty() ? t.strPAN : t.strTrack2Data;
  QVClientFuelCardBalance balance;
  int32_t result = TProcessQvRequest::kUnexpected;
  if (!ClientCall([&] {
        result = oQvRequest->ProcessFuelBalanceEnquiry(balance, details,
                                                       state.settings().strbaseCurrency);
      }))
    return STATE_ERROR;
  // Only kUnexpected is fatal. Any other result still stores the response code and balance and
  // finishes, so the hook must check lFuelBalanceResponseCode.
  if (result == TProcessQvRequest::kUnexpected) {
    bFatalError_ = true;
    strPanelMessage_ = oQvRequest->strErrorMessage();
    return STATE_ERROR;
  }
  state.lFuelBalanceResponseCode = balance.lResponseCode();
  state.lFuelCardBalance = balance.lCardBalance();
  return STATE_FINISHED;
}

int32_t frmTransaction::EnquiryFailed(int32_t lResult) {
  const AddinSettings& s = CreditCardCommon::Settings();
  switch (lResult) {
    case TProcessQvRequest::kFailed:
      // A plain failure is recoverable except in mail-order-only mode with E2EE on. Outside
      // mail-order-only, the error panel continues to the card wait, or to the reader wait when
      // swiping is external. In mail-order-only without E2EE, it falls back to keying the card
      // with the customer not present.
      if (!s.bMailOrderOnly) {
        lContinueState_ = s.bExternalSwipe ? STATE_WAIT_CARD_READER : STATE_WAIT_CARD;
        strPanelMessage_ = oQvRequest->strErrorMessage();
        bFatalError_ = false;
      } else if (!s.bE2EEEnabled) {
        bCustomerPresent_ = false;
        lContinueState_ = STATE_KEY_CARD;
        strPanelMessage_ = oQvRequest->strErrorMessage();
        bFatalError_ = false;
      } else {
        bFatalError_ = true;
        strPanelMessage_ = kReaderNotAvailableText;
      }
      return STATE_ERROR;
    case TProcessQvRequest::kLinkFailed:
      bFatalError_ = true;
      strPanelMessage_ = kConnectionClosedText;
      return STATE_ERROR;
    // When the client asks for a swipe on the till or an inserted card, the window goes straight
    // to that capture state with no error panel.
    case TProcessQvRequest::kSwipeOnTill:
      return STATE_SWIPE_CARD;
    case TProcessQvRequest::kInsertCard:
      return STATE_WAIT_CARD_READER;
    default:
      bFatalError_ = true;
      strPanelMessage_ = oQvRequest->strErrorMessage();
      return STATE_ERROR;
  }
}

// The record from the capture alone (no enquiry), or from the token of a
// token transaction.
int32_t frmTransaction::RecordWithoutEnquiry() {
  const AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  oTransInfo = std::make_unique<QVClientTransInfo>();
  QVClientTransInfo& t = *oTransInfo;
  const int32_t index = state.lTenderIndex;
  const auto amounts = [&] {
    t.strISOCode = s.strbaseCurrency;
    t.strSaleAmount = std::to_string(state.oTender.GetSaleAmount(index));
    t.strGratuity = std::to_string(state.oTender.GetGratuityAmount(index));
    t.lCardClass = QVTRANSINFO_CC_CREDITDEBIT;
  };
  const std::optional<QVTRANSINFO_TRANSTYPES> type = RecordType(state.lTransactionType);
  if (type) t.lTransactionType = *type;
  // A token transaction keys "TOK:" plus the stored token with no track and authorises at once. An
  // authorisation error is made fatal, so the panel offers no way on.
  if (state.bTokenMode) {
    t.lTransactionMode = TokenRecordMode(state.lTransactionMode);
    t.lDataEntry = QVTRANSINFO_DE_KEYED;
    t.strPAN = "TOK:" + state.strToken;
    // MMYY from the till, YYMM in the record.
    t.strExpiryDate = YearMonth(state.strTokenExpiryDate);
    t.strTrack2Data.clear();
    amounts();
    const int32_t result = AuthoriseCardTransaction();
    if (result == STATE_ERROR) bFatalError_ = true;
    return result;
  }
  // Without an enquiry, cash is checked only against the sale type: any positive amount makes a
  // sale with cash, with no card or settings check.
  const int32_t cash = state.oTender.GetCashAmount(index);
  if (state.lTransactionType == MRV_TT_SALE && cash > 0) {
    t.lTransactionType = QVTRANSINFO_TT_SWC;
    t.strCashAmount = std::to_string(cash);
  }
  t.lTransactionMode = bCustomerPresent_ ? QVTRANSINFO_TM_CUSTPRESENT : QVTRANSINFO_TM_MAILORDER;
  t.lDataEntry = static_cast<QVTRANSINFO_DATAENTRY>(CaptureEntry(lEntryMode_));
  switch (t.lDataEntry) {
    case QVTRANSINFO_DE_SWIPED:
      t.strPAN.clear();
      t.strExpiryDate.clear();
      t.strTrack2Data.clear();
      // A PIN-pad swipe (mode 2) leaves the swipe buffer as it is. Only a till swipe moves the
      // track into the record and empties the buffer.
      if (lEntryMode_ != 2) t.strTrack2Data.swap(strSwipeData_);
      break;
    case QVTRANSINFO_DE_DIPPED:
      t.strPAN.clear();
      t.strExpiryDate.clear();
      t.strTrack2Data.clear();
      break;
    case QVTRANSINFO_DE_KEYED:
      // This runs for every mode that maps to keyed, including values outside 0 to 4. It empties
      // the box even when E2EE then discards the number.
      t.strPAN = KeyedCardNumber();
      if (s.bE2EEEnabled) t.strPAN.clear();
      t.strExpiryDate.clear();
      t.strTrack2Data.clear();
      break;
    default:
      break;
  }
  amounts();
  // Only mode 3 opens the details panel, with every box enabled because no enquiry says which are
  // needed. Other modes, including unknown ones mapped to keyed, go straight to authorisation.
  if (lEntryMode_ != 3) return AuthoriseCardTransaction();
  SetTransInfoBoxes({{"txtExpDate", true},
                     {"txtStartDate", true},
                     {"txtIssue", true},
                     {"txtCV2", true},
                     {"txtAddress", true},
                     {"txtPostCode", true},
                     {"txtReg", true},
                     {"txtMileage", true},
                     {"txtProductRestrict", true},
                     {"txtSuppId", true},
                     {"txtRefText", true}});
  return STATE_TRANS_INFO;
}

void frmTransaction::SetTransInfoBoxes(std::initializer_list<std::pair<const char*, bool>> boxes) {
  // Boxes are set in list order, so a name listed twice ends with its last value.
  for (const auto& [name, enabled] : boxes) platform::forms::SetControlEnabled(enabled, C(name));
}

// The till's fuel products against the sale and against what the record's
// fuel card may buy: 0 when they pass; 1 with the reason in
// strPanelMessage, the record untouched.
int32_t frmTransaction::CheckFuelProducts(int32_t lSaleAmount,
                                          const std::string& strProductRestriction) {
  AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  // Any exception returns 1 and leaves strPanelMessage_ as it was. A false ClientCall below does
  // the same.
  try {
    TProductInfo& products = CreditCardCommon::ProductInfo();
    if (products.lProductCount() == 0) {
      strPanelMessage_ = kNoFuelProducts;
      return 1;
    }
    // The till's product total must equal the sale exactly; for example, products of 3000 and 1000
    // pass only for a sale of 4000.
    if (products.GetTotalAmount() != lSaleAmount) {
      strPanelMessage_ = kFuelTotalMismatch;
      return 1;
    }
    if (products.ValidateProductInfo() == 1) {
      strPanelMessage_ = products.strErrorMessage();
      return 1;
    }
    QVClientTransInfo& t = *oTransInfo;
    // Keyed is the default, so a tapped record is sent to the product enquiry as keyed.
    QVPETROLPRODUCT_DATAENTRY entry = QVPETROLPRODUCT_DE_KEYED;
    if (t.lDataEntry == QVTRANSINFO_DE_SWIPED) entry = QVPETROLPRODUCT_DE_SWIPED;
    if (t.lDataEntry == QVTRANSINFO_DE_DIPPED) entry = QVPETROLPRODUCT_DE_DIPPED;
    QVClientPetrolProductEnquiry enquiry;
    int32_t result = TProcessQvRequest::kUnexpected;
    if (!ClientCall([&] {
          result = oQvRequest->ProcessFuelProductEnquiry(enquiry, t.strPAN, t.strTrack2Data, entry,
                                                         strProductRestriction);
        }))
      return 1;
    if (result != TProcessQvRequest::kOk) {
      strPanelMessage_ = oQvRequest->strErrorMessage();
      return 1;
    }
    // With exclusion allowed, the excluded products go to the shared state whether the check
    // passes or fails. On a pass, the sale amount is rewritten from the product total.
    const bool exclusion = s.bAllowProductExclusion;
    if (products.AreTillProductsAllowed(enquiry.strProductInfo(), exclusion) != 0) {
      if (exclusion) state.strFuelProducts = products.strExcludedProducts();
      strPanelMessage_ = kFuelProductsRefused;
      return 1;
    }
    if (exclusion) {
      state.strFuelProducts = products.strExcludedProducts();
      t.strSaleAmount = std::to_string(products.GetTotalAmount());
    }
    t.strPetrolProductInfo = products.BuildQvPetrolProductInfo();
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace ccaddin
