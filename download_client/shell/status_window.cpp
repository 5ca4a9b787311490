/*
 * Implements the download status window. The constructor lays out four label and read-only box
 * rows, a progress bar, a cancel button and two timers. Form_Load clears the boxes and arms the
 * one-shot start timer. The start tick runs the whole session under busy_, which Form_Unload uses
 * to refuse a close. The update timer, which RunSession enables, polls the engine held in the
 * shared state_ and copies its state, file and progress into the window. It also copies new
 * downloads into files_ as rows. Any exception ends the session or the tick without a message.
 */
#include "download_client/shell/status_window.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/clock.h"

namespace travoke {

using platform::forms::Control;
using platform::forms::ControlKind;
using platform::forms::SystemColour;
using platform::windows::Prompt;
using platform::windows::PromptButtons;
using platform::windows::PromptIcon;

namespace {

// Indexed by the engine's state number, 0 through 10. StateText guards the range.
constexpr std::array<const char*, 11> kStateTexts = {
    "IDLE",
    "PROCESSING SET TIME REQUEST",
    "PROCESSING CONFIG SYS VARIABLE REQUEST",
    "PROCESSING MESSAGE REQUEST",
    "DOWNLOADING FILE",
    "PROCESSING SET PASSWORD REQUEST",
    "CONNECTING TO TRAVOKE SERVER",
    "DISCONNECTING FROM TRAVOKE SERVER",
    "UPLOADING FILE",
    "DOWNLOADING TMS APPLICATION...",
    "WAITING FOR DEVICE TO REBOOT. PLEASE WAIT..."};

// The date and time of a row: the short date, a blank, HH:MM:SS.
std::string RowTime(const ShortDate& short_date) {
  // Wall time from the platform clock, split into local fields. short_date formats the date from
  // the same fields, so the date and the time of a row always agree.
  const std::time_t now = std::chrono::system_clock::to_time_t(platform::GetClock().WallNow());
  std::tm local{};
  localtime_r(&now, &local);
  char clock[40];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return short_date(local) + " " + clock;
}

}  // namespace

std::string LocaleShortDate(const std::tm& local) {
  char text[64];
  // strftime returns 0 when the text does not fit, which gives an empty string rather than
  // unterminated bytes.
  const size_t n = std::strftime(text, sizeof text, "%x", &local);
  return std::string(text, n);
}

std::string frmTravokeStatus::StateText(int32_t lCurrentState) {
  // A state outside 0 to 10, such as -1 or 11, reads UNKNOWN instead of indexing past the table.
  if (lCurrentState < 0 || lCurrentState >= static_cast<int32_t>(kStateTexts.size()))
    return "UNKNOWN";
  return kStateTexts[static_cast<size_t>(lCurrentState)];
}

frmTravokeStatus::frmTravokeStatus(TravokeClnt::ProcessObjects& state, std::string config_folder,
                                   platform::windows::PromptService& prompts, Control& files,
                                   ShortDate short_date)
    : Form(std::string(kFormName)),
      state_(state),
      config_folder_(std::move(config_folder)),
      prompts_(prompts),
      files_(files),
      short_date_(std::move(short_date)) {
  SetCaption(kCaption);
  SetSize(6720, 2880);
  const char* labels[] = {"Status", "Folder", "Filename", "Filesize (bytes)"};
  // Row i sits 420 units below row i-1. The boxes are indexed, so Element(i) finds box i: 0 state,
  // 1 folder, 2 file name, 3 size.
  for (int i = 0; i < 4; ++i) {
    Control& label = Add("lblTravoke", i, ControlKind::kLabel);
    label.SetText(labels[i]);
    label.Move(120, 180 + i * 420, 1440, 285);
    Control& box = Add("txtTravoke", i, ControlKind::kTextBox);
    box.Move(1680, 120 + i * 420, 4920, 315);
    box.SetTakesNoTyping(true);
  }
  Add("ProgressBar1", ControlKind::kProgressBar).Move(120, 1860, 6480, 255);
  Control& cancel = Add("cmdCancel", ControlKind::kButton);
  cancel.SetText("Cancel Communications");
  cancel.Move(2160, 2280, 2400, 435);
  // Only raises the engine's flag, and does nothing before an engine exists. The running session
  // notices the flag and fails, so a cancel ends in the failure box.
  cancel.OnClick([this] {
    if (state_.oProtocol) state_.oProtocol->bCancelComms = true;
  });
  // Created disabled, with a 300 ms interval. Form_Load enables it, so the session begins after
  // the window is shown.
  AddTimer("tmrStart", kStartDelay, false).OnTick([this] { tmrStart_Timer(); });
  AddTimer("tmrUpdate").OnTick([this] { tmrUpdate_Timer(); });
}

void frmTravokeStatus::Form_Load() {
  busy_ = false;
  for (int i = 0; i < 4; ++i) {
    Element(i).SetText("");
    Element(i).SetBackColour(SystemColour::kButtonFace);
  }
  Timer("tmrStart").SetEnabled(true);
}

void frmTravokeStatus::tmrStart_Timer() {
  // Disabled first so that it fires only once. The session then runs to its end inside this tick.
  Timer("tmrStart").SetEnabled(false);
  busy_ = true;
  try {
    RunSession();
  } catch (...) {
    // An unexpected failure closes the window without a message.
  }
  // busy_ must be cleared before Unload, otherwise Form_Unload cancels the close.
  busy_ = false;
  Unload();
}

void frmTravokeStatus::RunSession() {
  // Each session gets a new engine. A config the shell already loaded is kept.
  state_.oProtocol = std::make_unique<TTravokeProtocol>();
  if (!state_.oConfig) state_.oConfig = std::make_unique<TTravokeClientConfig>();
  Timer("tmrUpdate").SetInterval(kUpdateInterval);
  Timer("tmrUpdate").SetEnabled(true);
  // rows_ counts the engine's download entries already added to files_. It restarts with the new
  // engine.
  rows_ = 0;
  // The downloaded script's allow-list is read from this folder's file.
  state_.strConfigFileDir = config_folder_;
  TTravokeProtocol& protocol = *state_.oProtocol;
  TTravokeClientConfig& config = *state_.oConfig;
  // A nonzero result is a failure. The box shows kFailed, a CRLF, then the engine's message, and
  // the success box is not shown.
  if (protocol.DoTravokeProtocol(config, config_folder_, state_.lProfileId) != 0) {
    prompts_.Ask(Prompt{std::string(kFailed) + "\r\n" + protocol.strErrorMessage(), Caption(),
                        PromptButtons::kOk, PromptIcon::kWarning});
    return;
  }
  // Only mode 0 with the script flag runs the script. Refresh shows the script step before the run
  // blocks.
  if (config.lOperatingMode == 0 && config.bExecuteScriptFile) {
    Element(0).SetText(kScriptStep);
    Element(1).SetText(config.strWorkingFolder);
    Element(2).SetText(config.strScriptFileName);
    Refresh();
    TravokeClnt::RunDownloadedScript(protocol.strBaseFolder());
  }
  prompts_.Ask(
      Prompt{std::string(kSucceeded), Caption(), PromptButtons::kOk, PromptIcon::kInformation});
}

void frmTravokeStatus::tmrUpdate_Timer() {
  // Before the first session there is no engine, so a tick does nothing.
  if (!state_.oProtocol) return;
  try {
    const TTravokeProtocol& protocol = *state_.oProtocol;
    Control& bar = (*this)["ProgressBar1"];
    const int32_t current = protocol.lCurrentState();
    if (current == kStateDeviceRestart) bar.SetValue(0);
    Element(0).SetText(StateText(current));
    Element(1).SetText(protocol.strCurrentFolder());
    Element(2).SetText(protocol.strDownloadFileName());
    const int32_t size = protocol.lDownloadFileSize();
    Element(3).SetText(std::to_string(size));
    bar.SetMinimum(0);
    bar.SetMaximum(100);
    // Percent of the file received, for example 50 of 100 bytes gives 50. A size of 0 leaves the
    // bar unchanged, and a share over 100 (20 bytes of a 10-byte file gives 200) is ignored, so
    // the bar keeps its last value.
    if (size > 0) {
      const double share = static_cast<double>(protocol.lFileBytesDownloaded()) / size * 100;
      if (share <= 100) bar.SetValue(static_cast<int>(std::nearbyint(share)));
    }
    const int32_t downloaded = protocol.lNumFilesDownloaded();
    // Every entry finished since the last tick is added, in the engine's order. Keys are the
    // list's row count plus one, then K, so they continue after rows already there: an existing 1K
    // is followed by 2K.
    for (; rows_ < downloaded; ++rows_) {
      files_.AddRow(std::to_string(files_.RowCount() + 1) + "K",
                    {RowTime(short_date_), protocol.GetFolderFromDownloadArray(rows_),
                     protocol.GetFileNameFromDownloadArray(rows_)});
    }
  } catch (...) {
    // A tick that fails ends quietly; the next one tries again.
  }
}

}  // namespace travoke
