// The transaction window's keyed card details, the authorisation of a
// captured card and of a semi-integrated tender, the PIN-bypass answer, the
// referral panel and the currency-conversion offer.
#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/window/dcc_form.h"
#include "addin/window/transaction_form.h"
#include "common/mervasco_string.h"
#include "common/trim_spaces.h"
#include "platform/format.h"
#include "platform/forms/dialog_service.h"
#include "platform/version.h"

namespace ccaddin {

using common::TextBoxFormat;
using common::TrimSpaces;
using common::MervascoString::SafeCLng;
using platform::forms::Control;
using namespace qvclient;

namespace {

// Wires the transaction window's controls and runs the steps from keyed card details through
// authorisation, the PIN-bypass answer, voice referral and the currency-conversion offer. The
// button handlers follow one pattern: the work runs through RunGuarded with a busy flag, the
// returned state goes into lState_, ApplyAutoAccept decides whether to close, and Unload is called
// only after the guarded work has returned and while the window is still open. These steps share
// the record in oTransInfo, the tender in CreditCardCommon::State(), lState_, bFatalError_ and
// strPanelMessage_. After any call that can show a dialog or print, the code checks Closed()
// before touching a control again. The format here builds user reference 3 as store:till:receipt
// followed by "v" and the platform's major, minor and revision numbers joined by dots.
constexpr const char* kUserRef3Format = "{}:{}:{}:v{}.{}.{}";
// Voice-referral message texts for the record; an authorised referral gets the prefix plus the
// typed code, so code 1234 gives "AUTH CODE: 1234".
constexpr const char* kAuthCodePrefix = "AUTH CODE: ";
constexpr const char* kVoiceDeclined = "VOICE DECLINED";

// The keyed-details boxes: the focus field the KeyPad types into and the
// key filter.
enum class Filter { kNone, kNumeric, kAlphaNumeric, kNoHandler };
// One row per keyed-details box: the box name, the value stored into lFocusField_ when the box
// gains focus, and the key filter. With kNone, keys pass unchanged but Enter still moves focus on.
// With kNoHandler, no key-press handler is attached at all.
struct KeyedBox {
  const char* box;
  int32_t focus_field;
  Filter filter;
};
// The focus fields run from 1 to 11 in table order. txtSuppId uses kNoHandler, so Enter does not
// move focus on from that box.
constexpr std::array<KeyedBox, 11> kKeyedBoxes = {{
    {"txtExpDate", 1, Filter::kNumeric},
    {"txtStartDate", 2, Filter::kNumeric},
    {"txtIssue", 3, Filter::kNumeric},
    {"txtCV2", 4, Filter::kNumeric},
    {"txtAddress", 5, Filter::kNumeric},
    {"txtPostCode", 6, Filter::kNone},
    {"txtReg", 7, Filter::kAlphaNumeric},
    {"txtMileage", 8, Filter::kNumeric},
    {"txtRefText", 9, Filter::kNone},
    {"txtProductRestrict", 10, Filter::kNumeric},
    {"txtSuppId", 11, Filter::kNoHandler},
}};

// The referral panel's boxes that only show the details for the call.
constexpr std::array<const char*, 7> kVoiceBoxes = {
    "txtVoicePhone",   "txTVoicePan",    "txtVoiceExpDate", "txtVoiceStartDate",
    "txtVoiceIssueNo", "txtVoiceAmount", "txtMerchId"};

// One or more digits once the blanks around them are gone.
bool Numeric(const std::string& text) {
  // Surrounding spaces are trimmed first, so " 42 " passes. "", "   " and "4a" all fail.
  const std::string_view t = TrimSpaces(text);
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// YYMM as the referral panel shows it, MM\YY; anything but four characters
// unchanged.
std::string MonthYearShown(const std::string& year_month) {
  // Example: "2512" becomes "12\25". A three-character or empty value is shown as it stands.
  return year_month.size() == 4 ? year_month.substr(2, 2) + "\\" + year_month.substr(0, 2)
                                : year_month;
}

// The sum of amounts in minor units; none when it leaves the 32-bit range.
std::optional<int32_t> Sum(std::initializer_list<const std::string*> amounts) {
  // Summing in 64 bits lets the range check see a total that 32 bits would wrap. For example,
  // 2000000000 plus 500000000 gives 2500000000, which is above the int32 maximum, so the result is
  // none.
  int64_t total = 0;
  for (const std::string* a : amounts) total += SafeCLng(*a);
  if (total < std::numeric_limits<int32_t>::min() || total > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(total);
}

// The conversion's base amount: sale, cash and gratuity.
std::optional<int32_t> BaseAmount(const QVClientTransInfo& t) {
  // OfferCurrencyConversion calls this twice: once to refuse the offer on overflow, and once to
  // record the base amount after the enquiry.
  return Sum({&t.strSaleAmount, &t.strCashAmount, &t.strGratuity});
}

}  // namespace

// Turns the box's MMYY into the record's YYMM, so "1225" becomes "2512". Any other length gives an
// empty string, so a blank or partly typed date clears the record's date.
std::string frmTransaction::YearMonth(const std::string& month_year) {
  return month_year.size() == 4 ? month_year.substr(2, 2) + month_year.substr(0, 2) : "";
}

void frmTransaction::WireAuthoriseControls() {
  for (const KeyedBox& k : kKeyedBoxes) {
    // Every keyed box re-runs the Continue check on each change, so the button follows the typing.
    Control& box = C(k.box);
    box.OnChange([this] { UpdateContinueTransInfo(); });
    const int32_t field = k.focus_field;
    box.OnGotFocus([this, field] { lFocusField_ = field; });
    // With kNoHandler the change and focus handlers are still attached above; only the key filter
    // is skipped.
    if (k.filter == Filter::kNoHandler) continue;
    const Filter filter = k.filter;
    box.OnKeyPress([this, filter](int16_t key) -> int16_t {
      // Returning 0 swallows the Enter key after focus has moved, so no character reaches the box.
      if (key == TextBoxFormat::kEnter) {
        MoveFocusOn();
        return 0;
      }
      if (filter == Filter::kNumeric) return TextBoxFormat::NumericBox(key, 0, 0, 0);
      if (filter == Filter::kAlphaNumeric) return TextBoxFormat::AlphaNumericBox(key, 0, 0, 0);
      return key;
    });
  }
  // Shared by the EFT number and void sequence boxes: Enter moves focus on, and any other key goes
  // through the numeric filter.
  const auto enter_or_numeric = [this](int16_t key) -> int16_t {
    if (key == TextBoxFormat::kEnter) {
      MoveFocusOn();
      return 0;
    }
    return TextBoxFormat::NumericBox(key, 0, 0, 0);
  };
  C("txtEftNo").OnChange([this] {
    // Print Receipt is enabled only while an EFT number is present; Void does the same for the
    // sequence number below.
    C("cmdPrintReceipt").SetEnabled(!C("txtEftNo").Text().empty());
  });
  C("txtEftNo").OnKeyPress(enter_or_numeric);
  C("txtVoidSeqNo").OnChange([this] {
    C("cmdVoidSeqNo").SetEnabled(!C("txtVoidSeqNo").Text().empty());
  });
  C("txtVoidSeqNo").OnKeyPress(enter_or_numeric);
  C("txtAuthCode").OnChange([this] { txtAuthCode_Change(); });
  // The auth code box takes any key; only Enter is intercepted.
  C("txtAuthCode").OnKeyPress([this](int16_t key) -> int16_t {
    if (key != TextBoxFormat::kEnter) return key;
    MoveFocusOn();
    return 0;
  });
  // The referral boxes are display-only in two ways: typing is turned off, and every key is
  // swallowed by returning 0.
  for (const char* name : kVoiceBoxes) {
    C(name).SetTakesNoTyping(true);
    C(name).OnKeyPress([](int16_t) -> int16_t { return 0; });
  }
  C("txtCashAmount").OnKeyPress([this](int16_t key) -> int16_t {
    if (key == TextBoxFormat::kEnter) {
      MoveFocusOn();
      return 0;
    }
    const AddinSettings& s = CreditCardCommon::Settings();
    // Unless lCashbackEntryType is 1, cash back is filtered like any numeric box. Otherwise the
    // handler builds the new text itself from the current text and the key with ExpFormat, using
    // the base currency exponent, and returns 0 so the view does not insert the key again.
    if (s.lCashbackEntryType != 1) return TextBoxFormat::NumericBox(key, 0, 0, 0);
    Control& box = C("txtCashAmount");
    // The view puts the caret at the end of a text set from here.
    box.SetText(TextBoxFormat::ExpFormat(static_cast<int16_t>(s.lBaseCurrencyExponent), box.Text(),
                                         key, 7));
    return 0;
  });
  C("cmdContinueTransInfo").OnClick([this] { cmdContinueTransInfo_Click(); });
  C("cmdAuthorise").OnClick([this] { cmdAuthorise_Click(); });
  C("cmdDecline").OnClick([this] { cmdDecline_Click(); });
  C("cmdAllowPinBypass").OnClick([this] { PinBypassAnswered(true); });
  C("cmdDisallowPinBypass").OnClick([this] { PinBypassAnswered(false); });
}

// ---- keyed card details ----

void frmTransaction::UpdateContinueTransInfo() {
  // Enables Continue only when every enabled keyed box passes its rule. The rule set depends on
  // the bCardEnquiry setting.
  const bool enquiry = CreditCardCommon::Settings().bCardEnquiry;
  const QVClientCardEnquiry* e = oCardEnquiry.get();
  // Both helpers give false when there is no card enquiry, so with no enquiry object the CV2,
  // postcode, address and fuel rules always pass.
  const auto required = [e](QVCARDENQUIRY_DATAFIELDS field) {
    return e != nullptr && e->DataFieldRequirement(field) == QVCARDENQUIRY_RT_REQUIRED;
  };
  const auto fuel_required = [e](QVCARDENQUIRY_PETROLDATAFIELDS field) {
    return e != nullptr && e->PetrolDataFieldRequirement(field) == QVCARDENQUIRY_RT_REQUIRED;
  };
  using Rule = bool (*)(const std::string&);
  struct Check {
    const char* box;
    std::function<bool(const std::string&)> with_enquiry;
    Rule without_enquiry;
  };
  const auto any = [](const std::string&) { return true; };
  // Without card enquiry, expiry and start dates may be empty or four characters, the issue number
  // up to two characters, and the other boxes anything. With card enquiry, both dates need exactly
  // four characters and the issue number needs some text.
  const Check checks[] = {
      {"txtExpDate", [](const std::string& t) { return t.size() == 4; },
       [](const std::string& t) { return t.empty() || t.size() == 4; }},
      {"txtStartDate", [](const std::string& t) { return t.size() == 4; },
       [](const std::string& t) { return t.empty() || t.size() == 4; }},
      {"txtIssue", [](const std::string& t) { return !t.empty(); },
       [](const std::string& t) { return t.size() <= 2; }},
      {"txtCV2",
       [&](const std::string& t) {
         // Example: if CV2NumberLength is 3, " 123 " passes after trimming, while "12" and "12a"
         // fail.
         if (!required(QVCARDENQUIRY_DF_CV2)) return true;
         return Numeric(t) && static_cast<int64_t>(TrimSpaces(t).size()) == e->CV2NumberLength();
       },
       any},
      {"txtPostCode",
       [&](const std::string& t) { return !required(QVCARDENQUIRY_DF_POSTCODE) || !t.empty(); },
       any},
      {"txtAddress",
       [&](const std::string& t) {
         return !required(QVCARDENQUIRY_DF_ADDRESSNUMBER) || Numeric(t);
       },
       any},
      {"txtMileage",
       [&](const std::string& t) {
         // Mileage must be a number above 1: "1" fails and "2" passes. This is also the value
         // cmdContinueTransInfo_Click stores for an empty box.
         return !fuel_required(QVCARDENQUIRY_PDF_ODOMETERREADING) ||
                (Numeric(t) && SafeCLng(TrimSpaces(t)) > 1);
       },
       any},
      {"txtReg",
       [&](const std::string& t) {
         const std::string_view r = TrimSpaces(t);
         // "0" is rejected because it is the value stored for an empty registration on Continue.
         return !fuel_required(QVCARDENQUIRY_PDF_REGNUMBER) || (!r.empty() && r != "0");
       },
       any},
      {"txtSuppId",
       [&](const std::string& t) {
         return !fuel_required(QVCARDENQUIRY_PDF_SUPPLEMENTARYID) || !TrimSpaces(t).empty();
       },
       any},
  };
  bool complete = true;
  for (const Check& c : checks) {
    // The loop stops at the first failing box.
    if (!complete) break;
    const Control& box = C(c.box);
    // Disabled boxes are skipped, so fields that are turned off never hold back Continue.
    if (!box.Enabled()) continue;
    complete = enquiry ? c.with_enquiry(box.Text()) : c.without_enquiry(box.Text());
  }
  C("cmdContinueTransInfo").SetEnabled(complete);
}

void frmTransaction::cmdContinueTransInfo_Click() {
  bool close = false;
  // Unload is deferred through close until RunGuarded has returned.
  RunGuarded(bTransInfoBusy_, [&] {
    QVClientTransInfo& t = *oTransInfo;
    // The dates become YYMM; a partly typed date becomes empty.
    t.strExpiryDate = YearMonth(C("txtExpDate").Text());
    t.strStartDate = YearMonth(C("txtStartDate").Text());
    t.strIssueNo = C("txtIssue").Text();
    // CV2 and its provided status are written only when typed; otherwise the record keeps what it
    // already held.
    if (!C("txtCV2").Text().empty()) {
      t.strCVV = C("txtCV2").Text();
      t.lCV2Status = QVTRANSINFO_CV2STATUS_PROVIDED;
    }
    t.strAddressDigits = C("txtAddress").Text();
    std::string post_code = C("txtPostCode").Text();
    // All spaces are removed, so "AB1 2CD" is stored as "AB12CD".
    std::erase(post_code, ' ');
    t.strPostalCode = post_code;
    t.strUserRef1 = C("txtRefText").Text();
    const QVClientCardEnquiry& e = *oCardEnquiry;
    if (e.lCardClass() == QVCARDENQUIRY_CC_PETROL) {
      const auto asked = [&e](QVCARDENQUIRY_PETROLDATAFIELDS field) {
        // Any requirement other than not-required counts, so optional fuel fields are stored as
        // well as required ones.
        return e.PetrolDataFieldRequirement(field) != QVCARDENQUIRY_RT_NOTREQUIRED;
      };
      if (asked(QVCARDENQUIRY_PDF_REGNUMBER)) {
        const std::string& reg = C("txtReg").Text();
        // An empty registration is stored as "0" and an empty mileage as 1.
        t.strRegistrationNo = reg.empty() ? "0" : reg;
      }
      if (asked(QVCARDENQUIRY_PDF_ODOMETERREADING)) {
        const std::string& mileage = C("txtMileage").Text();
        t.lOdometerReading = mileage.empty() ? 1 : SafeCLng(mileage);
      }
      if (asked(QVCARDENQUIRY_PDF_PRODUCTRESTRICTION))
        t.strProductRestriction = TrimSpaces(C("txtProductRestrict").Text());
      if (asked(QVCARDENQUIRY_PDF_SUPPLEMENTARYID))
        t.strSupplementaryId = TrimSpaces(C("txtSuppId").Text());
    }
    // The next state is applied only if authorisation left the window open.
    const int32_t next = AuthoriseCardTransaction();
    if (Closed()) return;
    lState_ = next;
    close = ApplyAutoAccept();
    if (Closed()) return;
    // On restart, Cancel is re-enabled and the window closes.
    if (!close && lState_ == STATE_RESTART) {
      C("cmdCancel").SetEnabled(true);
      close = true;
    }
  });
  if (close && !Closed()) Unload();
}

// ---- authorisation ----

std::string frmTransaction::UserReference3() const {
  // Example: store "12", till "3" and receipt "456" give "12:3:456:v" followed by the platform
  // version parts.
  const TTillInformation& till = CreditCardCommon::State().oTillInfo;
  return platform::FormatText(kUserRef3Format, till.strStoreNumber, till.strTillNumber,
                              till.strReceiptNumber, platform::kVersionMajor,
                              platform::kVersionMinor, platform::kVersionRevision);
}

// Cancel is disabled for the request. Every early exit, exception or failed client call returns
// STATE_ERROR.
int32_t frmTransaction::AuthoriseCardTransaction() {
  AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  int32_t result = STATE_ERROR;
  try {
    C("cmdCancel").SetEnabled(false);
    QVClientTransInfo& t = *oTransInfo;
    if (t.lCardClass == QVTRANSINFO_CC_PETROL) {
      const int32_t checked = CheckFuelProducts(SafeCLng(t.strSaleAmount), t.strProductRestriction);
      if (Closed()) return result;
      // A non-zero result from either the fuel product check or building the product receipt lines
      // stops authorisation with a fatal error.
      if (checked != 0 || CreditCardCommon::ProductInfo().BuildReceiptLines() != 0) {
        bFatalError_ = true;
        return STATE_ERROR;
      }
    }
    // Conversion is offered only when lDccType is 1, for a credit/debit card that was not tapped,
    // and never for SWC or final-sale records.
    if (s.lDccType == 1 && t.lTransactionType != QVTRANSINFO_TT_SWC &&
        t.lTransactionType != QVTRANSINFO_TT_FINALSALE &&
        t.lCardClass == QVTRANSINFO_CC_CREDITDEBIT && t.lDataEntry != QVTRANSINFO_DE_TAPPED) {
      OfferCurrencyConversion();
      if (Closed()) return result;
    }
    // The state before processing is kept because AuthorisationOutcome uses it to decide whether a
    // failure is fatal.
    const int32_t previous = lState_;
    lState_ = STATE_PROCESSING_REQUEST;
    DisplayState();
    // Reference text from the add-in state fills user reference 1 only when the box was left
    // empty.
    if (t.strUserRef1.empty() && !state.strReferenceText.empty())
      t.strUserRef1 = state.strReferenceText;
    t.strUserRef3 = UserReference3();
    int32_t answer = TProcessQvRequest::kUnexpected;
    if (!ClientCall([&] { answer = oQvRequest->ProcessTransaction(*oTransaction, t); }))
      return result;
    result = AuthorisationOutcome(answer, previous, true, true);
  } catch (...) {
  }
  return result;
}

// Maps the client's answer to the window's next state. It also sets bFatalError_ and
// strPanelMessage_ for the failure answers.
int32_t frmTransaction::AuthorisationOutcome(int32_t result, int32_t previous, bool bConfirmDecline,
                                             bool bCardOnly) {
  switch (result) {
    case TProcessQvRequest::kOk:
      return AuthorisationAnswered(bConfirmDecline);
    case TProcessQvRequest::kFailed:
      strPanelMessage_ = oQvRequest->strErrorMessage();
      // A failure during STATE_PROCESSING is fatal. Any other failure is not, and sets
      // lContinueState_ to STATE_TRANS_INFO.
      if (previous == STATE_PROCESSING) {
        bFatalError_ = true;
      } else {
        bFatalError_ = false;
        lContinueState_ = STATE_TRANS_INFO;
      }
      return STATE_ERROR;
    case TProcessQvRequest::kLinkFailed:
      bFatalError_ = true;
      strPanelMessage_ = kConnectionClosedText;
      return STATE_ERROR;
    case TProcessQvRequest::kUnexpected:
      bFatalError_ = true;
      strPanelMessage_ = oQvRequest->strErrorMessage();
      return STATE_ERROR;
    case TProcessQvRequest::kSwipeOnTill:
      return STATE_SWIPE_CARD;
    case TProcessQvRequest::kInsertCard:
      return STATE_WAIT_CARD_READER;
    // PIN bypass and fall-forward are accepted only from a card authorisation. From the PIN-bypass
    // answer they become STATE_ERROR, with no message or fatal flag set.
    case TProcessQvRequest::kPinBypassToDecide:
      return bCardOnly ? STATE_PIN_BYPASS : STATE_ERROR;
    case TProcessQvRequest::kFallForward:
      return bCardOnly ? STATE_RESTART : STATE_ERROR;
    default:
      return STATE_ERROR;
  }
}

// The reference number and auth code are written to the tender before the response is checked, so
// referred and declined records store them too. A referral returns before anything prints.
int32_t frmTransaction::AuthorisationAnswered(bool bConfirmDecline) {
  AddinState& state = CreditCardCommon::State();
  QVClientTransInfo& t = *oTransInfo;
  state.oTender.UpdateTransRefNo(state.lTenderIndex, t.lTransRefNo);
  state.oTender.UpdateAuthCode(state.lTenderIndex, t.strAuthCode);
  if (t.lResponseCode == QVTRANSINFO_RC_REFERRED) return STATE_REFERRAL;
  const bool declined = t.lResponseCode == QVTRANSINFO_RC_DECLINED;
  // A declined response prints a second copy with different arguments.
  PrintReceiptCopy(true, false);
  if (Closed()) return STATE_ERROR;
  if (declined) {
    PrintReceiptCopy(false, false);
    if (Closed()) return STATE_ERROR;
  }
  // Decline confirmation runs only when bConfirmDecline is set; the semi-integrated path passes
  // false.
  if (declined && bConfirmDecline) {
    const AddinSettings& s = state.settings();
    int32_t confirmed = TProcessQvRequest::kUnexpected;
    const int32_t ref = t.lTransRefNo;
    if (!ClientCall([&] {
          confirmed = oQvRequest->ProcessConfirm(*oConfirmTransaction, t, s.strQuorvaneClientId,
                                                 ref, "", QVCONFIRMTRANS_CT_DECLINE);
        }))
      return STATE_ERROR;
    if (confirmed != TProcessQvRequest::kOk) {
      // The decline stands whatever the confirmation gave; the failure is
      // only written down.
      WriteWindowLog([this](TAddinLog& log) { log.LogError(oQvRequest->strErrorMessage()); });
    }
  }
  // Apart from a closed window or a failed client call, the result is always STATE_CONFIRM.
  return STATE_CONFIRM;
}

// Replaces oTransInfo with a new record built from the current tender's amounts, then sends it.
int32_t frmTransaction::AuthoriseSemiIntegrated() {
  AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  int32_t result = STATE_ERROR;
  try {
    lState_ = STATE_PROCESSING_REQUEST;
    DisplayState();
    oTransInfo = std::make_unique<QVClientTransInfo>();
    QVClientTransInfo& t = *oTransInfo;
    const int32_t index = state.lTenderIndex;
    t.strISOCode = s.strbaseCurrency;
    t.strSaleAmount = std::to_string(state.oTender.GetSaleAmount(index));
    t.strGratuity = std::to_string(state.oTender.GetGratuityAmount(index));
    t.strCashAmount = std::to_string(state.oTender.GetCashAmount(index));
    t.strUserRef3 = UserReference3();
    t.lTransactionMode = bCustomerPresent_ ? QVTRANSINFO_TM_CUSTPRESENT : QVTRANSINFO_TM_MAILORDER;
    // A sale with cash back is one record of its own type.
    if (const auto type = RecordType(state.lTransactionType))
      t.lTransactionType = *type == QVTRANSINFO_TT_SALE && SafeCLng(t.strCashAmount) > 0
                               ? QVTRANSINFO_TT_SWC
                               : *type;
    t.lForceOnline = QVTRANSINFO_FO_QVDECIDE;
    int32_t answer = TProcessQvRequest::kUnexpected;
    if (!ClientCall([&] { answer = oQvRequest->ProcessTransaction(*oTransaction, t); }))
      return result;
    switch (answer) {
      case TProcessQvRequest::kOk:
        // When lOperatingMode is not 1, the answer goes through AuthorisationAnswered without
        // decline confirmation.
        if (s.lOperatingMode != 1) {
          result = AuthorisationAnswered(false);
          break;
        }
        // When lOperatingMode is 1, an authorised, uncancelled answer sets tender state 3 with its
        // reference and code, and a cancelled one sets state 4 and bCancelled_. Other responses
        // leave the tender unchanged. All three cases finish.
        if (t.lResponseCode == QVTRANSINFO_RC_AUTHORISED && !t.bTransactionCancelled) {
          state.oTender.UpdateState(index, 3);
          state.oTender.UpdateTransRefNo(index, t.lTransRefNo);
          state.oTender.UpdateAuthCode(index, t.strAuthCode);
        } else if (t.bTransactionCancelled) {
          state.oTender.UpdateState(index, 4);
          bCancelled_ = true;
        }
        result = STATE_FINISHED;
        break;
      case TProcessQvRequest::kFailed:
      case TProcessQvRequest::kUnexpected:
        bFatalError_ = true;
        strPanelMessage_ = oQvRequest->strErrorMessage();
        break;
      case TProcessQvRequest::kLinkFailed:
        bFatalError_ = true;
        strPanelMessage_ = kConnectionClosedText;
        break;
      // Any other answer returns STATE_ERROR with no message and no fatal flag.
      default:
        break;
    }
  } catch (...) {
  }
  return result;
}

// ---- PIN bypass ----

int32_t frmTransaction::AnswerPinBypass(bool bAllow) {
  // Cancel is disabled for the request and re-enabled afterwards if the window is still open, even
  // after an exception or a failed call.
  int32_t result = STATE_ERROR;
  try {
    C("cmdCancel").SetEnabled(false);
    const int32_t previous = lState_;
    lState_ = STATE_PROCESSING_REQUEST;
    DisplayState();
    int32_t answer = TProcessQvRequest::kUnexpected;
    if (!ClientCall(
            [&] { answer = oQvRequest->ProcessPinBypass(*oTransaction, *oTransInfo, bAllow); }))
      return result;
    // Passing false for both flags means no decline confirmation, and a further PIN-bypass or
    // fall-forward answer is treated as an error.
    result = AuthorisationOutcome(answer, previous, false, false);
  } catch (...) {
  }
  if (!Closed()) C("cmdCancel").SetEnabled(true);
  return result;
}

void frmTransaction::PinBypassAnswered(bool bAllow) {
  bool close = false;
  RunGuarded(bPinBypassBusy_, [&] {
    const int32_t next = AnswerPinBypass(bAllow);
    if (!Closed()) {
      lState_ = next;
      close = ApplyAutoAccept();
    }
  });
  if (close && !Closed()) Unload();
}

// ---- referral ----

void frmTransaction::FillReferralPanel() {
  try {
    const QVClientTransInfo& t = *oTransInfo;
    C("txtVoicePhone").SetText(t.strRefTelNo);
    C("txtMerchId").SetText(t.strMerchantNo);
    C("txTVoicePan").SetText(t.strPAN);
    C("txtVoiceExpDate").SetText(MonthYearShown(t.strExpiryDate));
    C("txtVoiceStartDate").SetText(MonthYearShown(t.strStartDate));
    C("txtVoiceIssueNo").SetText(t.strIssueNo);
    // After an accepted conversion the record's amounts are in the card's
    // currency.
    const int32_t exponent = t.lDccStatus == QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER
                                 ? t.lCurrencyExponent
                                 : CreditCardCommon::Settings().lBaseCurrencyExponent;
    // The amount for the call is sale plus cash; the gratuity is left out.
    const std::optional<int32_t> amount = Sum({&t.strSaleAmount, &t.strCashAmount});
    // If the sum is out of range, the panel stops here, leaving the amount, the auth code and both
    // buttons as they were.
    if (!amount) return;
    C("txtVoiceAmount")
        .SetText(TextBoxFormat::FormatCurrencyDown(*amount, static_cast<int16_t>(exponent)));
    // Authorise stays disabled until txtAuthCode_Change sees a typed code.
    C("txtAuthCode").SetText("");
    C("cmdAuthorise").SetEnabled(false);
    C("cmdDecline").SetEnabled(true);
  } catch (...) {
  }
}

void frmTransaction::txtAuthCode_Change() {
  C("cmdAuthorise").SetEnabled(!C("txtAuthCode").Text().empty());
}

void frmTransaction::cmdAuthorise_Click() {
  bool close = false;
  RunGuarded(bReferralBusy_, [&] {
    AddinState& state = CreditCardCommon::State();
    QVClientTransInfo& t = *oTransInfo;
    // The typed code marks the record authorised. The auth source depends on whether the client is
    // connected online.
    const std::string code = C("txtAuthCode").Text();
    t.strAuthCode = code;
    t.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
    t.lAuthSource =
        oQvRequest->bConnectedOnline() ? QVTRANSINFO_AS_VOICEAUTH : QVTRANSINFO_AS_OFFLINEVOICE;
    t.strMessage = kAuthCodePrefix + code;
    state.oTender.UpdateAuthCode(state.lTenderIndex, code);
    // Here only a copy is printed and the state moves to confirm; no request is sent at this
    // point.
    PrintReceiptCopy(true, false);
    if (!Closed()) {
      lState_ = STATE_CONFIRM;
      close = ApplyAutoAccept();
    }
  });
  if (close && !Closed()) Unload();
}

void frmTransaction::cmdDecline_Click() {
  bool close = false;
  RunGuarded(bReferralBusy_, [&] {
    QVClientTransInfo& t = *oTransInfo;
    t.lResponseCode = QVTRANSINFO_RC_DECLINED;
    t.lAuthSource = QVTRANSINFO_AS_VOICEAUTH;
    t.strMessage = kVoiceDeclined;
    // Only a STATE_PRINTING result prints the two receipt copies. Any other result shows the error
    // state.
    const int32_t confirmed = ConfirmCurrentTransaction();
    if (!Closed()) {
      if (confirmed == STATE_PRINTING) {
        PrintReceiptCopy(true, false);
        if (!Closed()) PrintReceiptCopy(false, false);
        if (!Closed()) {
          // With reprinting allowed, the confirm state is shown. Otherwise the window disconnects,
          // re-enables Cancel and closes.
          if (CreditCardCommon::Settings().bRePrintReceipt) {
            lState_ = STATE_CONFIRM;
            DisplayState();
          } else {
            lState_ = STATE_DISCONNECTING;
            DisplayState();
            C("cmdCancel").SetEnabled(true);
            close = true;
          }
        }
      } else {
        lState_ = STATE_ERROR;
        DisplayState();
      }
    }
  });
  if (close && !Closed()) Unload();
}

// ---- currency conversion ----

void frmTransaction::OfferCurrencyConversion() {
  try {
    AddinState& state = CreditCardCommon::State();
    const AddinSettings& s = state.settings();
    QVClientTransInfo& t = *oTransInfo;
    auto dcc = std::make_unique<QVClientDccEnquiry>();
    dcc->strTrackData = t.strTrack2Data;
    dcc->strCardNumber = t.strPAN;
    // Any other entry method leaves the enquiry's entry field at its default.
    switch (t.lDataEntry) {
      case QVTRANSINFO_DE_KEYED:
        dcc->lDataEntry = QVDCCENQUIRY_DE_KEYED;
        break;
      case QVTRANSINFO_DE_SWIPED:
        dcc->lDataEntry = QVDCCENQUIRY_DE_SWIPED;
        break;
      case QVTRANSINFO_DE_DIPPED:
        dcc->lDataEntry = QVDCCENQUIRY_DE_DIPPED;
        break;
      default:
        break;
    }
    dcc->strDccCurrencyCode = s.strbaseCurrency;
    const std::optional<int32_t> base = BaseAmount(t);
    // If the base amount is out of range, the offer is skipped and the record's conversion status
    // is not set.
    if (!base) return;
    dcc->strDccAmount = std::to_string(*base);
    switch (t.lTransactionType) {
      case QVTRANSINFO_TT_SALE:
      case QVTRANSINFO_TT_SWC:
      case QVTRANSINFO_TT_PREAUTHSALE:
      case QVTRANSINFO_TT_REFUND:
        // Only these four types pass their value through the cast; any other type leaves the
        // enquiry's default.
        dcc->lTransactionType = static_cast<QVDCCENQUIRY_TRANSTYPES>(t.lTransactionType);
        break;
      default:
        break;
    }
    dcc->strEmvApplCurrencyCode = "";
    int32_t answered = TProcessQvRequest::kUnexpected;
    if (!ClientCall([&] { answered = oQvRequest->ProcessDccEnquiry(*dcc); })) return;
    // A failed enquiry, or a card not allowed conversion, returns without setting any conversion
    // status.
    if (answered != TProcessQvRequest::kOk || !dcc->bDccAllowed()) return;
    // The record's amounts are not changed after the overflow check above, so this value is
    // present.
    const std::string base_amount = std::to_string(*BaseAmount(t));
    state.strDccSchemeName = oCardEnquiry->strSchemeName();
    state.strDccExchangeRate = dcc->strExchangeRate();
    state.strDccForeignAmount = dcc->strAmount();
    state.strDccBaseAmount = base_amount;
    state.strDccForeignCurrencyCode = dcc->strCurrencyCode();
    state.strDccBaseCurrencyCode = s.strbaseCurrency;
    state.strDccForeignCurrencyName = dcc->strCurrencyName();
    state.strDccBaseCurrencyName = s.strBaseCurrencyName;
    state.lDccForeignCurrencyExponent = dcc->lCurrencyExponent();
    state.strDccNarrative = dcc->strDccNarrative();
    // The flag is reset before the dialog so only an acceptance in the dialog can set it.
    state.bDccAccepted = false;
    platform::forms::ShowModal(CreditCardCommon::DccDialog());
    if (Closed()) return;
    if (!state.bDccAccepted) {
      t.lDccStatus = QVTRANSINFO_DCC_REJECTEDBYCUSTOMER;
      return;
    }
    t.lDccStatus = QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER;
    // The original currency code moves to strDccCurrCode, and the card's currency becomes the
    // record's ISO code.
    t.strDccCurrCode = t.strISOCode;
    t.strISOCode = dcc->strCurrencyCode();
    t.lCurrencyExponent = dcc->lCurrencyExponent();
    t.strExchangeRate = dcc->strExchangeRate();
    // Example: sale 1000, cash 500 and gratuity 100 give a base of 1600 in strDccAmount. The sale
    // becomes the converted amount, and cash and gratuity become "0" below.
    t.strDccAmount = base_amount;
    t.strSaleAmount = dcc->strAmount();
    t.strDccTrailor = dcc->strReceiptDisclaimer();
    // The converted sale already holds the cash and the gratuity, and
    // strDccAmount their base total: sent again they would count twice. The
    // record names the exponent of its base amount.
    t.strCashAmount = "0";
    t.strGratuity = "0";
    t.lDccCurrencyExponent = s.lBaseCurrencyExponent;
  } catch (...) {
  }
}

}  // namespace ccaddin
