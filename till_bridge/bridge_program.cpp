/*
 * Runs the bridge from start-up to close. Start reads the settings, then builds the sender, add-in
 * factory, report watch, receipt printing and dialog in dependency order, opens the message
 * endpoint and starts the timers; Run drives the loop, and Close stops the parts in order. SIGTERM
 * and SIGINT are blocked and read from a signalfd by a thread of their own, which begins the
 * close, answers requests that come later (woken through an eventfd) and asks the running
 * request's window to cancel. close_mutex_ is the handshake between that thread and the loop
 * thread, and close_link_ lets the update thread post a close only while the program exists.
 */
#include "till_bridge/bridge_program.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/event_pump.h"
#include "platform/format.h"
#include "platform/path.h"
#include "till_bridge/addin_names.h"
#include "till_bridge/bridge_schedule.h"

namespace halcyra {

namespace {

// Patterns for FormatText; each {} takes one argument in order.
constexpr char kNotRun[] = "{} queued requests not run: their tills are answered as failed";
constexpr char kAskingToCancel[] =
    "the request in progress runs past CLOSEWAITSECONDS ({} s): its window is asked to close";
constexpr char kGaveUp[] =
    "request {} from \"{}\" did not end when its window was asked to close: exit 1";
constexpr char kSecondSignal[] = "a second signal: exit 1";
constexpr char kStartGaveUp[] = "the start-up did not end after a signal: exit 1";

// Adding 1 to the eventfd counter makes it readable, which wakes the signal thread's poll.
void Wake(int eventfd) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(eventfd, &one, sizeof(one));
}

sigset_t CloseSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

}  // namespace

// The mask covers the calling thread and every thread it starts afterwards, so it must come before
// any thread exists; blocked signals then reach the signalfd instead of their default action.
void BlockCloseSignals() {
  const sigset_t signals = CloseSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

BridgeProgram::BridgeProgram(BridgeProgramOptions options) : options_(std::move(options)) {}

// After Run's Close this call returns at once; the descriptors are closed only here, once the
// signal thread has been joined.
BridgeProgram::~BridgeProgram() {
  Close();
  for (int fd : {signal_fd_, signals_stop_, later_request_})
    if (fd >= 0) ::close(fd);
}

void BridgeProgram::Say(const std::string& line) const {
  if (options_.diagnostic)
    options_.diagnostic(line);
  else
    BridgeDiagnostic(line);
}

// Any status other than 0 is returned before the loop runs, and the caller exits with it.
int BridgeProgram::Start() {
  auto say = [this](const std::string& line) { Say(line); };
  if (options_.close_on_signals) {
    BlockCloseSignals();
    // Taken from the first moment, so that a signal ends a start-up that
    // waits too (a box for its OK, the endpoint for an old program).
    WatchSignals();
  }
  // The self-replace step comes before the settings are read.
  if (options_.self_replace) ReplaceOwnFileAfterUpdate();

  platform::windows::StandardErrorPrompts standard_error(std::string(kProgramName) + ": ");
  const platform::Status read = ReadBridgeConfig(
      config_, options_.config_prompts != nullptr ? *options_.config_prompts : standard_error,
      options_.config_file, say);
  // Only a refused file stops the start-up, with status 1; a missing file reads as OK and the
  // start-up goes on with start values.
  if (!read.ok()) {
    Say(read.context());
    return 1;
  }
  // A signal that came during the read ends the start-up before any part is built; Run then skips
  // the loop because started_ stays false.
  if (stop_asked_.load()) return 0;

  std::string folder = options_.program_folder;
  if (folder.empty()) folder = platform::ProgramFolder().value_or("./");
  // The sender comes first because the report watch, the printing and the dialog keep references
  // to it; the factory must exist before the printing's lambda runs.
  sender_ = std::make_unique<PrintSender>(options_.endpoint_name, say);
  factory_ = std::make_unique<AddinFactory>(AddinLibraryPath(config_, folder), say);
  report_watch_ = std::make_unique<ReportWatch>(loop_, *sender_, config_.report_folder, say);
  printing_ = std::make_unique<CReceiptPrinting>(*sender_, [this] {
    return std::make_unique<AddinReceiptSource>(factory_->Create(kProgIdReceiptProvider));
  });
  dialog_ = std::make_unique<CHalcyraTestDlg>(
      config_, DialogServices{loop_, *sender_, *factory_, *printing_, *report_watch_,
                              [this] { StartPrintServer(); }, options_.about_prompts, say});

  // OpenEndpoint also returns 0 when a signal came during its retries, leaving endpoint_ empty;
  // the check below then ends the start-up.
  if (const int status = OpenEndpoint(); status != 0) return status;
  if (options_.endpoint_opened) options_.endpoint_opened();
  if (stop_asked_.load()) {
    // What the endpoint has taken meanwhile is answered as not run.
    BeginClose();
    return 0;
  }

  // Without make_view the dialog gets a null view.
  if (options_.make_view) view_ = options_.make_view(*dialog_, [this] { PostClose(); });
  dialog_->SetView(view_.get());
  dialog_->Start(LocalNow());
  if (options_.update_check)
    update_timer_ = loop_.AddTimer(kUpdateCheckAfter, [this] { StartUpdateCheck(); });
  printing_->Start();
  {
    // The update thread's close_down can reach the program only from this point until Close clears
    // the link.
    const std::lock_guard<std::mutex> lock(close_link_->mutex);
    close_link_->program = this;
  }
  {
    // Setting started_ and testing stop_asked_ under the same lock as the signal thread means
    // exactly one side calls BeginClose: Start, if the signal thread saw start-up still running,
    // or the signal thread itself.
    const std::lock_guard<std::mutex> lock(close_mutex_);
    started_ = true;
    if (!stop_asked_.load()) return 0;
  }
  // The signal came as the start-up ended: closed as once serving.
  BeginClose();
  return 0;
}

// Retries while the name is in use (EADDRINUSE), pumping events between tries for at most
// kEndpointRetryStep or what is left of the deadline; with the default 10000 ms that is about 100
// tries, then status 1.
int BridgeProgram::OpenEndpoint() {
  platform::MessageEndpoint::Options options;
  options.allowed_uids = config_.allowed_uids;
  options.diagnostic = [this](const std::string& line) { Say(line); };
  const platform::Deadline deadline = platform::Deadline::In(options_.endpoint_retry);
  for (;;) {
    auto opened = platform::MessageEndpoint::Open(
        options_.endpoint_name,
        [this](const platform::CopyData& message) { return dialog_->WindowProc(message); },
        options);
    if (opened.ok()) {
      // endpoint_ is set under close_mutex_ because ServedDialog reads it from the signal thread.
      const std::lock_guard<std::mutex> lock(close_mutex_);
      endpoint_ = std::move(*opened);
      return 0;
    }
    // A signal during the retries ends them with 0 and no endpoint.
    if (stop_asked_.load()) return 0;
    if (opened.status().code() != EADDRINUSE) {
      Say(options_.endpoint_name + " cannot be served: " + opened.status().ToString());
      return 1;
    }
    if (deadline.Expired()) {
      Say(options_.endpoint_name + " is served by another program");
      return 1;
    }
    // The old program of an update may still be closing.
    platform::PumpFor(std::min(kEndpointRetryStep, deadline.Remaining()));
  }
}

// Started once, on the dialog's first call; later calls do nothing.
void BridgeProgram::StartPrintServer() {
  if (print_server_ != nullptr) return;
  print_server_ = std::make_unique<CTCPSocketServer>(
      *sender_, PrintPortSettings{config_.print_address, config_.print_port, config_.print_allow},
      [this](const std::string& line) { Say(line); });
  print_server_->Start();
}

// The timer fires once: it is removed and its id zeroed so that Close does not remove it again.
void BridgeProgram::StartUpdateCheck() {
  loop_.RemoveTimer(update_timer_);
  update_timer_ = 0;
  UpdateContext context;
  // Called on the check's thread, perhaps after the program has gone.
  context.close_down = [link = close_link_] {
    const std::lock_guard<std::mutex> lock(link->mutex);
    if (link->program != nullptr) link->program->PostClose();
  };
  update_worker_ = std::make_unique<UpdateWorker>();
  update_worker_->Start(config_.update, std::move(context));
}

// Each descriptor is made only if the previous one was; if any fails, no signal thread is started.
void BridgeProgram::WatchSignals() {
  const sigset_t signals = CloseSignals();
  signal_fd_ = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd_ >= 0) signals_stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (signals_stop_ >= 0) later_request_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (later_request_ < 0) {
    Say("cannot take SIGTERM and SIGINT: " +
        platform::Status::PosixError("signalfd", errno).ToString());
    return;
  }
  signal_thread_ = std::thread([this] { TakeSignals(); });
}

// Null until the endpoint is held, so the signal thread never answers requests before there is an
// endpoint.
CHalcyraTestDlg* BridgeProgram::ServedDialog() {
  const std::lock_guard<std::mutex> lock(close_mutex_);
  return endpoint_ != nullptr ? dialog_.get() : nullptr;
}

void BridgeProgram::TakeSignals() {
  bool closing = false;
  bool in_start = false;  // the signal came during start-up
  bool asked = false;
  std::optional<platform::Deadline> next_ask;
  std::optional<platform::Deadline> give_up;
  for (;;) {
    pollfd fds[3] = {
        {signals_stop_, POLLIN, 0}, {signal_fd_, POLLIN, 0}, {later_request_, POLLIN, 0}};
    // With no deadline set, poll waits without limit; otherwise it waits the milliseconds left to
    // the nearer of the next ask and the give-up.
    const int timeout =
        next_ask ? static_cast<int>(std::min(next_ask->Remaining(), give_up->Remaining()).count())
                 : -1;
    // An interrupted poll simply loops again.
    if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
      Say("cannot take SIGTERM and SIGINT: " +
          platform::Status::PosixError("poll", errno).ToString());
      return;
    }
    // Close wakes this once the endpoint is closed; only a close begun by a signal answers the
    // requests that came last.
    if (fds[0].revents != 0) {
      // The endpoint has closed: whatever came last is answered too.
      if (CHalcyraTestDlg* dialog = ServedDialog(); closing && dialog != nullptr)
        AnswerUnrun(dialog->TakeQueued());
      return;
    }
    if (fds[1].revents != 0) {
      signalfd_siginfo info{};
      // The signalfd is nonblocking, so this drains every pending signal and one wake-up handles
      // them all.
      while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      // A second signal exits with status 1 at once through _exit, without the orderly close.
      if (closing) {
        Say(kSecondSignal);
        ::_exit(1);
      }
      closing = true;
      {
        const std::lock_guard<std::mutex> lock(close_mutex_);
        // The start-up decision is made under close_mutex_, pairing with Start's check of
        // stop_asked_.
        in_start = !started_;
        if (in_start) stop_asked_ = true;
      }
      if (in_start) {
        // Start-up ends at its next step; a box it shows is closed at once
        // and again until it has ended. The settings may not be read yet.
        next_ask = platform::Deadline::In(platform::Millis(0));
        give_up = platform::Deadline::In(std::chrono::seconds(kDefaultCloseWaitSeconds));
      } else {
        // Example: CLOSEWAITSECONDS 30 gives the first ask at 30 s and the give-up at 32 s, adding
        // kCancelWait of 2000 ms.
        const platform::Millis wait = std::chrono::seconds(config_.close_wait_seconds);
        next_ask = platform::Deadline::In(wait);
        give_up = platform::Deadline::In(wait + kCancelWait);
        BeginClose();
      }
    }
    // Woken by the callback that BeginClose hands to the dialog, for requests the endpoint took
    // after the close began.
    if (fds[2].revents != 0) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t n = ::read(later_request_, &count, sizeof count);
      if (CHalcyraTestDlg* dialog = ServedDialog()) AnswerUnrun(dialog->TakeQueued());
    }
    if (next_ask && next_ask->Expired()) {
      {
        const std::lock_guard<std::mutex> lock(close_mutex_);
        // Once Close has begun, or the interrupted start-up has finished and called BeginClose
        // itself, asking stops and the orderly close takes over.
        if (loop_ended_ || (in_start && started_)) {
          // Closing in its own order now.
          next_ask.reset();
          continue;
        }
        if (give_up->Expired()) {
          if (in_start) {
            Say(kStartGaveUp);
            ::_exit(1);
          }
          // The till is named when a request is running, else code 0 and an empty sender.
          const std::optional<TillRequest> running = dialog_->Running();
          Say(platform::FormatText(kGaveUp, running ? running->code : 0,
                                   running ? running->sender : std::string()));
          ::_exit(1);
        }
      }
      // The CLOSEWAITSECONDS line is said only on the first ask, and never during start-up.
      if (!asked && !in_start)
        Say(platform::FormatText(kAskingToCancel, config_.close_wait_seconds));
      asked = true;
      if (options_.cancel_window) options_.cancel_window();
      next_ask = platform::Deadline::In(kCancelRetry);
    }
  }
}

// Quitting the loop stops new requests from being started; the dialog returns its queued requests
// and keeps the callback that wakes the signal thread for later ones.
void BridgeProgram::BeginClose() {
  loop_.Quit();
  AnswerUnrun(dialog_->BeginClose([fd = later_request_] { Wake(fd); }));
}

// Each request waits up to kCloseAnswerWait for its till to take the answer.
void BridgeProgram::AnswerUnrun(const std::vector<TillRequest>& requests) {
  if (requests.empty()) return;
  Say(platform::FormatText(kNotRun, requests.size()));
  for (const TillRequest& request : requests) dialog_->AnswerUnrun(request, kCloseAnswerWait);
}

// Only the first call posts; the Quit runs on the loop after what is running now, so a request in
// progress answers first.
void BridgeProgram::PostClose() {
  {
    const std::lock_guard<std::mutex> lock(close_mutex_);
    if (close_posted_) return;
    close_posted_ = true;
  }
  loop_.Post([this] { loop_.Quit(); });
}

int BridgeProgram::Run() {
  // Not started: a signal ended the start-up, and nothing was served.
  if (started_) loop_.Run();
  Close();
  return 0;
}

// loop_ended_ is set first so that the signal thread stops asking; the link is cleared before the
// workers stop; the endpoint closes before the signal thread is woken, so its last TakeQueued sees
// every request; the view is detached before it is destroyed.
void BridgeProgram::Close() {
  if (closed_) return;
  closed_ = true;
  {
    const std::lock_guard<std::mutex> lock(close_mutex_);
    loop_ended_ = true;
  }
  {
    const std::lock_guard<std::mutex> lock(close_link_->mutex);
    close_link_->program = nullptr;
  }
  if (dialog_ != nullptr) dialog_->Stop();
  if (update_timer_ != 0) loop_.RemoveTimer(update_timer_);
  if (print_server_ != nullptr && !print_server_->Stop())
    Say("the print port did not stop in time");
  if (printing_ != nullptr && !printing_->Stop())
    Say("the receipt forwarding did not stop in time");
  if (update_worker_ != nullptr && !update_worker_->Stop())
    Say("the update check did not stop in time");
  if (endpoint_ != nullptr) endpoint_->Close();
  if (signal_thread_.joinable()) {
    Wake(signals_stop_);
    signal_thread_.join();
  }
  if (dialog_ != nullptr) dialog_->SetView(nullptr);
  view_.reset();
}

}  // namespace halcyra
