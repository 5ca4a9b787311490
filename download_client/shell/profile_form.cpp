/*
 * Builds a four-tab profile editor whose controls are all found by name, sets them to defaults on
 * load, and then fills them from the profile when one is being edited. ModeRule, PassThruRule,
 * UploadRule, KeyFileRule, PlatformRule and NewFolderRule enable or refill the dependent controls
 * whenever a choice changes, and each of them calls Changed, which enables Apply. Apply copies
 * every control into the shared oConfig and saves it. Close offers to save while Apply is enabled,
 * and the unload handler reloads the profile from file into oConfig. The link buttons edit oConfig
 * directly through the Network Settings dialog or the serial dialog callback.
 */
#include "download_client/shell/profile_form.h"

#include <array>
#include <utility>

#include "common/mervasco_string.h"
#include "common/text_box_format.h"
#include "download_client/shell/network_config_dialog.h"
#include "download_client/shell/select_folder_dialog.h"
#include "platform/forms/dialog_service.h"

namespace travoke {

using platform::forms::Control;
using platform::forms::ControlKind;
using platform::forms::SetControlEnabled;
using platform::windows::Prompt;
using platform::windows::PromptAnswer;
using platform::windows::PromptButtons;
using platform::windows::PromptIcon;
namespace MervascoString = common::MervascoString;

namespace {

// Tab i shows frame fraTravoke(i), whose caption is kFrames[i].
constexpr std::array<std::string_view, 4> kTabs = {"General", "Communications", "Client",
                                                   "Logging"};
constexpr std::array<std::string_view, 4> kFrames = {"General Settings", "Communication Settings",
                                                     "Client Settings", "Logging"};
// The list index is the operating mode number: cmdApply_Click stores index 0 to 3 as
// lOperatingMode, and ModeRule uses the same index into kDescriptions.
constexpr std::array<std::string_view, 4> kModes = {
    "Quorvane Travoke Service Client (TCP/IP)", "Verifone Device Travoke Service Client (Serial)",
    "Verifone Device to Quorvane Travoke Service Pass-Thru",
    "Verifone Device to Verifone Device Pass-Thru"};
constexpr std::array<std::string_view, 4> kDescriptions = {
    "Travoke client connects to Quorvane Travoke Service over an IP connection and pulls down any "
    "files that are ready for download",
    "Travoke client connects to verifone Device over a serial connection and pulls down files "
    "from the Verifone device",
    "Travoke client acts as a pass-thru middle man. Travoke client establishes an iP connection to "
    "Quorvane Travoke Service. Travoke client then creates a serial connection to a Verifone "
    "device. The Verifone device acts as a client to the Quorvane Travoke Service",
    "Travoke Client acts as a pass-thru middle man. Travoke client to establishes a serial "
    "connection to a Verifone device which acts as the server. Travoke client establishes a "
    "connection to a second verifone device which then acts as a client to the first Verifone "
    "device"};
// The index maps to lPassThruType 0, 1 and 2 in FillFields and cmdApply_Click. UploadCase matches
// the middle entry by its text, kUploadType.
constexpr std::array<std::string_view, 3> kPassThruTypes = {
    "Download files from the server to the device", frmTravokeConfig::kUploadType,
    "Force device to perform full download"};
// The order matches txtComms(0) to txtComms(4) and the five timeout and attempt fields read and
// written in FillFields and cmdApply_Click.
constexpr std::array<std::string_view, 5> kCommsLabels = {
    "Single Character Timeout (Seconds)", "Read Packet Timeout (Seconds)", "Connection Attempts",
    "Send Packet Attempts", "Read Packet Attempts"};

// A max_length of 0 leaves the box without a length limit, and digits attaches the DigitsOnly key
// filter.
struct Box {
  const char* name;
  const char* label;
  size_t max_length;
  bool digits;
};
// The text boxes of the client frame, in tab order.
constexpr std::array<Box, 8> kClientBoxes = {{{"txtTid", "Terminal ID", 32, false},
                                              {"txtPTID", "PTID", 15, true},
                                              {"txtMemory", "Memory", 8, true},
                                              {"txtBlockSize", "Block Size", 8, true},
                                              {"txtConfigTitle", "Config Title", 16, false},
                                              {"txtReleaseTitle", "Release Title", 16, false},
                                              {"txtBaseFolder", "Base Folder", 0, false},
                                              {"txtScriptFileName", "Script File Name", 0, false}}};

// The key press filter for digit boxes passes each key through NumericBox with its three further
// arguments set to zero and returns the result.
int16_t DigitsOnly(int16_t key) {
  return common::TextBoxFormat::NumericBox(key, 0, 0, 0);
}

// Selects `text` in `list`, adding it at the end when the list lacks it.
void SelectOrAdd(Control& list, const std::string& text) {
  // A saved value missing from the refilled list is appended and selected, so the value Apply
  // reads back is still the saved text.
  if (list.SelectText(text)) return;
  list.AddItem(text);
  list.SetListIndex(list.ListCount() - 1);
}

}  // namespace

// Builds every control once. Later code finds them by name through C() or operator[], so the names
// given here must match those lookups exactly.
frmTravokeConfig::frmTravokeConfig(TravokeClnt::ProcessObjects& state, std::string config_folder,
                                   platform::windows::PromptService& prompts,
                                   SerialDialog serial_dialog)
    : Form(std::string(kFormName)),
      state_(state),
      config_folder_(std::move(config_folder)),
      prompts_(prompts),
      serial_dialog_(std::move(serial_dialog)) {
  SetCaption(kCaption);
  SetSize(9000, 9600);
  Control& tabs = Add("TabStrip1", ControlKind::kTabStrip);
  for (std::string_view tab : kTabs) tabs.AddItem(tab);
  tabs.Move(120, 60, 8700, 375);
  // Clicking a tab shows the frame with the same index as the tab strip's selected item.
  tabs.OnClick([this] { ShowTab((*this)["TabStrip1"].ListIndex()); });
  std::array<Control*, 4> frames{};
  for (int i = 0; i < 4; ++i) {
    // Creates the indexed control array that ShowTab and ModeRule address as ("fraTravoke", i).
    frames[static_cast<size_t>(i)] = &Add("fraTravoke", i, ControlKind::kFrame);
    frames[static_cast<size_t>(i)]->SetText(kFrames[static_cast<size_t>(i)]);
    frames[static_cast<size_t>(i)]->Move(120, 480, 8700, 8100);
  }
  // The label sits 45 twips lower than its control's top so that the text lines up with the box
  // beside it.
  const auto label = [this](std::string_view name, std::string_view text, Control* frame,
                            platform::forms::Twips top) {
    Control& l = Add(name, ControlKind::kLabel, frame);
    l.SetText(text);
    l.Move(120, top + 45, 2900, 255);
  };
  const auto changed = [this] { Changed(); };
  // A control at row `row` of its frame; labelled when `text` is not empty.
  const auto add = [&](std::string_view name, ControlKind kind, int frame, int row,
                       std::string_view text) -> Control& {
    Control* f = frames[static_cast<size_t>(frame)];
    // Rows are 400 twips apart from a top of 300: row 1 is at 700 and row 6 at 2700. Rows 2 to 5
    // of the General frame are left free for capDescription, which covers 1100 to 2300.
    const platform::forms::Twips top = 300 + row * 400;
    Control& c = Add(name, kind, f);
    if (kind == ControlKind::kCheckBox) {
      c.SetText(text);
      c.Move(120, top, 8400, 315);
    } else {
      // The label's name swaps the control's three-letter prefix for "lbl", so "txtProfileName"
      // becomes "lblProfileName".
      if (!text.empty()) label("lbl" + std::string(name).substr(3), text, f, top);
      c.Move(3100, top, 5400, 315);
    }
    // Typing is reported through OnChange, and choosing or ticking through OnClick, so a combo box
    // gets both and any edit enables Apply.
    if (kind == ControlKind::kTextBox || kind == ControlKind::kComboBox) c.OnChange(changed);
    if (kind == ControlKind::kDropDownList || kind == ControlKind::kComboBox ||
        kind == ControlKind::kCheckBox)
      c.OnClick(changed);
    return c;
  };

  // General.
  add("txtProfileName", ControlKind::kTextBox, 0, 0, "Travoke Profile Name");
  add("cboOperatingMode", ControlKind::kDropDownList, 0, 1, "Operating Mode").OnClick([this] {
    ModeRule();
  });
  // Added directly rather than through add, so it gets no caption label and no change handler, and
  // ModeRule sets its text.
  Control& description = Add("capDescription", ControlKind::kLabel, frames[0]);
  description.Move(120, 1100, 8400, 1200);
  add("cboPassThruType", ControlKind::kDropDownList, 0, 6, "Pass-Thru Type").OnClick([this] {
    PassThruRule();
  });
  add("chkUploadAllFiles", ControlKind::kCheckBox, 0, 7, "Upload all files from the device")
      .OnClick([this] { UploadRule(); });
  add("chkUploadLogFiles", ControlKind::kCheckBox, 0, 8, "Upload log files from the device");
  add("chkUploadTransactionFile", ControlKind::kCheckBox, 0, 9,
      "Upload offline transaction file from the device");

  // Communications.
  Control& comms = add("cmdComms", ControlKind::kButton, 1, 0, "");
  comms.SetText("C&onfigure Server Communications");
  comms.OnClick([this] { cmdComms_Click(); });
  Control& client_comms = add("cmdClientComms", ControlKind::kButton, 1, 1, "");
  client_comms.SetText("Configure Client Communications");
  client_comms.OnClick([this] { cmdClientComms_Click(); });
  Control& timeouts = Add("fraTimeouts", ControlKind::kFrame, frames[1]);
  timeouts.SetText("Timeouts / Attempts");
  timeouts.Move(120, 1200, 8400, 2400);
  for (int i = 0; i < 5; ++i) {
    const platform::forms::Twips top = 300 + i * 400;
    label("lblComms" + std::to_string(i), kCommsLabels[static_cast<size_t>(i)], &timeouts, top);
    // txtComms(0..4) take up to three digits each and are placed inside the nested Timeouts frame.
    Control& box = Add("txtComms", i, ControlKind::kTextBox, &timeouts);
    box.Move(3100, top, 735, 315);
    box.SetMaxLength(3);
    box.OnKeyPress(DigitsOnly);
    box.OnChange(changed);
  }

  // Client.
  add("cboPlatForm", ControlKind::kDropDownList, 2, 0, "Platform").OnClick([this] {
    PlatformRule();
  });
  add("cboEprom", ControlKind::kDropDownList, 2, 1, "Eprom ID");
  add("cboApp", ControlKind::kComboBox, 2, 2, "Application");
  // The client boxes take rows 3 to 10, and the controls after them continue counting, down to
  // cmdKeyFileLoc on row 17 (top 7100, inside the frame's 8100 height).
  int row = 3;
  for (const Box& b : kClientBoxes) {
    Control& box = add(b.name, ControlKind::kTextBox, 2, row++, b.label);
    if (b.max_length > 0) box.SetMaxLength(b.max_length);
    if (b.digits) box.OnKeyPress(DigitsOnly);
  }
  add("cboDlType", ControlKind::kDropDownList, 2, row++, "Dnld Type");
  // The base folder path can only be set by the browse button below.
  C("txtBaseFolder").SetTakesNoTyping(true);
  Control& browse = add("cmdBrowse", ControlKind::kButton, 2, row++, "");
  browse.SetText("...");
  browse.OnClick([this] { BrowseFolder("Select Travoke base folder", "txtBaseFolder"); });
  add("chkNewFolder", ControlKind::kCheckBox, 2, row++,
      "Generate a new folder for every download attempt")
      .OnClick([this] { NewFolderRule(); });
  add("chkDeleteFolder", ControlKind::kCheckBox, 2, row++, "Delete new folders at startup ");
  add("chkExecuteScript", ControlKind::kCheckBox, 2, row++,
      "Execute script file after successful download");
  add("chkInjectPublicKey", ControlKind::kCheckBox, 2, row++, "Inject Public Keyfile")
      .OnClick([this] { KeyFileRule(); });
  add("txtKeyFileLoc", ControlKind::kTextBox, 2, row++, "Public key file location")
      .SetTakesNoTyping(true);
  Control& key_browse = add("cmdKeyFileLoc", ControlKind::kButton, 2, row++, "");
  key_browse.SetText("...");
  key_browse.OnClick([this] { BrowseFolder("Select public key file folder", "txtKeyFileLoc"); });

  // Logging.
  add("chkLogging", ControlKind::kCheckBox, 3, 0, "Client Logging Enabled");
  add("txtLogPath", ControlKind::kTextBox, 3, 1, "Select log file folder").SetTakesNoTyping(true);
  Control& log_browse = add("cmdLogBrowse", ControlKind::kButton, 3, 2, "");
  log_browse.SetText("...");
  log_browse.OnClick([this] { BrowseFolder("Select Travoke logfile folder", "txtLogPath"); });
  add("txtLogFileName", ControlKind::kTextBox, 3, 3, "Log file name");
  add("chkLogControlPkt", ControlKind::kCheckBox, 3, 4, "Log control characters ");
  add("chkLogProcessPkt", ControlKind::kCheckBox, 3, 5, "Log Travoke packets");

  // Apply and Close belong to the form itself, so they stay visible on every tab.
  Control& apply = Add("cmdApply", ControlKind::kButton);
  apply.SetText("&Apply");
  apply.Move(6000, 8700, 1335, 375);
  apply.OnClick([this] { cmdApply_Click(); });
  Control& close = Add("cmdClose", ControlKind::kButton);
  close.SetText("&Close");
  close.Move(7480, 8700, 1335, 375);
  close.OnClick([this] { cmdClose_Click(); });
}

// Creates oConfig the first time it is needed, so every later Config() call has a profile object
// to work on.
TTravokeClientConfig& frmTravokeConfig::Config() {
  if (!state_.oConfig) state_.oConfig = std::make_unique<TTravokeClientConfig>();
  return *state_.oConfig;
}

// Only the frame at `tab` is shown. A negative tab hides all four and leaves the strip's selection
// as it is.
void frmTravokeConfig::ShowTab(int tab) {
  for (int i = 0; i < 4; ++i) (*this)("fraTravoke", i).SetVisible(i == tab);
  if (tab >= 0) (*this)["TabStrip1"].SetListIndex(tab);
}

// Resets every control to its default before any profile is read, so a new profile shows defaults.
// Because each rule calls Changed, Apply is disabled explicitly at the end of both paths.
void frmTravokeConfig::Form_Load() {
  // Stays false until cmdApply_Click saves successfully.
  state_.bProfileSaved = false;
  ShowTab(0);
  C("txtProfileName").SetText("");
  Control& modes = C("cboOperatingMode");
  modes.Clear();
  for (std::string_view m : kModes) modes.AddItem(m);
  modes.SetListIndex(0);
  ModeRule();
  Control& types = C("cboPassThruType");
  types.Clear();
  for (std::string_view t : kPassThruTypes) types.AddItem(t);
  types.SetListIndex(0);
  for (const char* box : {"chkUploadAllFiles", "chkUploadLogFiles", "chkUploadTransactionFile"})
    C(box).SetValue(0);
  UploadRule();
  PassThruRule();
  // Reads the platform lists from the configuration folder before the platform list is filled,
  // because PlatformRule and FillFields index into them.
  Config().GetPlatforms(config_folder_);
  Control& platforms = C("cboPlatForm");
  platforms.Clear();
  for (int32_t i = 0; i < Config().lPlatformCount(); ++i)
    platforms.AddItem(Config().GetPlatFormName(i));
  if (platforms.ListCount() > 0) platforms.SetListIndex(0);
  PlatformRule();
  Control& dl = C("cboDlType");
  dl.Clear();
  dl.AddItem("Full");
  dl.AddItem("Partial");
  dl.SetListIndex(0);
  for (const char* box : {"txtTid", "txtPTID", "txtBlockSize", "txtMemory", "txtConfigTitle",
                          "txtReleaseTitle", "txtLogFileName", "txtLogPath"})
    C(box).SetText("");
  for (int i = 0; i < 5; ++i) (*this)("txtComms", i).SetText("");
  C("chkLogging").SetValue(1);
  C("chkLogControlPkt").SetValue(0);
  C("chkLogProcessPkt").SetValue(0);
  C("chkInjectPublicKey").SetValue(0);
  KeyFileRule();

  // A negative profile id means a new profile, so the defaults stay and nothing is read.
  if (state_.lProfileId < 0) {
    SetControlEnabled(false, C("cmdApply"));
    return;
  }
  // A nonzero return means the read failed. The error text is shown and the form unloads without
  // filling its fields.
  if (Config().GetConfiguration(config_folder_, state_.lProfileId) != 0) {
    prompts_.Ask(Prompt{std::string(kLoadFailed) + "\r\n" + Config().strErrorMessage, Caption(),
                        PromptButtons::kOk, PromptIcon::kWarning});
    Unload();
    return;
  }
  FillFields();
  UploadRule();
  PassThruRule();
  // Disabled last, because FillFields and the rules above each enable Apply through Changed.
  SetControlEnabled(false, C("cmdApply"));
}

void frmTravokeConfig::FillFields() {
  const TTravokeClientConfig c = Config();  // the rules below must not see it change
  C("txtProfileName").SetText(c.strProfileName);
  if (c.lOperatingMode >= 0 && c.lOperatingMode < 4) {
    C("cboOperatingMode").SetListIndex(c.lOperatingMode);
    ModeRule();
  }
  // PlatformRule clears and refills cboEprom and cboApp for the selected platform, so it must run
  // after the platform is selected and before their saved values are selected.
  SelectOrAdd(C("cboPlatForm"), c.strPlatformName);
  PlatformRule();
  SelectOrAdd(C("cboEprom"), c.strEpromID);
  SelectOrAdd(C("cboApp"), c.strApplicationID);
  // 0 selects Full, and any other value selects Partial.
  C("cboDlType").SetListIndex(c.lDownloadType == 0 ? 0 : 1);
  C("txtTid").SetText(c.strTerminalId);
  C("txtPTID").SetText(c.strPTid);
  C("txtMemory").SetText(std::to_string(c.lMemory));
  C("txtBlockSize").SetText(std::to_string(c.lBlockSize));
  C("txtConfigTitle").SetText(c.strConfigTitle);
  C("txtReleaseTitle").SetText(c.strReleaseTitle);
  C("txtBaseFolder").SetText(c.strWorkingFolder);
  C("chkNewFolder").SetValue(c.bFolderperDownloadAttempt ? 1 : 0);
  C("chkDeleteFolder").SetValue(c.bDeleteFolderPerDownloadAttempt ? 1 : 0);
  C("txtScriptFileName").SetText(c.strScriptFileName);
  C("chkExecuteScript").SetValue(c.bExecuteScriptFile ? 1 : 0);
  C("chkInjectPublicKey").SetValue(c.bInjectPublicKeyFile ? 1 : 0);
  // Enables or disables the key file box before its saved location is written into it.
  KeyFileRule();
  C("txtKeyFileLoc").SetText(c.strPublickeyLocation);
  const int32_t comms[5] = {c.lCharTimeout, c.lReadPacketTimeout, c.lConnectAttempts,
                            c.lSendPacketAttempts, c.lReadPacketAttempts};
  for (int i = 0; i < 5; ++i) (*this)("txtComms", i).SetText(std::to_string(comms[i]));
  C("chkLogging").SetValue(c.bLoggingEnabled ? 1 : 0);
  C("txtLogPath").SetText(c.strLogFilePath);
  C("txtLogFileName").SetText(c.strLogFileName);
  C("chkLogControlPkt").SetValue(c.bLogControlPackets ? 1 : 0);
  C("chkLogProcessPkt").SetValue(c.bLogProcessingPackets ? 1 : 0);
  // 0 maps to index 0, 2 to index 2, and any other value to index 1 (upload), so 5 shows as the
  // upload type.
  C("cboPassThruType").SetListIndex(c.lPassThruType == 0 ? 0 : c.lPassThruType == 2 ? 2 : 1);
  // 0 means all files. Otherwise bit 1 is log files and bit 2 the transaction file: 3 ticks both,
  // and 2 ticks only the transaction file, while the all-files box keeps the 0 set by Form_Load.
  if (c.lUploadFileType == 0) {
    C("chkUploadAllFiles").SetValue(1);
  } else {
    C("chkUploadLogFiles").SetValue((c.lUploadFileType & 1) != 0 ? 1 : 0);
    C("chkUploadTransactionFile").SetValue((c.lUploadFileType & 2) != 0 ? 1 : 0);
  }
}

// True only in mode index 2 (device to service pass-thru) when the selected pass-thru type is the
// upload text.
bool frmTravokeConfig::UploadCase() const {
  return C("cboOperatingMode").ListIndex() == 2 && C("cboPassThruType").Text() == kUploadType;
}

// Client communications are offered only in the pass-thru modes 2 and 3, the Client frame is
// disabled in mode 3, and the pass-thru type can be chosen only in mode 2. Index -1 gives an empty
// description.
void frmTravokeConfig::ModeRule() {
  const int mode = C("cboOperatingMode").ListIndex();
  C("cmdComms").SetEnabled(true);
  C("cmdClientComms").SetEnabled(mode == 2 || mode == 3);
  C("capDescription").SetText(mode >= 0 ? kDescriptions[static_cast<size_t>(mode)] : "");
  (*this)("fraTravoke", 2).SetEnabled(mode != 3);
  SetControlEnabled(mode == 2, C("cboPassThruType"));
  PassThruRule();
  Changed();
}

// Outside the upload case all three upload boxes are disabled and key injection is allowed. In the
// upload case key injection is disabled, and UploadRule then decides which upload boxes are
// enabled.
void frmTravokeConfig::PassThruRule() {
  const bool upload = UploadCase();
  C("chkUploadAllFiles").SetEnabled(upload);
  if (!upload) {
    C("chkUploadLogFiles").SetEnabled(false);
    C("chkUploadTransactionFile").SetEnabled(false);
  }
  C("chkInjectPublicKey").SetEnabled(!upload);
  KeyFileRule();
  UploadRule();
  Changed();
}

// The log and transaction boxes are enabled only in the upload case with all-files unticked. For
// example, mode 2 with upload chosen and all-files ticked leaves both boxes disabled.
void frmTravokeConfig::UploadRule() {
  const bool upload = UploadCase();
  const bool pick = upload && C("chkUploadAllFiles").Value() == 0;
  C("chkUploadAllFiles").SetEnabled(upload);
  C("chkUploadLogFiles").SetEnabled(pick);
  C("chkUploadTransactionFile").SetEnabled(pick);
  Changed();
}

void frmTravokeConfig::KeyFileRule() {
  const bool checked = C("chkInjectPublicKey").Value() != 0;
  SetControlEnabled(checked, C("txtKeyFileLoc"));
  C("cmdKeyFileLoc").SetEnabled(checked);
  Changed();
}

// With no platform selected (an empty list) the Eprom and Application lists keep their contents.
// Otherwise both are refilled for that platform and their first items selected.
void frmTravokeConfig::PlatformRule() {
  const int index = C("cboPlatForm").ListIndex();
  if (index < 0) return;
  Control& eproms = C("cboEprom");
  Control& apps = C("cboApp");
  eproms.Clear();
  apps.Clear();
  for (int32_t i = 0; i < Config().GetEpromCount(index); ++i)
    eproms.AddItem(Config().GetEpromName(index, i));
  for (int32_t i = 0; i < Config().GetApplicationCount(index); ++i)
    apps.AddItem(Config().GetApplicationName(index, i));
  if (eproms.ListCount() > 0) eproms.SetListIndex(0);
  if (apps.ListCount() > 0) apps.SetListIndex(0);
  Changed();
}

// Unticking new folders also unticks delete folders and disables that box, because deleting
// applies only to generated folders.
void frmTravokeConfig::NewFolderRule() {
  const bool checked = C("chkNewFolder").Value() != 0;
  if (!checked) C("chkDeleteFolder").SetValue(0);
  C("chkDeleteFolder").SetEnabled(checked);
  Changed();
}

// Writes lOperatingMode straight into oConfig to tell the dialog which side it edits. TCP/IP modes
// 0 and 2 use Network Settings, and the serial modes use the serial callback. cmdApply_Click later
// overwrites lOperatingMode from the mode list.
void frmTravokeConfig::cmdComms_Click() {
  const int mode = C("cboOperatingMode").ListIndex();
  if (mode == 0 || mode == 2) {
    Config().lOperatingMode = 0;
    frmPTNetworkConfig dialog(Config());
    platform::forms::ShowModal(dialog);
  } else {
    Config().lOperatingMode = 1;
    // With no callback set, nothing is shown. The callback's result is ignored and Apply is
    // enabled either way.
    if (serial_dialog_) serial_dialog_(Config());
  }
  Changed();
}

void frmTravokeConfig::cmdClientComms_Click() {
  // Mode 2 tells the serial dialog to edit the device side of the pass-thru.
  Config().lOperatingMode = 2;
  if (serial_dialog_) serial_dialog_(Config());
  Changed();
}

// The folder travels through the shell state: it is seeded from the box, edited by frmSelDir, and
// read back. An empty folder afterwards leaves the box and Apply as they were.
void frmTravokeConfig::BrowseFolder(std::string_view caption, std::string_view box) {
  state_.strFolderCaption = std::string(caption);
  state_.strFolder = C(box).Text();
  frmSelDir dialog(state_.strFolder, state_.strFolderCaption, prompts_);
  platform::forms::ShowModal(dialog);
  if (!state_.strFolder.empty()) {
    C(box).SetText(state_.strFolder);
    Changed();
  }
}

// Copies every control into oConfig, which already holds any link settings set through the
// Communications buttons, and then saves the profile.
void frmTravokeConfig::cmdApply_Click() {
  TTravokeClientConfig& c = Config();
  c.strProfileName = C("txtProfileName").Text();
  c.strPlatformName = C("cboPlatForm").Text();
  c.strEpromID = C("cboEprom").Text();
  c.strApplicationID = C("cboApp").Text();
  c.strTerminalId = C("txtTid").Text();
  c.strPTid = C("txtPTID").Text();
  c.lMemory = MervascoString::SafeCLng(C("txtMemory").Text());
  c.lBlockSize = MervascoString::SafeCLng(C("txtBlockSize").Text());
  c.lDownloadType = C("cboDlType").Text() == "Full" ? 0 : 1;
  c.strConfigTitle = C("txtConfigTitle").Text();
  c.strReleaseTitle = C("txtReleaseTitle").Text();
  c.strWorkingFolder = C("txtBaseFolder").Text();
  c.bFolderperDownloadAttempt = C("chkNewFolder").Value() != 0;
  c.bDeleteFolderPerDownloadAttempt = C("chkDeleteFolder").Value() != 0;
  c.strScriptFileName = C("txtScriptFileName").Text();
  c.bExecuteScriptFile = C("chkExecuteScript").Value() != 0;
  c.bInjectPublicKeyFile = C("chkInjectPublicKey").Value() != 0;
  c.strPublickeyLocation = C("txtKeyFileLoc").Text();
  int32_t* comms[5] = {&c.lCharTimeout, &c.lReadPacketTimeout, &c.lConnectAttempts,
                       &c.lSendPacketAttempts, &c.lReadPacketAttempts};
  // Each txtComms(i) goes to the field at the same position, converted by SafeCLng.
  for (int i = 0; i < 5; ++i) *comms[i] = MervascoString::SafeCLng((*this)("txtComms", i).Text());
  c.bLoggingEnabled = C("chkLogging").Value() != 0;
  c.strLogFilePath = C("txtLogPath").Text();
  c.strLogFileName = C("txtLogFileName").Text();
  c.bLogControlPackets = C("chkLogControlPkt").Value() != 0;
  c.bLogProcessingPackets = C("chkLogProcessPkt").Value() != 0;
  const std::string& type = C("cboPassThruType").Text();
  // The selected text maps back to 0, 2 or, for anything else, 1, mirroring FillFields.
  c.lPassThruType = type == kPassThruTypes[0] ? 0 : type == kPassThruTypes[2] ? 2 : 1;
  // lServerMode is 0 for the TCP/IP server side (modes 0 and 2) and 1 for serial (modes 1 and 3).
  // lClientMode is written only in the pass-thru modes, and no selection (-1) leaves all three
  // fields unchanged.
  switch (C("cboOperatingMode").ListIndex()) {
    case 0:
      c.lOperatingMode = 0;
      c.lServerMode = 0;
      break;
    case 1:
      c.lOperatingMode = 1;
      c.lServerMode = 1;
      break;
    case 2:
      c.lOperatingMode = 2;
      c.lServerMode = 0;
      c.lClientMode = 1;
      break;
    case 3:
      c.lOperatingMode = 3;
      c.lServerMode = 1;
      c.lClientMode = 1;
      break;
    default:
      break;
  }
  // Called with 0 first, then with 1 and 2 for each ticked box when all-files is unticked.
  // FillFields reads 0 as all files and bits 1 and 2 as these two boxes.
  c.AddUploadFileType(0);
  if (C("chkUploadAllFiles").Value() == 0) {
    if (C("chkUploadLogFiles").Value() != 0) c.AddUploadFileType(1);
    if (C("chkUploadTransactionFile").Value() != 0) c.AddUploadFileType(2);
  }
  // The last argument is true for a new profile (-1). On failure the warning is shown and Apply
  // stays enabled with bProfileSaved unchanged.
  if (c.SaveConfiguration(config_folder_, state_.lProfileId, state_.lProfileId == -1) != 0) {
    prompts_.Ask(Prompt{std::string(kSaveFailed) + "\r\n" + c.strErrorMessage, Caption(),
                        PromptButtons::kOk, PromptIcon::kWarning});
    return;
  }
  prompts_.Ask(
      Prompt{std::string(kSaved), Caption(), PromptButtons::kOk, PromptIcon::kInformation});
  // A new profile takes the id assigned by the save, so the next Apply saves over it.
  if (state_.lProfileId == -1) state_.lProfileId = c.lNewProfileId();
  SetControlEnabled(false, C("cmdApply"));
  state_.bProfileSaved = true;
}

// An enabled Apply means unsaved edits. Yes saves first, and the form unloads whether the answer
// is No or the save fails.
void frmTravokeConfig::cmdClose_Click() {
  if (C("cmdApply").Enabled() &&
      prompts_.Ask(Prompt{std::string(kSaveChanges), Caption(), PromptButtons::kYesNo,
                          PromptIcon::kQuestion}) == PromptAnswer::kYes) {
    cmdApply_Click();
  }
  Unload();
}

// Reloads the saved profile into oConfig, dropping any unsaved edits, including link settings. The
// read's result is ignored, and Cancel is never set, so the unload always goes ahead.
void frmTravokeConfig::Form_Unload(bool& Cancel) {
  (void)Cancel;
  Config().GetConfiguration(config_folder_, state_.lProfileId);
}

}  // namespace travoke
