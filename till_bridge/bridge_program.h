// The bridge program halcyraeftapp without its main() and its window: the
// start-up, the loop and the orderly close.
//
// Start-up, in order: the self-replace step of a finished update; the
// settings of "config.xml"; the endpoint "CastruneEFTApp" taking messages
// from the allowed user ids (a name held by a live program is retried for
// kEndpointRetry, as the old program of an update may still be closing;
// then exit status 1); the window (a view when the caller makes one); the
// timers (hide, schedule, and the update check kUpdateCheckAfter after
// start); the receipt-forwarding thread.
//
// Close (the window, the update) posts one close to the loop, so a close
// during a request runs after it has answered: the print port is stopped
// (at most 2 s), the forwarding thread (at most 5 s) and the update check,
// then the endpoint is closed and its socket file removed.
//
// SIGTERM and SIGINT, taken by a thread of their own from the first moment
// of Start, close at once instead (during start-up: the start-up ends at
// its next step, a box it shows is cancelled, and the program exits 0
// having run no request, the requests its endpoint took answered as below):
// no request starts any more; every queued request, and every one that
// comes until the endpoint closes, is answered as one the add-in could not
// run; the request in progress runs to its end for at most the setting
// CLOSEWAITSECONDS, after which its window is asked to close as its Cancel
// button would (again every kCancelRetry); then the close above, exit
// status 0. A request that still runs kCancelWait after the first ask ends
// the program with exit status 1 (its till gets no answer, as its outcome is
// not known), and so does a second signal, at once. Diagnostics are one
// line each on standard error, "halcyraeftapp: ...", never a card number or
// a receipt's text.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/message_bus.h"
#include "platform/message_loop.h"
#include "platform/windows/prompt_service.h"
#include "till_bridge/addin_calls.h"
#include "till_bridge/bridge_config.h"
#include "till_bridge/bridge_diagnostic.h"
#include "till_bridge/bridge_updater.h"
#include "till_bridge/halcyra_dialog.h"
#include "till_bridge/print_sender.h"
#include "till_bridge/print_server.h"
#include "till_bridge/receipt_printing.h"
#include "till_bridge/report_watch.h"

namespace halcyra {

inline constexpr platform::Millis kEndpointRetry{10000};
inline constexpr platform::Millis kEndpointRetryStep{100};
inline constexpr platform::Millis kUpdateCheckAfter{2000};
// The close on a signal: how long a queued till may take to take its
// answer, how often the window of the request in progress is asked to
// close, and how long after the first ask the request may still run.
inline constexpr platform::Millis kCloseAnswerWait{1000};
inline constexpr platform::Millis kCancelRetry{100};
inline constexpr platform::Millis kCancelWait{2000};

// Blocks SIGTERM and SIGINT in the calling thread and the threads it starts
// afterwards, so that the program's signal thread takes them; call it first
// thing.
void BlockCloseSignals();

// The receipt store of the add-in's receipt provider.
class AddinReceiptSource final : public ReceiptSource {
 public:
  explicit AddinReceiptSource(AddinObject provider) : provider_(std::move(provider)) {}
  int32_t Count() override { return GetReceiptCount(provider_); }
  std::string Text(int32_t index) override { return GetReceiptText(provider_, index); }

 private:
  AddinObject provider_;
};

struct BridgeProgramOptions {
  std::string endpoint_name = kBridgeCaption;
  std::string config_file = kConfigFileName;
  // Where a relative add-in library is looked for (ends in '/'); empty:
  // the program's own folder.
  std::string program_folder;
  platform::Millis endpoint_retry = kEndpointRetry;
  bool self_replace = true;
  bool update_check = true;
  // SIGTERM and SIGINT close the program (BlockCloseSignals first).
  bool close_on_signals = true;
  // Says that the settings cannot be read; none: standard error.
  platform::windows::PromptService* config_prompts = nullptr;
  // The About box; none without a display.
  platform::windows::PromptService* about_prompts = nullptr;
  // Asks the add-in's window that is open, if any, to close as its Cancel
  // button would; from any thread. None without a display.
  std::function<void()> cancel_window;
  // Makes the window's view; none without a display. `close` posts the
  // program's close.
  std::function<std::unique_ptr<DialogView>(CHalcyraTestDlg& dialog, std::function<void()> close)>
      make_view;
  // None: BridgeDiagnostic.
  std::function<void(const std::string& line)> diagnostic;
  // Test seam: called once the endpoint takes requests, before the
  // start-up goes on.
  std::function<void()> endpoint_opened;
};

class BridgeProgram {
 public:
  explicit BridgeProgram(BridgeProgramOptions options = {});
  ~BridgeProgram();
  BridgeProgram(const BridgeProgram&) = delete;
  BridgeProgram& operator=(const BridgeProgram&) = delete;

  // Start-up: 0, or the exit status when the program cannot serve. A
  // signal during start-up ends it at its next step (a box it shows is
  // closed through cancel_window) with 0, and Run then closes at once.
  int Start();
  // Runs the loop until the close, then closes; the exit status.
  int Run();
  // Posts the close; any thread.
  void PostClose();
  // The close's steps (Run calls it); once.
  void Close();

  platform::MessageLoop& loop() { return loop_; }
  CHalcyraTestDlg& dialog() { return *dialog_; }
  const BridgeConfig& config() const { return config_; }
  CReceiptPrinting& printing() { return *printing_; }
  // None before the first report or reprint.
  CTCPSocketServer* print_server() { return print_server_.get(); }
  bool Closed() const { return closed_; }

 private:
  // What the update check may still call after the program has gone.
  struct CloseLink {
    std::mutex mutex;
    BridgeProgram* program = nullptr;
  };

  void Say(const std::string& line) const;
  int OpenEndpoint();
  void StartPrintServer();
  void StartUpdateCheck();
  void WatchSignals();
  // The signals' thread: the close on the first, the exit on the second.
  void TakeSignals();
  // The window, once the endpoint takes its requests; none before.
  CHalcyraTestDlg* ServedDialog();
  void BeginClose();
  void AnswerUnrun(const std::vector<TillRequest>& requests);

  BridgeProgramOptions options_;
  platform::MessageLoop loop_;
  BridgeConfig config_;
  std::unique_ptr<PrintSender> sender_;
  std::unique_ptr<AddinFactory> factory_;
  std::unique_ptr<ReportWatch> report_watch_;
  std::unique_ptr<CReceiptPrinting> printing_;
  std::unique_ptr<CHalcyraTestDlg> dialog_;
  std::unique_ptr<DialogView> view_;
  std::unique_ptr<CTCPSocketServer> print_server_;
  std::unique_ptr<platform::MessageEndpoint> endpoint_;  // set under close_mutex_
  std::unique_ptr<UpdateWorker> update_worker_;
  std::shared_ptr<CloseLink> close_link_ = std::make_shared<CloseLink>();
  platform::MessageLoop::Id update_timer_ = 0;
  int signal_fd_ = -1;
  int signals_stop_ = -1;   // eventfd: the signals' thread ends
  int later_request_ = -1;  // eventfd: a request came after the close began
  std::thread signal_thread_;
  bool started_ = false;                 // Start() has served; under close_mutex_
  std::atomic<bool> stop_asked_{false};  // a signal during start-up
  bool loop_ended_ = false;              // Close() has begun; under close_mutex_
  bool close_posted_ = false;
  bool closed_ = false;
  std::mutex close_mutex_;
};

}  // namespace halcyra
