/*
 * Till requests arrive on the endpoint thread in WindowProc, which queues them under
 * requests_mutex_ and posts one RunNext to the loop for each. RunNext takes one request, records
 * it as running_, checks that its answer can reach the sender, and dispatches it through Run to a
 * handler. Each sale, report or reprint handler builds add-in objects through the factory, calls
 * the add-in, releases the objects and then sends a result to the till endpoint that RunRequest
 * set. BeginClose sets closing_, so later RunNext calls start nothing and the close takes the
 * queue instead. Start owns two loop timers, a one-shot hide and the repeating schedule check, and
 * Stop removes both.
 */
#include "till_bridge/halcyra_dialog.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/event_pump.h"
#include "platform/format.h"
#include "till_bridge/addin_names.h"
#include "till_bridge/bridge_request.h"

namespace halcyra {

namespace {

// Its three placeholders are filled in RunNext with the sender, the uid and the text of the failed
// reach status.
constexpr char kAnswerCannotReach[] =
    "refused a request from \"{}\" of uid {} (its answer cannot reach it: {})";

}  // namespace

// The store and till numbers are not taken from the config; both start at 1 and only sales change
// them.
CHalcyraTestDlg::CHalcyraTestDlg(const BridgeConfig& config, DialogServices services)
    : services_(std::move(services)),
      allowed_tills_(config.allowed_tills),
      show_buttons_(config.show_buttons),
      texts_{config.merchant_name, config.address_line1, config.address_line2, config.address_line3,
             config.site_phone},
      tms_call_time_(config.tms_call_time),
      offline_submit_time_(config.offline_submit_time) {}

CHalcyraTestDlg::~CHalcyraTestDlg() {
  Stop();
}

void CHalcyraTestDlg::Start(const std::tm& started) {
  SetVisible(true);
  if (!show_buttons_) {
    // The hide timer removes itself on its first firing, so it acts once. Zeroing the id lets Stop
    // skip it.
    hide_timer_ = services_.loop.AddTimer(kHideAfter, [this] {
      services_.loop.RemoveTimer(hide_timer_);
      hide_timer_ = 0;
      SetVisible(false);
    });
  }
  // The schedule is rebuilt on each Start; its timer is added only when it has a job.
  schedule_.emplace(tms_call_time_, offline_submit_time_, started);
  if (schedule_->Active())
    schedule_timer_ = services_.loop.AddTimer(kScheduleInterval, [this] { CheckSchedule(); });
}

void CHalcyraTestDlg::Stop() {
  // Each id is zeroed after removal, so a second Stop, such as the destructor's after an explicit
  // one, removes nothing.
  for (platform::MessageLoop::Id* id : {&hide_timer_, &schedule_timer_}) {
    if (*id != 0) services_.loop.RemoveTimer(*id);
    *id = 0;
  }
}

int64_t CHalcyraTestDlg::WindowProc(const platform::CopyData& message) {
  if (!IsRequestCode(message.code)) return 0;
  // An empty list accepts any sender; with {"till1"}, a request from "till2" is refused.
  if (!allowed_tills_.empty() && std::find(allowed_tills_.begin(), allowed_tills_.end(),
                                           message.sender) == allowed_tills_.end()) {
    Say("refused a request from \"" + message.sender + "\" (not a configured till)");
    return 0;
  }
  // The close callback is copied under the lock but called after it is released, because it may
  // call TakeQueued, which locks the same non-recursive mutex.
  std::function<void()> later;
  {
    const std::lock_guard<std::mutex> lock(requests_mutex_);
    queued_.push_back({message.code, RequestText(message.bytes), message.sender, message.uid});
    later = closing_ ? later_ : nullptr;
  }
  // While closing, the request still goes into queued_ above, and the callback lets the close
  // collect it.
  if (later)
    later();
  else
    services_.loop.Post([this] { RunNext(); });
  return 0;
}

std::vector<TillRequest> CHalcyraTestDlg::BeginClose(std::function<void()> later) {
  {
    const std::lock_guard<std::mutex> lock(requests_mutex_);
    closing_ = true;
    later_ = std::move(later);
  }
  return TakeQueued();
}

std::vector<TillRequest> CHalcyraTestDlg::TakeQueued() {
  const std::lock_guard<std::mutex> lock(requests_mutex_);
  // The entries are moved out and the deque is cleared, so each request is handed over once.
  std::vector<TillRequest> queued(std::make_move_iterator(queued_.begin()),
                                  std::make_move_iterator(queued_.end()));
  queued_.clear();
  return queued;
}

std::optional<TillRequest> CHalcyraTestDlg::Running() {
  const std::lock_guard<std::mutex> lock(requests_mutex_);
  return running_;
}

void CHalcyraTestDlg::AnswerUnrun(const TillRequest& request, platform::Millis wait) {
  // A request with no sender has nowhere to be answered.
  if (request.sender.empty()) return;
  std::string answer;
  switch (request.code) {
    case kSaleRequest:
      answer = ResultText(0, ReadSaleRequest(request.text).amount, 0);
      break;
    case kReportRequest:
    case kReprintRequest:
      answer = ResultText(0, 0, 0);
      break;
    default:
      return;  // the tasks are not answered
  }
  // `wait` bounds how long this send may wait for the till.
  services_.sender.SendTo(request.sender, request.uid, kResultMessageCode, answer, wait);
}

void CHalcyraTestDlg::RunNext() {
  TillRequest request;
  {
    const std::lock_guard<std::mutex> lock(requests_mutex_);
    // A RunNext posted before the close began finds closing_ set here, and its request stays
    // queued for TakeQueued.
    if (closing_ || queued_.empty()) return;
    request = std::move(queued_.front());
    queued_.pop_front();
    // The request is set as running in the same lock as the pop, so Running() and TakeQueued()
    // together always see it in one place.
    running_ = request;
  }
  // No request runs whose answer could not be delivered.
  const platform::Status reach = IsAnsweredRequest(request.code)
                                     ? services_.sender.Reach(request.sender, request.uid)
                                     : platform::Status::OK();
  if (reach.ok())
    RunRequest(request);
  else
    Say(platform::FormatText(kAnswerCannotReach, request.sender, request.uid, reach.ToString()));
  // running_ is cleared whether the request ran or was refused.
  const std::lock_guard<std::mutex> lock(requests_mutex_);
  running_.reset();
}

void CHalcyraTestDlg::RunRequest(const TillRequest& request) {
  // This is set before running, so SendResult and every print message go to this request's sender.
  services_.sender.SetTillEndpoint(request.sender, request.uid);
  Run(request.code, request.text);
}

void CHalcyraTestDlg::Run(uint32_t code, const std::string& text) {
  switch (code) {
    case kSaleRequest: {
      const SaleArguments sale = ReadSaleRequest(text);
      // A zero keeps the previous number, and a nonzero one stays for later reports, reprints and
      // buttons. For example, a sale with store 7 makes the next report use store 7.
      if (sale.till_number != 0) till_number_ = sale.till_number;
      if (sale.store_number != 0) store_number_ = sale.store_number;
      // A refund travels as a negative amount: a refund of 250 becomes -250, and RunSale turns it
      // back into MRV_TT_REFUND with 250.
      RunSale(sale.refund ? -sale.amount : sale.amount, store_number_, sale.receipt_number);
      break;
    }
    case kReportRequest:
      RunReport(ReadReportRequest(text), store_number_);
      break;
    case kReprintRequest:
      RunReprint(store_number_);
      break;
    case kOfflineRequest:
      RunTaskRequest(TASK_UPLOADOFFLINETRANSACTIONS);
      break;
    case kTmsCallRequest:
      RunTaskRequest(TASK_DOTIMSCALL);
      break;
    default:
      break;
  }
}

void CHalcyraTestDlg::RunSale(int32_t amount, int32_t store_number, int32_t receipt_number) {
  Raise();
  AddinFactory& factory = services_.factory;
  AddinObject provider = factory.Create(kProgIdReceiptProvider);
  InitialiseReceipts(provider);
  AddinObject hook = factory.Create(kProgIdTransactionHook);
  AddinObject till =
      FillTillInformation(factory, texts_, receipt_number, store_number, till_number_);
  AddinObject info = factory.Create(kProgIdTransactionInfo);
  const bool refund = amount < 0;
  const int32_t absolute = refund ? -amount : amount;
  // BeginSale and FinishSale bracket the transaction, so its receipts are collected for
  // forwarding. A late forward is only logged and does not change the outcome.
  services_.printing.BeginSale();
  const bool outcome =
      ProcessTransaction(hook, refund ? MRV_TT_REFUND : MRV_TT_SALE, absolute, till, info);
  if (!services_.printing.FinishSale())
    Say("the receipts of the sale were not all forwarded in time");
  // Cashback is read before `info` is released below.
  const int32_t cashback = CashbackAmount(info);
  hook = {};
  till = {};
  info = {};
  provider = {};
  SendResult(outcome ? 1 : 0, absolute, cashback);
}

void CHalcyraTestDlg::RunReport(int32_t report_type, int32_t store_number) {
  Raise();
  if (services_.start_print_server) services_.start_print_server();
  AddinObject hook = services_.factory.Create(kProgIdReportHook);
  // The report watch is restarted before ProcessReport is called.
  services_.report_watch.RestartReportWatch(true);
  AddinObject till = FillTillInformation(services_.factory, texts_, 1, store_number, till_number_);
  const bool outcome = ProcessReport(hook, till, report_type);
  hook = {};
  till = {};
  SendResult(outcome ? 1 : 0, 0, 0);
}

void CHalcyraTestDlg::RunReprint(int32_t store_number) {
  Raise();
  if (services_.start_print_server) services_.start_print_server();
  AddinObject provider = services_.factory.Create(kProgIdReceiptProvider);
  InitialiseReceipts(provider);
  AddinObject hook = services_.factory.Create(kProgIdReceiptHook);
  AddinObject till = FillTillInformation(services_.factory, texts_, 1, store_number, till_number_);
  const bool outcome = ProcessReceipt(hook, till, kLastTransaction);
  // The count is read at most 20 times, 100 ms apart, stopping as soon as a receipt appears, so
  // the wait is about 2 s at most.
  for (int poll = 0; poll < kReprintPolls && GetReceiptCount(provider) == 0; ++poll)
    platform::PumpFor(kReprintPollInterval);
  const int32_t count = GetReceiptCount(provider);
  // Each receipt goes to the till endpoint as its own print message, in index order.
  for (int32_t index = 0; index < count; ++index)
    services_.sender.SendPrint(ReceiptPrintText(GetReceiptText(provider, index)));
  hook = {};
  till = {};
  provider = {};
  SendResult(outcome ? 1 : 0, 0, 0);
}

void CHalcyraTestDlg::RunTaskRequest(int32_t task) {
  AddinObject hook = services_.factory.Create(kProgIdRunTaskHook);
  // Tasks send no result message.
  RunTask(hook, task);
}

void CHalcyraTestDlg::SendResult(int32_t outcome, int32_t amount, int32_t cashback) {
  // Before any request there is no till: the answer goes nowhere.
  if (services_.sender.TillEndpoint().empty()) return;
  services_.sender.Send(kResultMessageCode, ResultText(outcome, amount, cashback));
}

void CHalcyraTestDlg::CheckSchedule() {
  if (!schedule_) return;
  // Every task that Due reports runs at once, in the order it is returned.
  for (int32_t task : schedule_->Due(LocalNow())) RunTaskRequest(task);
}

void CHalcyraTestDlg::SetView(DialogView* view) {
  view_ = view;
  // A view attached after Start takes the model's current visibility.
  if (view_ != nullptr) view_->SetVisible(visible_);
}

void CHalcyraTestDlg::OnButton(DialogButton button) {
  // The buttons post their work like a request, without changing the till.
  std::function<void()> work;
  switch (button) {
    case DialogButton::kHide:
      SetVisible(false);
      return;
    case DialogButton::kTestSale:
      // The lambda reads store_number_ when it runs, not when the button is pressed.
      work = [this] { RunSale(kTestSaleAmount, store_number_, kTestSaleReceipt); };
      break;
    case DialogButton::kTestReport:
      work = [this] { RunReport(REPORTHOOK_RT_XREPORT, store_number_); };
      break;
    case DialogButton::kTestReprint:
      work = [this] { RunReprint(store_number_); };
      break;
    case DialogButton::kTestOffline:
      work = [this] { RunTaskRequest(TASK_UPLOADOFFLINETRANSACTIONS); };
      break;
    case DialogButton::kTestTmsCall:
      work = [this] { RunTaskRequest(TASK_DOTIMSCALL); };
      break;
  }
  // A button value that matches no case leaves `work` empty, and nothing is posted.
  if (work) services_.loop.Post(std::move(work));
}

void CHalcyraTestDlg::OnTrayDoubleClick() {
  // Without buttons the window never reopens from the tray.
  if (show_buttons_) SetVisible(true);
}

void CHalcyraTestDlg::OnAbout() {
  // With no prompt service there is no display, so About does nothing.
  if (services_.prompts == nullptr) return;
  services_.prompts->Ask({kAboutText, kAboutCaption, platform::windows::PromptButtons::kOk,
                          platform::windows::PromptIcon::kInformation});
}

void CHalcyraTestDlg::SetVisible(bool visible) {
  // visible_ is kept even with no view attached, so SetView can apply it later.
  visible_ = visible;
  if (view_ != nullptr) view_->SetVisible(visible);
}

void CHalcyraTestDlg::Raise() {
  if (view_ != nullptr) view_->Raise();
}

void CHalcyraTestDlg::Say(const std::string& line) const {
  if (services_.diagnostic) services_.diagnostic(line);
}

}  // namespace halcyra
