// The transaction window's end of a transaction: the confirmation with the
// payment client, the confirm panel's buttons, the customer-present
// question, the cashback offer, the error panel's buttons, the receipt
// copies and their re-print, and the till activation panel.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/core/receipt_question.h"
#include "addin/core/tender.h"
#include "addin/receipts/receipt.h"
#include "addin/receipts/receipt_store.h"
#include "addin/settings/text_operations.h"
#include "addin/window/cashback_amount.h"
#include "addin/window/transaction_form.h"
#include "common/mervasco_string.h"
#include "common/text_box_format.h"
#include "platform/clock.h"
#include "platform/forms/dialog_service.h"

namespace ccaddin {

using platform::forms::Control;
using namespace qvclient;

namespace {

// Title and captions of the printer-error question; Retry is the answer that prints again.
constexpr const char* kPrinterErrorTitle = "PRINTER ERROR";
constexpr const char* kRetryCaption = "Retry";
constexpr const char* kContinueCaption = "Continue";
constexpr const char* kCashbackTooLarge = "CASHBACK AMOUNT TOO LARGE";
constexpr const char* kActivationFailed = "TILL ACTIVATION FAILED";
// cmdActivate is enabled only once the box holds at least this many characters.
constexpr size_t kActivationCodeLength = 10;

// The receipt kinds of AskCustomerReceiptRequired.
constexpr int32_t kMerchantAuthorised = 0;
// The kinds run from 0 to 5; PrintReceiptCopy stores kinds 0 to 4 as kind + 1.
constexpr int32_t kMerchantDeclined = 1;
constexpr int32_t kMerchantCancelled = 2;
constexpr int32_t kCustomerAuthorised = 3;
constexpr int32_t kCustomerDeclined = 4;
constexpr int32_t kCustomerCancelled = 5;

bool Authorised(const QVClientTransInfo& t) {
  return t.lResponseCode == QVTRANSINFO_RC_AUTHORISED;
}

// Online and offline PIN both count as verified.
bool PinVerified(const QVClientTransInfo& t) {
  return t.lCustomerVerification == QVTRANSINFO_CV_ONLINEPIN ||
         t.lCustomerVerification == QVTRANSINFO_CV_OFFLINEPIN;
}

// A tap with no verification is a separate case, controlled by its own setting.
bool TappedUnverified(const QVClientTransInfo& t) {
  return t.lCustomerVerification == QVTRANSINFO_CV_NONE && t.lDataEntry == QVTRANSINFO_DE_TAPPED;
}

// Whether the settings confirm this record without the cashier.
bool AutoAcceptCase(const AddinSettings& s, const QVClientTransInfo& t) {
  // Either setting alone is enough; each applies only to its own kind of record.
  return (s.bAutoAcceptOnPinVerification && PinVerified(t)) ||
         (s.bAutoAcceptTappedNoVerification && TappedUnverified(t));
}

// The receipt kind of a copy of `t`.
int32_t ReceiptKind(bool merchant, const QVClientTransInfo& t) {
  // A cancelled record is still authorised here, so the cancelled check is nested under
  // Authorised.
  if (Authorised(t))
    return t.bTransactionCancelled ? (merchant ? kMerchantCancelled : kCustomerCancelled)
                                   : (merchant ? kMerchantAuthorised : kCustomerAuthorised);
  if (t.lResponseCode == QVTRANSINFO_RC_DECLINED)
    return merchant ? kMerchantDeclined : kCustomerDeclined;
  // Any other response code gives kMerchantAuthorised, whichever copy was asked for.
  return kMerchantAuthorised;
}

// The local date and the time as HHMM now.
void LocalDateAndTime(std::chrono::year_month_day& date, std::string& time) {
  // The time comes from the platform clock rather than straight from the system, so it follows
  // whatever clock the platform provides.
  const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted into calendar values.
  date = std::chrono::year(local.tm_year + 1900) /
         std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)) /
         std::chrono::day(static_cast<unsigned>(local.tm_mday));
  char text[8];
  // strftime returns the number of characters written (4 for HHMM) or 0 if they do not fit, and
  // assign keeps only those characters.
  time.assign(text, std::strftime(text, sizeof text, "%H%M", &local));
}

// A receipt in the base currency, dated `date` and `time`, with what it
// reads of the shared state.
void PrepareReceipt(TReceipt& r, const std::chrono::year_month_day& date, const std::string& time) {
  const AddinState& state = CreditCardCommon::State();
  // The exponent is always the base currency's, whatever currency the record was taken in.
  r.lCurrencyExponent = state.settings().lBaseCurrencyExponent;
  r.dtDate = date;
  r.strTime = time;
  r.oCustomerReceiptStartText = CreditCardCommon::CustomerReceiptStartText();
  r.oCustomerReceiptEndText = CreditCardCommon::CustomerReceiptEndText();
  // The receipt takes copies of the shared session and product values, so later changes to the
  // state do not alter a receipt already prepared.
  r.oRmsSession = state.oRmsSession;
  r.oProductInfo = state.oProductInfo;
  r.bRegNoRequired = state.bRegNoRequired;
  r.bMileageRequired = state.bMileageRequired;
  r.bSuppIdRequired = state.bSuppIdRequired;
}

// The receipt's file, in the receipt folder.
std::string ReceiptFile(const TReceipt& r) {
  // The folder gets a trailing backslash before the file name is added.
  return CreditCardCommon::AddTrailingBackslash(
             CreditCardCommon::Settings().strReceiptFileLocation) +
         r.strLongReceiptFileName();
}

void DeleteUnlessSaved(TReceipt& r) {
  // With bSaveReceipts off, the file is removed once the copy is done.
  if (!CreditCardCommon::Settings().bSaveReceipts) r.DeleteReceipt(ReceiptFile(r));
}

}  // namespace

void frmTransaction::BindConfirmHandlers() {
  // Yes and No both go to CustomerPresentAnswered, which differs only in the flag passed.
  C("cmdConfirmAuth").OnClick([this] { cmdConfirmAuth_Click(); });
  C("cmdConfirmCancel").OnClick([this] { cmdConfirmCancel_Click(); });
  C("cmdComplete").OnClick([this] { cmdComplete_Click(); });
  C("cmdCPYes").OnClick([this] { CustomerPresentAnswered(true); });
  C("cmdCPNo").OnClick([this] { CustomerPresentAnswered(false); });
  C("cmdContinueCashback").OnClick([this] { cmdContinueCashback_Click(); });
  C("cmdContinueTxn").OnClick([this] { cmdContinueTxn_Click(); });
  C("cmdRestartTxn").OnClick([this] { cmdRestartTxn_Click(); });
  C("cmdReprint").OnClick([this] { cmdReprint_Click(); });
  C("txtActivate").OnChange([this] { txtActivate_Change(); });
  C("txtActivate").OnKeyPress([this](int16_t key) { return txtActivate_KeyPress(key); });
  C("cmdActivate").OnClick([this] { cmdActivate_Click(); });
}

void frmTransaction::CloseWindow() {
  // cmdCancel is enabled before Unload, whatever earlier steps had disabled it.
  C("cmdCancel").SetEnabled(true);
  Unload();
}

// ---- confirmation ----

int32_t frmTransaction::ConfirmCurrentTransaction() {
  // Returns STATE_PRINTING when the confirmation succeeds or is left to the split-tender dialog,
  // and STATE_ERROR otherwise.
  AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  int32_t result = STATE_ERROR;
  Control& cancel = C("cmdCancel");
  // The button's previous state is kept, so it can be restored after the call instead of simply
  // being enabled.
  const bool cancel_enabled = cancel.Enabled();
  cancel.SetEnabled(false);
  try {
    QVClientTransInfo& t = *oTransInfo;
    int32_t tender_state = kTenderAuthorised;
    QVCONFIRMTRANS_CONFIRMTYPE type = QVCONFIRMTRANS_CT_AUTHORISE;
    std::string code = t.strAuthCode;
    // A cancelled record confirms as a cancel with no code. A record that is not authorised
    // confirms as a decline, and it drops its code only when the response is a plain decline, so
    // any other response keeps strAuthCode.
    if (t.bTransactionCancelled) {
      tender_state = kTenderCancelled;
      type = QVCONFRIMTRANS_CT_CANCEL;
      code.clear();
    } else if (!Authorised(t)) {
      tender_state = kTenderDeclined;
      type = QVCONFIRMTRANS_CT_DECLINE;
      if (t.lResponseCode == QVTRANSINFO_RC_DECLINED) code.clear();
    }
    // The tender is updated before the client call, so it carries the outcome even when the
    // confirmation then fails.
    state.oTender.UpdateState(state.lTenderIndex, tender_state);
    if (state.bSplitTenderRequested && type == QVCONFIRMTRANS_CT_AUTHORISE) {
      // The split-tender dialog confirms the authorised tenders together.
      result = STATE_PRINTING;
    } else {
      int32_t confirmed = TProcessQvRequest::kUnexpected;
      // If ClientCall reports false, result stays STATE_ERROR with no message set here.
      if (ClientCall([&] {
            confirmed = oQvRequest->ProcessConfirm(*oConfirmTransaction, t, s.strQuorvaneClientId,
                                                   t.lTransRefNo, code, type);
          })) {
        // kUnexpected is fatal and keeps the client's error text for the panel; any other reply
        // counts as confirmed.
        if (confirmed == TProcessQvRequest::kUnexpected) {
          strPanelMessage_ = oQvRequest->strErrorMessage();
          bFatalError_ = true;
        } else {
          result = STATE_PRINTING;
        }
      }
    }
  } catch (...) {
    // Any exception during the confirmation ends in STATE_ERROR.
    result = STATE_ERROR;
  }
  // The call can end with the window closed, so the button is only restored while the window is
  // still open.
  if (!Closed()) cancel.SetEnabled(cancel_enabled);
  return result;
}

void frmTransaction::FinishConfirmed() {
  // With re-printing on, the window stays on the confirm panel, where cmdReprint is; otherwise it
  // disconnects and closes.
  if (CreditCardCommon::Settings().bRePrintReceipt) {
    lState_ = STATE_CONFIRM;
    DisplayState();
    return;
  }
  lState_ = STATE_DISCONNECTING;
  DisplayState();
  CloseWindow();
}

void frmTransaction::cmdConfirmAuth_Click() {
  // Both confirm buttons pass the same flag, bConfirmBusy_, to RunGuarded.
  RunGuarded(bConfirmBusy_, [&] {
    const int32_t confirmed = ConfirmCurrentTransaction();
    if (!Closed()) {
      if (confirmed == STATE_ERROR) {
        lState_ = STATE_ERROR;
        DisplayState();
      } else {
        bAccepted_ = true;
        lState_ = STATE_PRINTING;
        // Accepting prints only the customer copy, and it finishes only if printing left the
        // window open.
        PrintReceiptCopy(false, false);
        if (!Closed()) FinishConfirmed();
      }
    }
  });
}

void frmTransaction::cmdConfirmCancel_Click() {
  RunGuarded(bConfirmBusy_, [&] {
    lState_ = STATE_PROCESSING;
    DisplayState();
    // The record is marked cancelled before confirming, which makes ConfirmCurrentTransaction send
    // a cancel.
    oTransInfo->bTransactionCancelled = true;
    const int32_t confirmed = ConfirmCurrentTransaction();
    if (!Closed()) {
      if (confirmed == STATE_ERROR) {
        lState_ = STATE_ERROR;
        DisplayState();
      } else {
        lState_ = STATE_PRINTING;
        // A cancel prints the merchant copy, then the customer copy; each step is skipped once the
        // window has closed.
        PrintReceiptCopy(true, false);
        if (!Closed()) PrintReceiptCopy(false, false);
        if (!Closed()) FinishConfirmed();
      }
    }
  });
}

void frmTransaction::cmdComplete_Click() {
  CloseWindow();
}

// ---- customer present, cashback, error panel ----

void frmTransaction::CustomerPresentAnswered(bool bPresent) {
  // A non-zero operating mode goes to the semi-integrated authorisation. Otherwise, with E2EE on,
  // the card enquiry runs. Otherwise the key-card panel is shown.
  const AddinSettings& s = CreditCardCommon::Settings();
  bCustomerPresent_ = bPresent;
  try {
    if (s.lOperatingMode != 0) {
      const int32_t next = AuthoriseSemiIntegrated();
      // The window may close during the call, and then nothing more is shown.
      if (Closed()) return;
      lState_ = next;
      DisplayState();
    } else if (s.bE2EEEnabled) {
      lState_ = STATE_PROCESSING;
      DisplayState();
      lEntryMode_ = 3;
      const int32_t next = RunCardEnquiry();
      if (Closed()) return;
      lState_ = next;
      DisplayState();
    } else {
      lState_ = STATE_KEY_CARD;
      DisplayState();
    }
    // STATE_FINISHED from either path closes the window here.
    if (lState_ == STATE_FINISHED) CloseWindow();
  } catch (...) {
  }
}

void frmTransaction::cmdContinueCashback_Click() {
  RunGuarded(bCashbackBusy_, [&] {
    AddinState& state = CreditCardCommon::State();
    const AddinSettings& s = state.settings();
    QVClientTransInfo& t = *oTransInfo;
    const std::string text = C("txtCashAmount").Text();
    const int32_t entry = s.lCashbackEntryType;
    // nullopt means the amount could not be taken, and the panel shows that it is too large.
    const std::optional<int32_t> cash = CashbackMinorUnits(text, entry, s.lBaseCurrencyExponent);
    if (!cash) {
      // Nothing is sent: the cashier corrects the amount.
      C("txtStatus").SetText(kCashbackTooLarge);
      RepaintWindow();
      return;
    }
    // A zero or negative amount turns the sale back into a plain sale with an empty cash amount.
    if (*cash <= 0) {
      t.lTransactionType = QVTRANSINFO_TT_SALE;
      t.strCashAmount.clear();
    } else {
      t.lTransactionType = QVTRANSINFO_TT_SWC;
      t.strCashAmount = std::to_string(*cash);
      // With entry type 1, the receipts show the text as typed; otherwise they show the minor
      // units formatted at the base exponent.
      const std::string shown = entry == 1
                                    ? text
                                    : common::TextBoxFormat::FormatCurrencyDown(
                                          *cash, static_cast<int16_t>(s.lBaseCurrencyExponent));
      CreditCardCommon::CustomerReceiptStartText()->SetCashback(shown);
      CreditCardCommon::CustomerReceiptEndText()->SetCashback(shown);
    }
    const auto needed = [this](QVCARDENQUIRY_DATAFIELDS field) {
      return oCardEnquiry->DataFieldRequirement(field) != QVCARDENQUIRY_RT_NOTREQUIRED;
    };
    // Only these four fields decide whether the keyed-details panel is needed at all.
    const bool expiry = needed(QVCARDENQUIRY_DF_EXIPRYDATE);
    const bool issue = needed(QVCARDENQUIRY_DF_ISSUENO);
    const bool start = needed(QVCARDENQUIRY_DF_STARTDATE);
    const bool cv2 = needed(QVCARDENQUIRY_DF_CV2);
    if (!expiry && !issue && !start && !cv2) {
      const int32_t next = AuthoriseCardTransaction();
      if (Closed()) {
        return;
      }
      lState_ = next;
      // ApplyAutoAccept may close the window itself; when the window is still open, a restart
      // state also closes it.
      bool close = ApplyAutoAccept();
      if (!Closed()) {
        if (lState_ == STATE_RESTART) close = true;
        if (close) {
          CloseWindow();
          return;
        }
      }
    } else {
      using platform::forms::SetControlEnabled;
      // Address, post code and reference boxes are enabled only for a sale, and the fuel-card
      // boxes are always disabled here.
      const bool sale = state.lTransactionType == MRV_TT_SALE;
      SetControlEnabled(expiry, C("txtExpDate"));
      SetControlEnabled(start, C("txtStartDate"));
      SetControlEnabled(issue, C("txtIssue"));
      SetControlEnabled(cv2, C("txtCV2"));
      SetControlEnabled(sale && needed(QVCARDENQUIRY_DF_ADDRESSNUMBER), C("txtAddress"));
      SetControlEnabled(sale && needed(QVCARDENQUIRY_DF_POSTCODE), C("txtPostCode"));
      SetControlEnabled(sale && needed(QVCARDENQUIRY_DF_REFERENCETEXT1), C("txtRefText"));
      for (const char* name : {"txtReg", "txtMileage", "txtProductRestrict", "txtSuppId"})
        SetControlEnabled(false, C(name));
      lState_ = STATE_TRANS_INFO;
      DisplayState();
    }
  });
}

void frmTransaction::cmdContinueTxn_Click() {
  RunGuarded(bContinueBusy_, [&] {
    // lContinueState_ holds the state the error panel returns to.
    lState_ = lContinueState_;
    DisplayState();
  });
}

void frmTransaction::cmdRestartTxn_Click() {
  RunGuarded(bRestartBusy_, [&] {
    LogoutAndDisconnect();
    if (!Closed()) {
      // The continue state is cleared, and the start timer's handler is called directly to
      // reconnect at once.
      lContinueState_ = 0;
      lState_ = STATE_CONNECTING;
      tmrStart_Timer();
    }
  });
}

// ---- receipts ----

void frmTransaction::BeginReceiptPair(bool bMerchantCopy) {
  const QVClientTransInfo& t = *oTransInfo;
  // A copy belongs to the current pair when the record generation and the reference number match
  // and its kind has not printed yet. Merchant then customer for one record share a date, a time
  // and a stem, while a second merchant copy starts a new pair.
  const bool same_record = lPairRecord_ == lRecordGeneration_ && lPairRefNo_ == t.lTransRefNo;
  const bool kind_taken = bMerchantCopy ? bPairHasMerchant_ : bPairHasCustomer_;
  // A new pair takes the current time and clears the stem, so its first copy is named afresh.
  if (!same_record || kind_taken) {
    LocalDateAndTime(dtPrintDate_, strPrintTime_);
    strReceiptFileStem_.clear();
    bPairHasMerchant_ = bPairHasCustomer_ = false;
    lPairRecord_ = lRecordGeneration_;
    lPairRefNo_ = t.lTransRefNo;
  }
  (bMerchantCopy ? bPairHasMerchant_ : bPairHasCustomer_) = true;
}

void frmTransaction::WriteAndPrint(TReceipt& oReceipt, bool bMerchantCopy, bool bDuplicate,
                                   const std::string& strStem, bool bPrintHostTexts,
                                   bool bForceCut) {
  const AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  const QVClientTransInfo& t = *oTransInfo;
  std::string stem = strStem;
  // The loop ends when printing succeeds or the cashier chooses Continue; the copy is then left
  // unprinted.
  for (;;) {
    (void)oReceipt.WriteReceiptFile(t, state.oTillInfo, s.strReceiptFileLocation, bMerchantCopy,
                                    bDuplicate, stem, false);
    // After the first write, the stem is the written file's short name, so a retry rewrites the
    // same file.
    stem = oReceipt.strShortReceiptFileName();
    const std::string file = ReceiptFile(oReceipt);
    // The full card number is passed only for the merchant copy, and only when card numbers are
    // not obscured.
    const std::string pan = bMerchantCopy && !s.bObscureCardNumber ? t.strPAN : std::string();
    const int32_t printed =
        oReceipt.PrintReceipt(OPOSPOSPrinter, bMerchantCopy, file, pan, bPrintHostTexts, bForceCut,
                              state.bCustomerReceiptDisabled);
    if (printed == 0) return;
    WriteWindowLog([&oReceipt](TAddinLog& log) { log.LogError(oReceipt.strErrorMessage()); });
    // Retry writes and prints the same copy again under the same name.
    if (!platform::forms::AskQuestion(kPrinterErrorTitle, oReceipt.strErrorMessage(), kRetryCaption,
                                      kContinueCaption))
      return;
  }
}

void frmTransaction::PrintReceiptCopy(bool bMerchantCopy, bool bDuplicate) {
  AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  Control& cancel = C("cmdCancel");
  const bool cancel_enabled = cancel.Enabled();
  cancel.SetEnabled(false);
  lState_ = STATE_PRINTING;
  DisplayState();
  try {
    const QVClientTransInfo& t = *oTransInfo;
    bool merchant = bMerchantCopy;
    // When the auto-accept case holds and its setting asks for the customer copy first, the
    // requested copy is swapped.
    if (s.bCustomerReceiptFirstIfPinVerified && AutoAcceptCase(s, t)) merchant = !merchant;
    bMerchantReceiptFirst_ = merchant;
    const int32_t kind = ReceiptKind(merchant, t);
    const bool printed = CreditCardCommon::AskCustomerReceiptRequired(kind, t, true);
    if (Closed()) return;
    BeginReceiptPair(merchant);
    TReceipt receipt;
    PrepareReceipt(receipt, dtPrintDate_, strPrintTime_);
    // A duplicate uses the record's own time when the date has 8 characters (year, month, day) and
    // the time has 6, keeping its first four, so "143059" gives "1430".
    if (bDuplicate && t.strTransactionTime.size() == 6 && t.strTransactionDate.size() == 8) {
      using common::MervascoString::SafeCInt;
      const std::string_view date = t.strTransactionDate;
      receipt.dtDate = std::chrono::year(SafeCInt(date.substr(0, 4))) /
                       std::chrono::month(static_cast<unsigned>(SafeCInt(date.substr(4, 2)))) /
                       std::chrono::day(static_cast<unsigned>(SafeCInt(date.substr(6, 2))));
      receipt.strTime = t.strTransactionTime.substr(0, 4);
    }
    if (printed) {
      // Host texts go only on the customer copy of an authorised record that was not cancelled.
      const bool host_texts = !merchant && Authorised(t) && !t.bTransactionCancelled;
      WriteAndPrint(receipt, merchant, bDuplicate, strReceiptFileStem_, host_texts, false);
      // The next copy of the same pair is written under this stem; BeginReceiptPair clears it when
      // a new pair starts.
      strReceiptFileStem_ = receipt.strShortReceiptFileName();
      if (!merchant) state.strCustomerReceiptText = receipt.strReceipt();
      DeleteUnlessSaved(receipt);
    } else {
      (void)receipt.WriteReceiptFile(t, state.oTillInfo, s.strReceiptFileLocation, merchant,
                                     bDuplicate, strReceiptFileStem_, true);
      // An unprinted copy is written to file and stored, flagged for a signature when it is an
      // authorised merchant copy verified by signature, or by nothing on a card that was not
      // tapped.
      const int32_t cv = t.lCustomerVerification;
      const bool signature =
          kind == kMerchantAuthorised &&
          (cv == QVTRANSINFO_CV_SIGNATURE || cv == QVTRANSINFO_CV_PINANDSIGNATURE ||
           (cv == QVTRANSINFO_CV_NONE && t.lDataEntry != QVTRANSINFO_DE_TAPPED));
      // Kinds 0 to 4 become kind + 1, so the customer-authorised kind 3 becomes 4; the
      // customer-cancelled kind 5 takes RECEIPTTYPE_CUSTOMERCANCELLED.
      const int32_t type = kind >= 0 && kind <= 4 ? kind + 1 : RECEIPTTYPE_CUSTOMERCANCELLED;
      CreditCardCommon::AddStoredReceipt(type, receipt.strReceipt(), t.strPAN, signature);
      if (!merchant) state.strCustomerReceiptText = receipt.strReceipt();
    }
  } catch (...) {
  }
  // Any exception while printing is swallowed, and the button is restored only while the window is
  // open.
  if (!Closed()) cancel.SetEnabled(cancel_enabled);
}

void frmTransaction::cmdReprint_Click() {
  const AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  // Without the re-print setting, the button does nothing.
  if (!s.bRePrintReceipt) return;
  lState_ = STATE_PRINTING;
  DisplayState();
  try {
    const QVClientTransInfo& t = *oTransInfo;
    TReceipt receipt;
    PrepareReceipt(receipt, dtPrintDate_, strPrintTime_);
    const bool authorised = Authorised(t);
    const bool cancelled = t.bTransactionCancelled;
    const bool declined = t.lResponseCode == QVTRANSINFO_RC_DECLINED;
    const auto reprint = [&](bool merchant, bool host_texts) {
      // Re-prints are duplicates with no stem, so they get a new name, and they always force a
      // cut.
      WriteAndPrint(receipt, merchant, true, "", host_texts, true);
      DeleteUnlessSaved(receipt);
    };
    using CreditCardCommon::AskCustomerReceiptRequired;
    // For a record that is not a plain authorisation, or that falls in the auto-accept case, each
    // copy is re-printed only if its question is answered yes; otherwise the copy printed first is
    // re-printed, with host texts when it was the customer's.
    if (!(authorised && !cancelled) || AutoAcceptCase(s, t)) {
      // Only the kinds that fit the record are asked about, so the
      // customer hears the question once at most.
      const auto allowed = [&](int32_t declined_kind, int32_t cancelled_kind,
                               int32_t authorised_kind) {
        return (declined && AskCustomerReceiptRequired(declined_kind, t, true)) ||
               (authorised && cancelled && AskCustomerReceiptRequired(cancelled_kind, t, true)) ||
               (authorised && AskCustomerReceiptRequired(authorised_kind, t, true));
      };
      if (allowed(kMerchantDeclined, kMerchantCancelled, kMerchantAuthorised)) reprint(true, false);
      if (!Closed() && allowed(kCustomerDeclined, kCustomerCancelled, kCustomerAuthorised))
        reprint(false, authorised && !cancelled);
    } else {
      reprint(bMerchantReceiptFirst_, !bMerchantReceiptFirst_);
    }
  } catch (...) {
  }
  // After the re-print, the window returns to the confirm panel so the button stays available.
  if (Closed()) return;
  lState_ = STATE_CONFIRM;
  DisplayState();
}

// ---- till activation ----

void frmTransaction::txtActivate_Change() {
  // A 9-character code leaves cmdActivate disabled; 10 or more enables it.
  C("cmdActivate").SetEnabled(C("txtActivate").Text().size() >= kActivationCodeLength);
}

int16_t frmTransaction::txtActivate_KeyPress(int16_t key) {
  // Enter moves the focus on and returns 0, so no character is typed; other keys go through
  // NumericBox.
  if (key == common::TextBoxFormat::kEnter) {
    MoveFocusOn();
    return 0;
  }
  return common::TextBoxFormat::NumericBox(key, 0, 0, 0);
}

void frmTransaction::cmdActivate_Click() {
  const AddinSettings& s = CreditCardCommon::Settings();
  // cmdCancel is disabled for the call; when ClientCall reports false, the handler returns at once
  // and leaves it as it is.
  C("cmdCancel").SetEnabled(false);
  try {
    int32_t result = TProcessQvRequest::kUnexpected;
    {
      // The code lives only for the call.
      std::string code = C("txtActivate").Text();
      const bool open = ClientCall([&] {
        result = oQvRequest->ProcessActivationCode(*oSession, *oParms, s.strQuorvaneMerchantId,
                                                   s.strQuorvaneClientId, code);
      });
      // The characters are overwritten once the call returns, so the code no longer sits in the
      // string's storage.
      code.assign(code.size(), '\0');
      if (!open) return;
    }
    // A failed activation is fatal: the box is emptied, cmdActivate disabled and the error panel
    // shown with the client's text.
    if (result != TProcessQvRequest::kOk) {
      strPanelMessage_ = oQvRequest->strErrorMessage();
      bFatalError_ = true;
      C("txtActivate").SetText("");
      C("cmdActivate").SetEnabled(false);
      lState_ = STATE_ERROR;
      DisplayState();
      // After DisplayState, which empties the status line.
      C("txtStatus").SetText(kActivationFailed);
      RepaintWindow();
    } else {
      int32_t next = STATE_ERROR;
      // next starts as STATE_ERROR, so it stays an error unless ConnectAndLogin sets another
      // state.
      ConnectAndLogin(next);
      if (Closed()) return;
      lState_ = next;
      // If the activation panel is still current, the box keeps the code and the panel is not
      // redrawn.
      if (lState_ != STATE_ACTIVATION) {
        // The code has served: the box keeps it no longer.
        C("txtActivate").SetText("");
        DisplayState();
      }
    }
  } catch (...) {
  }
  // cmdCancel is enabled again only while the window is still open.
  if (!Closed()) C("cmdCancel").SetEnabled(true);
}

}  // namespace ccaddin
