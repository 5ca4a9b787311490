// The bridge's main window as a model without a toolkit: the till's
// requests, the test buttons, the edit boxes' values, the visibility and
// the About box, the timers and the handlers that call the add-in. A thin
// view (the Qt window, when there is a display) shows it.
//
// Requests come from the bridge's endpoint thread into WindowProc: codes 1
// to 5 are queued with their own text, sender and user id and answered 0 at
// once; every other code is answered 0 and changes nothing. With tills
// named in the settings, a request from any other sender is refused with a
// diagnostic line, no work and no answer. The loop runs the queued
// requests one at a time in arrival order, never inside an add-in call;
// when a request starts, its sender becomes the till endpoint, where every
// result and print message goes. A sale, report or reprint whose answer
// cannot reach its sender (no endpoint of that name served by the sender's
// user) is refused with a diagnostic line and runs nothing. Once the close
// has begun (BeginClose) no request starts: the queued ones, and any that
// come later, are handed to the close, which answers them as failed
// (AnswerUnrun).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_bus.h"
#include "platform/message_loop.h"
#include "platform/windows/prompt_service.h"
#include "till_bridge/addin_calls.h"
#include "till_bridge/bridge_config.h"
#include "till_bridge/bridge_schedule.h"
#include "till_bridge/print_sender.h"
#include "till_bridge/receipt_printing.h"
#include "till_bridge/report_watch.h"

namespace halcyra {

inline constexpr char kBridgeCaption[] = "CastruneEFTApp";
inline constexpr char kTrayTip[] = "Castrune Halcyra Interface";
inline constexpr char kAboutCommand[] = "&About Halcyra Test...";
inline constexpr char kAboutCaption[] = "About Halcyra Test";
inline constexpr char kAboutText[] = "Halcyra Test, Version 1.0";
inline constexpr platform::Millis kHideAfter{2000};
// A reprint's wait for its receipts: at most kReprintPolls reads of the
// count, kReprintPollInterval apart.
inline constexpr int kReprintPolls = 20;
inline constexpr platform::Millis kReprintPollInterval{100};
// The test sale.
inline constexpr int32_t kTestSaleAmount = 100;
inline constexpr int32_t kTestSaleReceipt = 123456;

enum class DialogButton {
  kTestSale = 1000,
  kTestReport = 1006,
  kHide = 1007,
  kTestReprint = 1008,
  kTestOffline = 1009,
  kTestTmsCall = 1010,
};

// What the model asks of its view.
class DialogView {
 public:
  virtual ~DialogView() = default;
  virtual void SetVisible(bool visible) = 0;
  // Brings the window to the foreground.
  virtual void Raise() = 0;
};

// What the window works with; every reference outlives it.
struct DialogServices {
  platform::MessageLoop& loop;
  PrintSender& sender;
  AddinFactory& factory;
  CReceiptPrinting& printing;
  ReportWatch& report_watch;
  // Starts the print port when it does not run.
  std::function<void()> start_print_server;
  // The About box; none without a display.
  platform::windows::PromptService* prompts = nullptr;
  std::function<void(const std::string& line)> diagnostic;
};

// A till's request as the window keeps it until it runs.
struct TillRequest {
  uint32_t code = 0;
  std::string text;
  std::string sender;
  uid_t uid = 0;
};

class CHalcyraTestDlg {
 public:
  CHalcyraTestDlg(const BridgeConfig& config, DialogServices services);
  ~CHalcyraTestDlg();
  CHalcyraTestDlg(const CHalcyraTestDlg&) = delete;
  CHalcyraTestDlg& operator=(const CHalcyraTestDlg&) = delete;

  // Start-up on the loop: visible; the 2 s hide unless the buttons are to
  // be shown; the schedule's minute timer when it has a job. `started` is
  // the local time of the start.
  void Start(const std::tm& started);
  // Close: no more timers.
  void Stop();

  // The endpoint's handler; any thread.
  int64_t WindowProc(const platform::CopyData& message);

  // The close: no request starts from now on. Gives the queued requests;
  // `later` is called (on the endpoint's thread) for each request that
  // comes afterwards, which TakeQueued() then gives. Any thread.
  std::vector<TillRequest> BeginClose(std::function<void()> later);
  std::vector<TillRequest> TakeQueued();
  // The request that runs now, if any. Any thread.
  std::optional<TillRequest> Running();
  // Answers a request that was not run as a request the add-in could not
  // run: a sale "0|<amount>|0|0", a report or reprint "0|0|0|0", a task
  // nothing; waits at most `wait` for its till. Any thread.
  void AnswerUnrun(const TillRequest& request, platform::Millis wait);

  // The window.
  void SetView(DialogView* view);
  void OnButton(DialogButton button);
  void OnTrayDoubleClick();
  void OnAbout();
  bool Visible() const { return visible_; }
  bool ShowButtons() const { return show_buttons_; }
  // The edit boxes' values: the view keeps them current.
  TillTexts& Texts() { return texts_; }
  int32_t TillNumber() const { return till_number_; }
  int32_t StoreNumber() const { return store_number_; }

  // The handlers, on the loop.
  void RunSale(int32_t amount, int32_t store_number, int32_t receipt_number);
  void RunReport(int32_t report_type, int32_t store_number);
  void RunReprint(int32_t store_number);
  void RunTaskRequest(int32_t task);
  void SendResult(int32_t outcome, int32_t amount, int32_t cashback);
  // Timer 2.
  void CheckSchedule();

 private:
  // Runs the next queued request, unless the close has begun.
  void RunNext();
  void RunRequest(const TillRequest& request);
  void Run(uint32_t code, const std::string& text);
  void SetVisible(bool visible);
  void Raise();
  void Say(const std::string& line) const;

  DialogServices services_;
  std::vector<std::string> allowed_tills_;
  bool show_buttons_;
  TillTexts texts_;
  int32_t tms_call_time_;
  int32_t offline_submit_time_;
  int32_t store_number_ = 1;
  int32_t till_number_ = 1;
  bool visible_ = false;
  DialogView* view_ = nullptr;
  std::optional<BridgeSchedule> schedule_;
  platform::MessageLoop::Id hide_timer_ = 0;
  platform::MessageLoop::Id schedule_timer_ = 0;

  std::mutex requests_mutex_;
  std::deque<TillRequest> queued_;
  std::optional<TillRequest> running_;
  bool closing_ = false;
  std::function<void()> later_;
};

}  // namespace halcyra
