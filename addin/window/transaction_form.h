// The attended payment window frmTransaction. Every caller that needs a
// cashier sets the shared state, shows this window modally and reads the
// shared state again once it has closed.
//
// The window is a state machine over lState: each step does its
// payment-client work, stores the next state and calls DisplayState, which
// shows the state's panel (one of thirteen frames stacked on fraContainer)
// with its prompts, buttons, timers and focus. The first tick of tmrStart
// connects and logs in and chooses the first working state; every run ends
// in Form_Unload, which logs out, disconnects and leaves the result in the
// shared state.
//
// Re-entrancy: the payment client runs the window's events while it waits.
// A close asked for while Cancel is disabled is refused; one asked for while
// a payment-client call of this window still waits (Cancel enabled, as in
// the card wait) runs once that call has returned, before the handler that
// made the call goes on; once the window has closed, that handler does
// nothing more.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "addin/core/hook_enums.h"
#include "addin/core/process_qv_request.h"
#include "addin/receipts/opos_pos_printer.h"
#include "addin/window/addin_form.h"
#include "common/text_box_format.h"
#include "payment_client/qvclient.h"

namespace ccaddin {

// The window states (lState).
enum TransactionState : int32_t {
  STATE_CONNECTING = 1,
  STATE_ACTIVATION = 2,
  STATE_WAIT_CARD = 3,
  STATE_KEY_CARD = 4,
  STATE_SWIPE_CARD = 5,
  STATE_ERROR = 6,
  STATE_PROCESSING = 7,
  STATE_DISCONNECTING = 8,
  STATE_WAIT_CARD_READER = 9,
  STATE_TRANS_INFO = 10,
  STATE_NO_DISPLAY = 11,
  STATE_REFERRAL = 12,
  STATE_CONFIRM = 13,
  STATE_PROCESSING_REQUEST = 14,
  STATE_FINISHED = 15,
  STATE_PRINTING = 16,
  STATE_DUPLICATE = 17,
  STATE_REPORT = 18,
  STATE_PRINTING_REPORT = 19,
  STATE_CUSTOMER_PRESENT = 20,
  STATE_CASHBACK = 21,
  STATE_PIN_BYPASS = 22,
  STATE_VOID = 23,
  STATE_RESTART = 24,
};

class TAddinLog;
class TReceipt;

class frmTransaction final : public AddinForm {
 public:
  static constexpr const char* kCaption = "Credit Card Transaction";
  static constexpr const char* kInsertOrSwipeCard = "INSERT OR SWIPE CARD";
  // The screen assumed when no window reports one (a toolkit-free run):
  // 1024 x 768 pixels at 96 dots an inch.
  static constexpr platform::forms::Twips kDefaultScreenWidth = 15360;
  static constexpr platform::forms::Twips kDefaultScreenHeight = 11520;
  // Duplicates, void and reports: a record that is not an authorised, not
  // cancelled one of the reference asked for, and a batch close refused.
  static constexpr const char* kCannotBeVoidedText = "TRANSACTION CANNOT BE VOIDED";
  // As the till's support staff know it.
  static constexpr const char* kCloseBatchFailedText = "Failed cloing batch";
  // The error panel after the payment client lost the server or the reader.
  static constexpr const char* kConnectionClosedText = "CONNECTION TO SERVER CLOSED";
  static constexpr const char* kReaderNotAvailableText = "CARD READER IS NOT AVAILABLE";

  frmTransaction();
  ~frmTransaction() override;

  // The window's outer position on the screen (its design position until
  // PositionWindow moves it) and outer size.
  platform::forms::Twips WindowLeft() const { return window_left_; }
  platform::forms::Twips WindowTop() const { return window_top_; }
  platform::forms::Twips OuterWidth() const;
  platform::forms::Twips OuterHeight() const;

  // What a run left, for the tests and for the steps of later windows.
  int32_t lState() const { return lState_; }
  bool bCancelled() const { return bCancelled_; }
  bool bCancelPending() const { return bCancelPending_; }
  bool bCancelBusy() const { return bCancelBusy_; }
  bool bRestarted() const { return bRestarted_; }
  bool bFatalError() const { return bFatalError_; }
  bool bCustomerPresent() const { return bCustomerPresent_; }
  const std::string& strPanelMessage() const { return strPanelMessage_; }
  int32_t lEntryMode() const { return lEntryMode_; }
  bool bAccepted() const { return bAccepted_; }
  // The window's transaction record while the client objects live.
  qvclient::QVClientTransInfo* TransInfo() const { return oTransInfo.get(); }

 protected:
  void Form_Load() override;
  void Form_Unload(bool& Cancel) override;
  void SetNegativeAnswer() override;

 private:
  friend class TransactionFormTestPeer;

  // Layout.
  void SizeWindow();
  void ApplyCompactLayout();
  void PositionWindow();
  void CentreContainer();
  void SetOuterSize(platform::forms::Twips width, platform::forms::Twips height);
  AddinWindow::Metrics WindowMetrics() const;

  void ShowPanel(int32_t lPanel);
  void CreateClientObjects();
  void ReleaseClientObjects();

  // The flow.
  void DisplayState();
  void DisplayConfirm();
  bool IsReprintOffered();
  void tmrStart_Timer();
  void ConnectAndLogin(int32_t& lNextState);
  void LogoutAndDisconnect();
  void cmdCancel_Click();
  void tmrStatus_Timer();
  void tmrInsertSwipe_Timer();
  // The card wait's reader poll: the state's decision on the reader's status.
  void PollCardReader();
  void cmdInsertSwipe_Click();
  void txtKeySwipe_Change();
  int16_t txtKeySwipe_KeyPress(int16_t key);
  // After the card enquiry or an authorisation: confirms a PIN-verified or
  // an unverified tapped authorisation without the cashier; true when the
  // window is to close.
  bool ApplyAutoAccept();
  void RepaintWindow();
  // Runs a payment-client call of this window. A close asked for while it
  // waits runs when it has returned. False when the window has closed by
  // then: the caller does nothing more.
  bool ClientCall(const std::function<void()>& call);
  bool Closed() const { return !Loaded() || closed_; }

  // The window's steps: the PIN pad's start, the card enquiry, the
  // authorisations, the confirmation, the receipts, reports, duplicates
  // and void.
  int32_t StartPinPadTransaction(bool bRestart);
  int32_t RunCardEnquiry();
  int32_t AuthoriseCardTransaction();
  int32_t ConfirmCurrentTransaction();
  void PrintReceiptCopy(bool bMerchantCopy, bool bDuplicate);
  int32_t AuthoriseSemiIntegrated();
  void FillReferralPanel();
  void UpdateContinueTransInfo();
  int32_t PrintReport();
  bool ReprintTransactionReceipts(int32_t lTransRefNo);
  bool VoidTransaction(int32_t lTransRefNo);

  // Keyed card details, authorisation, PIN bypass, referral and the
  // currency-conversion offer.
  void WireAuthoriseControls();
  void cmdContinueTransInfo_Click();
  int32_t AnswerPinBypass(bool bAllow);
  void PinBypassAnswered(bool bAllow);
  void OfferCurrencyConversion();
  void txtAuthCode_Change();
  void cmdAuthorise_Click();
  void cmdDecline_Click();
  // The next state for the driver's `result` of an authorisation or PIN
  // bypass that started in `previous`; `bConfirmDecline` confirms a decline
  // at once, `bCardOnly` maps the bypass request and the fall forward.
  int32_t AuthorisationOutcome(int32_t result, int32_t previous, bool bConfirmDecline,
                               bool bCardOnly);
  // The switch's answer: tender bookkeeping, then referral or the receipts.
  int32_t AuthorisationAnswered(bool bConfirmDecline);
  std::string UserReference3() const;
  // The record's transaction type for the till's; none for a type the
  // record has no value for.
  static std::optional<qvclient::QVTRANSINFO_TRANSTYPES> RecordType(MERVASCO_TRANSACTIONTYPE type);
  // MMYY as the record's YYMM; anything but four characters is empty.
  static std::string YearMonth(const std::string& month_year);
  bool bReferralBusy_ = false;
  bool bPinBypassBusy_ = false;

  // Card enquiry and fuel-product checks: the enquiry's parts.
  int32_t CheckFuelProducts(int32_t lSaleAmount, const std::string& strProductRestriction);
  int32_t EnquireCard();
  int32_t FillPaymentCard();
  int32_t FillFuelCard();
  int32_t EnquireFuelBalance();
  int32_t EnquiryFailed(int32_t lResult);
  int32_t RecordWithoutEnquiry();
  // Enables or disables the extra-information boxes, in the order given.
  void SetTransInfoBoxes(std::initializer_list<std::pair<const char*, bool>> boxes);
  std::string KeyedCardNumber();

  // Duplicates, void, reports, split tender and the keypad button.
  void WireDuplicateControls();
  int32_t FetchReceiptInfo(int32_t lTransRefNo);
  bool LoadPastTransaction(int32_t lContinue, int32_t lTransRefNo);
  bool PrintDuplicates();
  bool CanBeVoided(int32_t lTransRefNo) const;
  int32_t CloseBatch();
  void RunPrintReport();
  void FinishAndClose();
  void RunFromPanel(bool& bBusy, int32_t lContinue, const std::function<bool()>& run);
  // Writes to the add-in log from the window, without banner or leaving
  // line.
  static void WriteWindowLog(const std::function<void(TAddinLog&)>& write);
  void cmdPrintLastReceipt_Click();
  void cmdPrintReceipt_Click();
  void cmdVoidSeqNo_Click();
  void cmdPrintReport_Click();
  void cmdSplitTender_Click();
  void cmdKeyPad_Click();
  bool bDuplicateBusy_ = false;
  bool bVoidBusy_ = false;
  bool bReportBusy_ = false;
  bool bKeyPadBusy_ = false;
  OposPosPrinter OPOSPOSPrinter;

  platform::forms::Control& C(const char* name) const { return (*this)[name]; }

  // Confirmation, cashback, customer present, the error panel's buttons,
  // receipts and re-print, and till activation.
  void BindConfirmHandlers();
  void cmdConfirmAuth_Click();
  void cmdConfirmCancel_Click();
  void cmdComplete_Click();
  void CustomerPresentAnswered(bool bPresent);
  void cmdContinueCashback_Click();
  void cmdContinueTxn_Click();
  void cmdRestartTxn_Click();
  void cmdReprint_Click();
  void txtActivate_Change();
  int16_t txtActivate_KeyPress(int16_t key);
  void cmdActivate_Click();
  // Enables Cancel and closes the window (the handlers' common end).
  void CloseWindow();
  // After a confirmed accept or cancel whose copies have printed: the
  // confirm panel again when a re-print is allowed, otherwise the close.
  void FinishConfirmed();
  // Starts a new pair of receipt copies (date, time, empty stem) unless
  // the copy fits the current one.
  void BeginReceiptPair(bool bMerchantCopy);
  // Writes and prints one copy on the window's printer; a failed print asks
  // whether to retry.
  void WriteAndPrint(TReceipt& oReceipt, bool bMerchantCopy, bool bDuplicate,
                     const std::string& strStem, bool bPrintHostTexts, bool bForceCut);

  // Payment-client objects, new at every load.
  std::unique_ptr<qvclient::QVClientSession> oSession;
  std::unique_ptr<qvclient::QVClientLogin> oLogin;
  std::unique_ptr<qvclient::QVClientParms> oParms;
  std::unique_ptr<qvclient::QVClientCardEnquiry> oCardEnquiry;
  std::unique_ptr<qvclient::QVClientDccEnquiry> oDccEnquiry;
  std::unique_ptr<qvclient::QVClientTransInfo> oTransInfo;
  std::unique_ptr<qvclient::QVClientTransaction> oTransaction;
  std::unique_ptr<qvclient::QVClientConfirmTransaction> oConfirmTransaction;
  std::unique_ptr<qvclient::QVClientReceiptInfo> oReceiptInfo;
  std::unique_ptr<qvclient::QVClientReport> oReport;
  std::unique_ptr<TProcessQvRequest> oQvRequest;
  std::unique_ptr<common::TextBoxFormat> oTextBoxFormat;

  int32_t lState_ = 0;
  std::string strPanelMessage_;
  bool bKeyEnterPressed_ = false;
  bool bSwipePressed_ = false;
  bool bChipPressed_ = false;
  bool bTapPressed_ = false;
  std::string strSwipeData_;
  int32_t lEntryMode_ = 0;
  int32_t lContinueState_ = 0;
  bool bFatalError_ = false;
  bool bCancelled_ = false;
  bool bCancelPending_ = false;
  int32_t lFocusField_ = 0;
  bool bCustomerPresent_ = true;
  bool bAccepted_ = false;
  bool bMerchantReceiptFirst_ = false;
  bool bSplitTenderPressed_ = false;
  bool bConfirmBusy_ = false;
  bool bCancelBusy_ = false;
  bool bRestartBusy_ = false;
  bool bContinueBusy_ = false;
  bool bCashbackBusy_ = false;
  bool bTransInfoBusy_ = false;
  bool bInsertSwipeBusy_ = false;
  std::string strInsertSwipePrompt_ = kInsertOrSwipeCard;
  bool bRestarted_ = false;

  // Receipts: the date, time and file stem of the current pair of copies,
  // what the pair holds, and the record it was begun for.
  std::chrono::year_month_day dtPrintDate_{};
  std::string strPrintTime_;
  std::string strReceiptFileStem_;
  bool bPairHasMerchant_ = false;
  bool bPairHasCustomer_ = false;
  uint64_t lPairRecord_ = 0;
  int32_t lPairRefNo_ = 0;
  // Counts the records the window has made; a new one begins a new pair.
  uint64_t lRecordGeneration_ = 0;

  platform::forms::Twips window_left_ = 0;
  platform::forms::Twips window_top_ = 0;
  // Payment-client calls of this window that still wait, a close asked for
  // under them, and the end of the show.
  int client_calls_ = 0;
  bool close_pending_ = false;
  bool closed_ = false;
};

namespace CreditCardCommon {

// The process's one transaction window (one per shared state), made on
// first use and kept.
frmTransaction& TransactionWindow();

}  // namespace CreditCardCommon
}  // namespace ccaddin
