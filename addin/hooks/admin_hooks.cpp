/*
 * Gives the till five hooks that drive the modal transaction window and one that runs background
 * tasks without it. Each windowed hook opens the call the same way (settings loaded into the
 * shared AddinState, then the add-in log started) and writes its request into that state. It then
 * shows the window and, once the window closes, reads bTransactionComplete from the same state as
 * its result. The state is the only link between a hook and the window, so its fields must be set
 * before ShowTransactionWindow and read only after it returns. TRunTaskHook talks to the payment
 * client directly and returns nothing.
 */
#include "addin/hooks/admin_hooks.h"

#include <memory>

#include "addin/core/addin_log.h"
#include "addin/core/addin_state.h"
#include "addin/core/daily_tms_call.h"
#include "addin/core/process_qv_request.h"
#include "addin/core/transaction_results.h"
#include "addin/settings/tms_call.h"
#include "addin/window/transaction_form.h"
#include "payment_client/qvclient.h"
#include "platform/forms/dialog_service.h"

namespace ccaddin {

namespace {

constexpr const char* kConnectFailedText = "Failed connecting to server";
constexpr const char* kLoginFailedText = "Failed logging into server";
constexpr const char* kFuelBalanceAbortedText = "Fuel card balance aborted";

// The common opening of the hooks: the settings into the shared
// state (which resets it), then the add-in log with its banner.
std::unique_ptr<TAddinLog> OpenHookCall() {
  // Loads first because StartLog below reads strConfigFileLocation from the settings this call has
  // just loaded.
  CreditCardCommon::LoadAddinSettings();
  auto log = std::make_unique<TAddinLog>();
  log->StartLog(CreditCardCommon::Settings().strConfigFileLocation, false);
  return log;
}

// Blocks until the window closes, so every hook reads its result from the shared state only after
// this returns.
void ShowTransactionWindow() {
  platform::forms::ShowModal(CreditCardCommon::TransactionWindow());
}

}  // namespace

// Marks the state as a void of lTransactionRefNo and passes the till details, so the window opens
// in void mode. The result is whatever the window left in bTransactionComplete.
bool TVoidTransactionHook::Process(TTillInformation& oTillInfo, int32_t lTransactionRefNo) {
  return RunHook([&](bool& result) {
    auto log = OpenHookCall();
    log->LogVoidTransaction(lTransactionRefNo);
    AddinState& state = CreditCardCommon::State();
    state.bVoidMode = true;
    state.lTransactionRefNo = lTransactionRefNo;
    state.oTillInfo = oTillInfo;
    ShowTransactionWindow();
    log->EndLog(false);
    result = state.bTransactionComplete;
  });
}

bool TReportHook::Process(TTillInformation& oTillInfo, int32_t lReportType) {
  return RunHook([&](bool& result) {
    auto log = OpenHookCall();
    AddinState& state = CreditCardCommon::State();
    state.bReportMode = true;
    // Folds every caller value into one of the two report types, so the window and the log only
    // ever see X or Z.
    state.lReportType =
        lReportType != REPORTHOOK_RT_ZREPORT ? REPORTHOOK_RT_XREPORT : REPORTHOOK_RT_ZREPORT;
    state.oTillInfo = oTillInfo;
    // The line names the report that runs: any type but 0 is an X report.
    log->LogReport(state.lReportType, state.settings().bCloseBatch);
    ShowTransactionWindow();
    log->EndLog(false);
    // The date is saved only for a finished Z report. The raw lReportType equals
    // REPORTHOOK_RT_ZREPORT exactly when the folded type is Z, so either test gives the same
    // answer.
    if (state.bTransactionComplete && lReportType == REPORTHOOK_RT_ZREPORT)
      CreditCardCommon::SaveLastZReportDate();
    result = state.bTransactionComplete;
  });
}

// Sets receipt mode with the reference exactly as given, so -1 and 0 reach the window unchanged.
bool TReceiptHook::Process(TTillInformation& oTillInfo, int32_t lTransactionRefNo) {
  return RunHook([&](bool& result) {
    auto log = OpenHookCall();
    AddinState& state = CreditCardCommon::State();
    state.bReceiptMode = true;
    state.lTransactionRefNo = lTransactionRefNo;
    state.oTillInfo = oTillInfo;
    log->LogDuplicateReceipt(lTransactionRefNo);
    ShowTransactionWindow();
    log->EndLog(false);
    // True only when the copies were printed: a window closed without
    // printing is no duplicate.
    result = state.bTransactionComplete;
  });
}

bool TTokenTransactionHook::Process(int32_t lTransactionType, int32_t lTransactionMode,
                                    int32_t lTransactionAmount, const std::string& strToken,
                                    const std::string& strExpiryDate,
                                    const std::string& strReferenceText,
                                    TTillInformation& oTillInfo, TTransactionInfo& oTransInfo) {
  return RunHook([&](bool& result) {
    // 1.
    auto log = OpenHookCall();
    AddinState& state = CreditCardCommon::State();
    // 2. The caller's type as the attended hook takes it: a pre-authorisation
    // or a final authorisation never runs as a refund.
    if (lTransactionType >= MRV_TT_SALE && lTransactionType <= MRV_TT_FINALAUTH)
      state.lTransactionType = static_cast<MERVASCO_TRANSACTIONTYPE>(lTransactionType);
    else
      state.lTransactionType = MRV_TT_SALE;
    // 3.
    state.strToken = strToken;
    state.strTokenExpiryDate = strExpiryDate;
    // A mode outside the customer-present to e-commerce range is ignored, leaving the mode the
    // state held after OpenHookCall.
    if (lTransactionMode >= MRV_TM_CUSTOMERPRESENT && lTransactionMode <= MRV_TM_ECOMMERCE)
      state.lTransactionMode = static_cast<MERVASCO_TRANSACTIONMODE>(lTransactionMode);
    state.bTokenMode = true;
    state.strReferenceText = strReferenceText;
    // Split tender and card enquiry are turned off only in the state's copy of the settings; the
    // next OpenHookCall loads them afresh.
    state.settings().bSplitTender = false;
    state.settings().bCardEnquiry = false;
    // Cleared here so that a call that shows no window ends with it still false, since nothing
    // else sets it.
    state.bTransactionComplete = false;
    state.oTillInfo = oTillInfo;
    // 4.
    CreditCardCommon::ClearTransactionInfo(oTransInfo);
    // 5.
    state.oTender = TTender();
    // A fresh tender at index 0 built from lTransactionAmount; lTenderIndex points the window at
    // it.
    state.oTender.InitialiseTender(0, lTransactionAmount, 0, 0);
    state.lTenderIndex = 0;
    // 6.
    log->LogStartTransaction(state.lTransactionType == MRV_TT_SALE, state.oTender.GetSaleAmount(0),
                             state.oTender.GetGratuityAmount(0), state.oTender.GetCashAmount(0),
                             false, 0, false);
    // 7-8.
    if (lTransactionAmount > 0) {
      // Reached only for an amount above 0. With 0 or less, oTransInfo keeps its cleared values
      // and bTransactionComplete stays false, so the hook returns false. For example,
      // lTransactionAmount -100 writes the end line and returns false.
      ShowTransactionWindow();
      CreditCardCommon::SetTransactionInfoResult(oTransInfo, -1);
    }
    log->LogEndTransaction(oTransInfo);
    // 9.
    result = oTransInfo.lResponseCode == TRANSINFO_RC_AUTHORISED && state.bTransactionComplete;
    // 10.
    CreditCardCommon::DeleteOldReceipts();
    log->EndLog(false);
    CreditCardCommon::CheckDailyTmsCall();
  });
}

bool TFuelBalanceHook::Process() {
  return RunHook([&](bool& result) {
    // 1.
    lResponseCode_ = FUELBALANCE_RC_CARDNOTSUPPORTED;
    lCardBalance_ = 0;
    // 2.
    auto log = OpenHookCall();
    AddinState& state = CreditCardCommon::State();
    state.bFuelBalanceMode = true;
    log->LogFuelBalanceStart();
    // 3.
    ShowTransactionWindow();
    // 4.
    if (state.bTransactionComplete) {
      // Reads the card record the window stored. value() throws if none was stored, which ends the
      // call through RunHook with the result held at that point and without EndLog.
      const qvclient::QVClientTransInfo& record = state.oQvTransInfo.value();
      log->LogFuelBalanceEnd(record.strPAN, record.strScheme, state.lFuelBalanceResponseCode,
                             state.lFuelCardBalance);
      lResponseCode_ = state.lFuelBalanceResponseCode;
      lCardBalance_ = state.lFuelCardBalance;
    } else {
      log->LogError(kFuelBalanceAbortedText);
    }
    // 5.
    log->EndLog(false);
    result = state.bTransactionComplete;
  });
}

void TRunTaskHook::Run(int32_t lTask) {
  (void)RunHook([&](bool&) {
    auto log = OpenHookCall();
    const AddinSettings& s = CreditCardCommon::Settings();
    log->LogRunTask(lTask);
    switch (lTask) {
      case TASK_UPLOADOFFLINETRANSACTIONS: {
        // Starting the payment client uploads its stored offline sales.
        TProcessQvRequest request;
        qvclient::QVClientSession session;
        qvclient::QVClientParms parms;
        (void)request.Connect(session, parms, s.strConfigFileLocation, s.strConfigFileName);
        (void)request.Disconnect(session);
        break;
      }
      case TASK_DOTIMSCALL: {
        const std::string folder = s.strConfigFileLocation;
        // The error callback holds log by reference; call is destroyed at the end of this case,
        // before log.
        TTmsCall call(TTmsCall::Variant::kAddin,
                      [&log](const std::string& error) { log->LogError(error); });
        (void)call.DoTmsCall(folder);
        break;
      }
      case TASK_CLOSEBATCH: {
        TProcessQvRequest request;
        qvclient::QVClientSession session;
        qvclient::QVClientParms parms;
        // A failed connection ends the task at once, with no login and no StopClient.
        if (request.Connect(session, parms, s.strConfigFileLocation, s.strConfigFileName) !=
            TProcessQvRequest::kOk) {
          log->LogError(kConnectFailedText);
          break;
        }
        qvclient::QVClientLogin login;
        // Logout runs only after a successful login, while StopClient below runs in either case
        // once connected.
        if (login.Login(s.strQuorvaneMerchantId, s.strQuorvaneClientId, s.strQuorvanePassword,
                        qvclient::QVSESSION_CT_COMINTEGRATED) != qvclient::QVLOGIN_LR_LOGGEDIN) {
          log->LogError(kLoginFailedText);
        } else {
          qvclient::QVClientBatch batch;
          if (request.ProcessCloseBatchRequest(batch) != TProcessQvRequest::kOk)
            log->LogError(frmTransaction::kCloseBatchFailedText);
          (void)login.Logout();
        }
        (void)session.StopClient();
        break;
      }
      // Any other task value leaves only the LogRunTask line and the end of the log.
      default:
        break;
    }
    log->EndLog(false);
  });
}

// Each class's member table is built once, on first use, and returned by reference; it lists the
// names and ids a late-bound caller can reach.
const platform::automation::MemberTable<TVoidTransactionHook>& TVoidTransactionHook::Members() {
  using namespace platform::automation;
  static const MemberTable<TVoidTransactionHook> table = {
      Method<&TVoidTransactionHook::Process>("Process").WithId(0x60030000),
  };
  return table;
}

const platform::automation::MemberTable<TReportHook>& TReportHook::Members() {
  using namespace platform::automation;
  static const MemberTable<TReportHook> table = {
      Method<&TReportHook::Process>("Process").WithId(0x60030001),
  };
  return table;
}

const platform::automation::MemberTable<TReceiptHook>& TReceiptHook::Members() {
  using namespace platform::automation;
  static const MemberTable<TReceiptHook> table = {
      Method<&TReceiptHook::Process>("Process").WithId(0x60030000),
  };
  return table;
}

const platform::automation::MemberTable<TTokenTransactionHook>& TTokenTransactionHook::Members() {
  using namespace platform::automation;
  static const MemberTable<TTokenTransactionHook> table = {
      Method<&TTokenTransactionHook::Process>("Process").WithId(0x60030000),
  };
  return table;
}

// Besides Process, the two outcome accessors are exposed read-only, so a caller reads the code and
// balance after Process returns.
const platform::automation::MemberTable<TFuelBalanceHook>& TFuelBalanceHook::Members() {
  using namespace platform::automation;
  using C = TFuelBalanceHook;
  static const MemberTable<C> table = {
      Method<&C::Process>("Process").WithId(0x60030002),
      ReadOnly<&C::lResponseCode>("lResponseCode").WithId(0x68030001),
      ReadOnly<&C::lCardBalance>("lCardBalance").WithId(0x68030000),
  };
  return table;
}

const platform::automation::MemberTable<TRunTaskHook>& TRunTaskHook::Members() {
  using namespace platform::automation;
  static const MemberTable<TRunTaskHook> table = {
      Method<&TRunTaskHook::Run>("Run").WithId(0x60030000),
  };
  return table;
}

}  // namespace ccaddin
