// The window's administrative runs and its two free buttons: duplicate
// receipts of a past transaction, the void of a past transaction, the X or
// Z report (with the batch close), "Split Tender" and "KeyPad".
#include <cstdio>
#include <ctime>
#include <string>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/receipts/generate_report.h"
#include "addin/settings/text_operations.h"
#include "addin/window/keypad_form.h"
#include "addin/window/transaction_form.h"
#include "common/file_system.h"
#include "common/mervasco_string.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/format.h"
#include "platform/forms/dialog_service.h"

namespace ccaddin {

namespace {

// The pause between the card report and the fuel report, so that the two
// files get different names.
constexpr platform::Millis kFuelReportGap{2000};

struct LocalNow {
  std::string date;  // YYYYMMDD
  std::string time;  // HHMMSS
};

LocalNow Now() {
  const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char date[40];
  char time[40];
  std::snprintf(date, sizeof date, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  std::snprintf(time, sizeof time, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return {date, time};
}

// The keypad's request and where its answer goes.
struct KeypadTarget {
  bool numeric;
  int32_t max_length;
  const char* box;  // null: the value is thrown away
};

// The keyed-detail boxes by lFocusField (1 to 11).
constexpr KeypadTarget kTransInfoTargets[] = {
    {true, 8, nullptr},
    {true, 4, "txtExpDate"},
    {true, 4, "txtStartDate"},
    {true, 2, "txtIssue"},
    {true, 4, "txtCV2"},
    {true, 6, "txtAddress"},
    {false, 7, "txtPostCode"},
    {false, 12, "txtReg"},
    {true, 9, "txtMileage"},
    {false, 32, "txtRefText"},
    {true, 6, "txtProductRestrict"},
    {false, 15, "txtSuppId"},
};

}  // namespace

void frmTransaction::WireDuplicateControls() {
  C("cmdPrintLastReceipt").OnClick([this] { cmdPrintLastReceipt_Click(); });
  C("cmdPrintReceipt").OnClick([this] { cmdPrintReceipt_Click(); });
  C("cmdVoidSeqNo").OnClick([this] { cmdVoidSeqNo_Click(); });
  C("cmdPrintReport").OnClick([this] { cmdPrintReport_Click(); });
  C("cmdSplitTender").OnClick([this] { cmdSplitTender_Click(); });
  C("cmdKeyPad").OnClick([this] { cmdKeyPad_Click(); });
}

int32_t frmTransaction::FetchReceiptInfo(int32_t lTransRefNo) {
  const AddinSettings& s = CreditCardCommon::Settings();
  oTransInfo->InitFields();
  int32_t result = TProcessQvRequest::kUnexpected;
  if (!ClientCall([&] {
        result = oQvRequest->ProcessReceiptInfo(*oReceiptInfo, *oTransInfo, s.strQuorvaneClientId,
                                                lTransRefNo);
      }))
    return STATE_ERROR;
  if (result != TProcessQvRequest::kOk) {
    bFatalError_ = true;
    strPanelMessage_ = oQvRequest->strErrorMessage();
    return STATE_ERROR;
  }
  return STATE_PRINTING;
}

// The first steps of a duplicate or a void: the processing panel, then the
// record of `lTransRefNo`; false (its error panel shown) when it did not
// load.
bool frmTransaction::LoadPastTransaction(int32_t lContinue, int32_t lTransRefNo) {
  lContinueState_ = lContinue;
  lState_ = STATE_PROCESSING_REQUEST;
  DisplayState();
  lState_ = FetchReceiptInfo(lTransRefNo);
  if (Closed()) return false;
  if (lState_ != STATE_PRINTING) {
    DisplayState();
    return false;
  }
  return true;
}

// The merchant's and then the customer's duplicate; the run is done.
bool frmTransaction::PrintDuplicates() {
  PrintReceiptCopy(true, true);
  if (Closed()) return false;
  PrintReceiptCopy(false, true);
  if (Closed()) return false;
  CreditCardCommon::State().bTransactionComplete = true;
  return true;
}

bool frmTransaction::ReprintTransactionReceipts(int32_t lTransRefNo) {
  try {
    return LoadPastTransaction(STATE_DUPLICATE, lTransRefNo) && PrintDuplicates();
  } catch (...) {
    return false;
  }
}

void frmTransaction::WriteWindowLog(const std::function<void(TAddinLog&)>& write) {
  TAddinLog log;
  log.StartLog(CreditCardCommon::Settings().strConfigFileLocation, true);
  write(log);
  log.EndLog(true);
}

// A panel button's run: its guard, the state Continue returns to, the
// processing panel, then the run; done, the window finishes and closes;
// not done, the state the run left shows.
void frmTransaction::RunFromPanel(bool& bBusy, int32_t lContinue,
                                  const std::function<bool()>& run) {
  bool finished = false;
  RunGuarded(bBusy, [&] {
    lContinueState_ = lContinue;
    lState_ = STATE_PROCESSING_REQUEST;
    DisplayState();
    finished = run();
    if (!finished && !Closed()) DisplayState();
  });
  if (finished) {
    CreditCardCommon::State().bTransactionComplete = true;
    FinishAndClose();
  }
}

void frmTransaction::cmdPrintLastReceipt_Click() {
  RunFromPanel(bDuplicateBusy_, STATE_DUPLICATE, [this] { return ReprintTransactionReceipts(-1); });
}

void frmTransaction::cmdPrintReceipt_Click() {
  RunFromPanel(bDuplicateBusy_, STATE_DUPLICATE, [this] {
    return ReprintTransactionReceipts(common::MervascoString::SafeCLng(C("txtEftNo").Text()));
  });
}

void frmTransaction::FinishAndClose() {
  if (Closed()) return;
  lState_ = STATE_FINISHED;
  DisplayState();
  C("cmdCancel").SetEnabled(true);
  Unload();
}

// Only an authorised, not yet cancelled record of the reference asked for
// is voided: anything else would send a cancellation the cashier did not
// ask for, or one for a transaction that took no money.
bool frmTransaction::CanBeVoided(int32_t lTransRefNo) const {
  return oTransInfo->lResponseCode == qvclient::QVTRANSINFO_RC_AUTHORISED &&
         !oTransInfo->bTransactionCancelled && oTransInfo->lTransRefNo == lTransRefNo;
}

bool frmTransaction::VoidTransaction(int32_t lTransRefNo) {
  try {
    const AddinSettings& s = CreditCardCommon::Settings();
    // 1-2.
    if (!LoadPastTransaction(STATE_VOID, lTransRefNo)) return false;
    if (!CanBeVoided(lTransRefNo)) {
      bFatalError_ = false;
      strPanelMessage_ = kCannotBeVoidedText;
      lState_ = STATE_ERROR;
      DisplayState();
      return false;
    }
    // 3.
    const int32_t reference = oTransInfo->lTransRefNo;
    WriteWindowLog([&](TAddinLog& log) {
      log.LogConfirm(qvclient::QVCONFRIMTRANS_CT_CANCEL, std::to_string(reference), "");
    });
    qvclient::QVClientConfirmTransaction confirm;
    int32_t result = TProcessQvRequest::kUnexpected;
    if (!ClientCall([&] {
          result = oQvRequest->ProcessConfirm(confirm, *oTransInfo, s.strQuorvaneClientId,
                                              reference, "", qvclient::QVCONFRIMTRANS_CT_CANCEL);
        }))
      return false;
    if (result != TProcessQvRequest::kOk) {
      bFatalError_ = true;
      strPanelMessage_ = oQvRequest->strErrorMessage();
      lState_ = STATE_ERROR;
      DisplayState();
      return false;
    }
    // 4.
    oTransInfo->bTransactionCancelled = true;
    return PrintDuplicates();
  } catch (...) {
    return false;
  }
}

void frmTransaction::cmdVoidSeqNo_Click() {
  RunFromPanel(bVoidBusy_, STATE_VOID, [this] {
    return VoidTransaction(common::MervascoString::SafeCLng(C("txtVoidSeqNo").Text()));
  });
}

int32_t frmTransaction::CloseBatch() {
  qvclient::QVClientBatch batch;
  int32_t result = TProcessQvRequest::kUnexpected;
  if (!ClientCall([&] { result = oQvRequest->ProcessCloseBatchRequest(batch); }))
    return TProcessQvRequest::kUnexpected;
  if (result != TProcessQvRequest::kOk)
    WriteWindowLog([](TAddinLog& log) { log.LogError(kCloseBatchFailedText); });
  return result;
}

int32_t frmTransaction::PrintReport() {
  int32_t next = 0;
  try {
    AddinState& state = CreditCardCommon::State();
    const AddinSettings& s = state.settings();
    const bool z_report = state.lReportType == REPORTHOOK_RT_ZREPORT;
    if (s.lOperatingMode != 0) {
      // The terminal prints; the window only closes the batch after a Z
      // report. With nothing to do the run ends not complete.
      if (s.bCloseBatch && z_report && CloseBatch() == TProcessQvRequest::kOk)
        state.bTransactionComplete = true;
      return STATE_FINISHED;
    }
    // 1-2.
    oReport = std::make_unique<qvclient::QVClientReport>();
    oReport->lReportType = qvclient::QVREPORT_RPT_DETAIL;
    oReport->strTransactionStartDateTime = s.strLastZReportDate;
    oReport->lResponseType = qvclient::QVREPORT_RT_AUTHORISED;
    oReport->AddReportFieldToBitmap(qvclient::QVREPORT_RF_CARDSCHEME);
    oReport->AddReportFieldToBitmap(qvclient::QVREPORT_RF_CASHAMOUNT);
    oReport->AddReportFieldToBitmap(qvclient::QVREPORT_RF_SALEAMOUNT);
    oReport->AddReportFieldToBitmap(qvclient::QVREPORT_RF_TRANSTYPE);
    oReport->AddTransactionType2Bitmap(qvclient::QVREPORT_TT_SALE);
    oReport->AddTransactionType2Bitmap(qvclient::QVREPORT_TT_SWC);
    oReport->AddTransactionType2Bitmap(qvclient::QVREPORT_TT_REFUND);
    oReport->strClientID = s.strQuorvaneClientId;
    oReport->lCardClass = qvclient::QVREPORT_CC_CREDITDEBIT;
    const std::string date = Now().date;
    const std::string card_name = platform::FormatText("TMP_{}_{}.txt", date, Now().time);
    common::FileSystem files;
    if (!files.FolderExists(s.strReportFileLocation))
      (void)files.CreateFolder(s.strReportFileLocation);
    const std::string folder = CreditCardCommon::AddTrailingBackslash(s.strReportFileLocation);
    // 3.
    int32_t result = TProcessQvRequest::kUnexpected;
    if (!ClientCall(
            [&] { result = oQvRequest->ProcessReportRequest(*oReport, folder, card_name); }))
      return STATE_ERROR;
    // 4. The fuel report only after a card report: a failed request is the
    // run's result.
    std::string fuel_name;
    if (result == TProcessQvRequest::kOk && !s.strFuelType.empty()) {
      platform::forms::Control& cancel = C("cmdCancel");
      const bool cancel_enabled = cancel.Enabled();
      cancel.SetEnabled(false);
      platform::PumpFor(kFuelReportGap);
      cancel.SetEnabled(cancel_enabled);
      if (Closed()) return STATE_ERROR;
      fuel_name = platform::FormatText("TMP_FUEL_{}_{}.txt", date, Now().time);
      oReport->lCardClass = qvclient::QVREPORT_CC_FUELTRANSACTIONS;
      if (!ClientCall(
              [&] { result = oQvRequest->ProcessReportRequest(*oReport, folder, fuel_name); }))
        return STATE_ERROR;
    }
    // 5-6.
    if (result == TProcessQvRequest::kLinkFailed || result == TProcessQvRequest::kUnexpected) {
      bFatalError_ = true;
      strPanelMessage_ = kConnectionClosedText;
      return STATE_ERROR;
    }
    if (result == TProcessQvRequest::kFailed) {
      bFatalError_ = false;
      strPanelMessage_ = oQvRequest->strErrorMessage();
      lState_ = STATE_ERROR;
      return STATE_ERROR;
    }
    // 7. The batch closes only after a Z report that was built, so that a
    // failed one can be run again over the same transactions.
    TGenerateReport builder;
    if (builder.GenerateReport(OPOSPOSPrinter, state.oTillInfo, folder, card_name, fuel_name,
                               state.lReportType) != 0) {
      lState_ = STATE_ERROR;
      strPanelMessage_ = builder.strErrorMessage();
      bFatalError_ = false;
      return STATE_ERROR;
    }
    state.bTransactionComplete = true;
    next = STATE_REPORT;
    if (s.bCloseBatch && z_report) (void)CloseBatch();
  } catch (...) {
  }
  return next;
}

void frmTransaction::RunPrintReport() {
  lContinueState_ = STATE_REPORT;
  lState_ = STATE_PRINTING_REPORT;
  DisplayState();
  int32_t next = PrintReport();
  if (Closed()) return;
  // A run that failed without a word goes back to the report panel rather
  // than staying on "PRINTING RECEIPT" with Cancel disabled.
  if (next == 0) next = STATE_REPORT;
  if (next == STATE_REPORT || next == STATE_FINISHED) {
    FinishAndClose();
    return;
  }
  lState_ = next;
  DisplayState();
}

void frmTransaction::cmdPrintReport_Click() {
  RunGuarded(bReportBusy_, [this] { RunPrintReport(); });
}

void frmTransaction::cmdSplitTender_Click() {
  switch (lState_) {
    case STATE_KEY_CARD:
    case STATE_SWIPE_CARD:
      CreditCardCommon::State().bSplitTenderRequested = true;
      Unload();
      break;
    case STATE_WAIT_CARD:
    case STATE_WAIT_CARD_READER:
      bSplitTenderPressed_ = true;
      break;
    default:
      break;
  }
}

void frmTransaction::cmdKeyPad_Click() {
  RunGuarded(bKeyPadBusy_, [this] {
    AddinState& state = CreditCardCommon::State();
    const AddinSettings& s = state.settings();
    // 1.
    state.bKeypadOk = false;
    state.strKeypadValue.clear();
    state.bKeypadNumeric = false;
    state.lKeypadMaxLength = 0;
    state.bKeypadDecimalPoint = false;
    state.lKeypadDecimalPlaces = 0;
    // 2.
    KeypadTarget target{false, 0, nullptr};
    switch (lState_) {
      case STATE_ACTIVATION:
        target = {true, 10, "txtActivate"};
        break;
      case STATE_KEY_CARD:
        target = {true, 25, "txtKeySwipe"};
        break;
      case STATE_TRANS_INFO:
        target = lFocusField_ >= 1 && lFocusField_ <= 11 ? kTransInfoTargets[lFocusField_]
                                                         : kTransInfoTargets[0];
        break;
      case STATE_REFERRAL:
        target = {false, 8, "txtAuthCode"};
        break;
      case STATE_DUPLICATE:
        target = {true, 8, "txtEftNo"};
        break;
      case STATE_VOID:
        target = {true, 8, "txtVoidSeqNo"};
        break;
      case STATE_CASHBACK:
        target = {true, 7, "txtCashAmount"};
        if (s.lCashbackEntryType == 1) {
          state.bKeypadDecimalPoint = true;
          state.lKeypadDecimalPlaces = s.lBaseCurrencyExponent;
        }
        break;
      default:
        break;
    }
    state.bKeypadNumeric = target.numeric;
    state.lKeypadMaxLength = target.max_length;
    // 3.
    platform::forms::ShowModal(CreditCardCommon::Keypad());
    // 4. Setting the text runs the box's Change, as typing does, so the
    // panel's button follows.
    if (state.bKeypadOk && target.box != nullptr && !Closed())
      C(target.box).SetText(state.strKeypadValue);
  });
}

}  // namespace ccaddin
