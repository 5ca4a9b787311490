// frmMervascoConfig, the configurator's wizard: seven stacked pages (0 the
// welcome, 1 to 5 the settings, 6 the progress of a run), Back, Next,
// Finish and Close below them. This is the window's toolkit-free logic on
// the form model; the Qt view is in ui/.
//
// Every control reacts at once when its value changes, whether the user or
// code changed it: a list runs its Click handler when its selection
// changes, a check box when its value changes, an option button when it
// becomes selected, a text box its Change handler when its text changes. A
// list never runs a Change handler by itself; the code calls one by name
// where it wants that reaction.
//
// The settings pages do not write anything; Finish reads the controls into
// new settings and runs the configuration with them, page 6 showing its
// progress.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "addin/settings/cc_addin_registry.h"
#include "configurator/configure_mervasco.h"
#include "configurator/printer_port_dialog.h"
#include "platform/forms/form.h"
#include "platform/windows/prompt_service.h"

namespace mervascoconfig {

// The program's version as the welcome page shows it.
struct ProgramVersion {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t revision = 0;
};
// The suite's version (platform/version.h).
ProgramVersion SuiteVersion();

// The configurator's program folder, where its list files lie and what the
// settings it writes point at: EFT_MERVASCOCONFIG_FOLDER when set (with a
// "/" at the end), else the folder of the program file; empty when neither
// can be found.
std::string MervascoConfigFolder();

class frmMervascoConfig final : public platform::forms::Form {
 public:
  static constexpr std::string_view kFormName = "frmMervascoConfig";
  static constexpr std::string_view kCaption = "Quorvane Vestorin Configuration Utility";
  // Followed by major "." minor, then the revision with no separator.
  static constexpr std::string_view kTitlePrefix = "Quorvane Vestorin Configuration Utility v";
  static constexpr int32_t kPageCount = 7;
  static constexpr platform::forms::Twips kWidth = 8895;
  static constexpr platform::forms::Twips kHeight = 7950;

  // What start-up shows: the stored settings, or (for tests of the lists)
  // the lists' defaults alone.
  enum class StartUp { kStoredSettings, kListDefaults };

  // `strProgramFolder` ends with "/"; the list files are read from it.
  explicit frmMervascoConfig(std::string strProgramFolder, ProgramVersion version = SuiteVersion(),
                             StartUp start_up = StartUp::kStoredSettings);

  // The form's members.
  int32_t lCurrentPage = 0;
  ccaddin::TCcAddinRegistry oCurrentSettings;
  ccaddin::TCcAddinRegistry oNewSettings;
  std::unique_ptr<TcOnfigureMervasco> oConfiguration;
  // -1 none, 0 standard call, 1 forced full download, 2 upload of log files.
  int32_t lSelectedTmsType = -1;
  // Edited by the printer port dialog.
  PrinterPortSettings oPrinterPortSettings;

  const std::string& ProgramFolder() const { return program_folder_; }

  // The caption of the wizard's message boxes.
  static constexpr std::string_view kMessageCaption = "MervascoConfig";
  static constexpr std::string_view kFailed = "Configuration and installation failed.";
  static constexpr std::string_view kSucceeded = "Configuration and installation successful.";
  static constexpr std::string_view kTmsScriptNotUpdated = "TMS call script not updated - ";

  // Where the message boxes go; the standard error stream until set.
  // `prompts` must outlive the form.
  void SetPrompts(platform::windows::PromptService& prompts) { prompts_ = &prompts; }
  // The busy pointer: on while a Finish runs. `observer` hears each change.
  bool Busy() const { return busy_; }
  void OnBusyChanged(std::function<void(bool)> observer) { busy_observer_ = std::move(observer); }
  // Whether a Finish is under way (the window then refuses to close).
  bool Running() const { return running_; }

  // Reads the add-in's stored settings into oCurrentSettings and shows
  // them in the controls, each value set as the user would set it. A step
  // that fails is skipped; nothing is shown.
  void LoadCurrentSettings();
  // Replaces oNewSettings by new settings filled from the controls.
  void ReadWizardIntoSettings();
  // Finish: reads the controls, runs the configuration with progress on
  // page 6, reports the outcome and, fully integrated, offers a TMS call.
  void cmdfInish_Click();
  // Every 100 ms of a run: the progress bar and the status text.
  void tmrStatus_Timer();
  // Sets the bar's minimum and maximum; its value becomes done / total of
  // the maximum when total is at least 1 and that is not above the maximum.
  static void SetProgress(platform::forms::Control& control, int32_t lMin, int32_t lMax,
                          int32_t lDone, int32_t lTotal);

  // Shows page p (0 to 6) and sets Next and Back; a number outside 0 to 6
  // changes no control but is still stored.
  void ShowPage(int32_t p);
  void cmdNext_Click() { ShowPage(lCurrentPage + 1); }
  void cmdBack_Click() { ShowPage(lCurrentPage - 1); }
  // Unloads the form, which ends the program; nothing is saved.
  void cmdClose_Click();
  // Finish is enabled exactly when a mode is chosen (fully integrated with
  // an acquirer, or semi integrated) and the connection, the COM port, the
  // device and the currency are all chosen.
  void UpdateFinishButton();

  // The enabled state and the background: the window's when on, the button
  // face when off.
  static void EnableControl(platform::forms::Control& control, bool flag);
  void SetFullyIntegratedControls();
  void SetSemiIntegratedControls();
  // Empties cboPrinter, adds the empty entry, then every installed printer
  // in the order the print system lists them (none when it cannot).
  void FillPrinterList();
  // Fills every list, selects its default, puts the boxes and options it
  // names to their defaults and runs the reactions that depend on them. A
  // failure ends it silently.
  void FillWizardLists();

  // The Change reactions that code calls by name.
  void cboSplitTender_Change() { SplitTenderChanged(); }
  void cboInstallType_Change() { RefillMervascoIds(/*select_first=*/false); }

  // The printing group, in the order the mode routines walk it.
  static const std::vector<std::string>& PrintingGroup();

 protected:
  void Form_Load() override;
  void Form_Unload(bool& Cancel) override;

 private:
  platform::forms::Control& C(std::string_view name) const { return (*this)[name]; }
  // Runs the Click reaction of `name` as code that calls it by name does.
  void RunClick(std::string_view name);
  // Selects the entry of a table list that stores `value`; none: unchanged.
  void SelectValue(std::string_view list, int32_t value);
  void SetBusy(bool busy);
  // The TMS call offered after a fully integrated run.
  void OfferTmsCall();
  bool Shows(std::string_view list, std::string_view text) const;
  // Fills a list of the table with its entries and selects its default.
  void Fill(std::string_view list);
  void Build();
  void Wire();

  // The rules the handlers share.
  void CashBackRule();
  void DccRule();
  void WindowsPrinterRule();
  void OposRule();
  void DirectSerialRule();
  void PrinterOptionRule();
  void EposTypeRule();
  void SplitTenderRule();
  void CardSwipeRule();
  void ReceiptInformationRule();
  void WidthRule();
  void HeightRule();
  // Enables or disables the printing group; `printer_rule` applies the
  // printer-option rule right after the receipt-copy boxes.
  void SetPrintingGroup(bool enabled, bool printer_rule);

  // The handlers.
  void ConfigModeChanged();
  void SemiIntegratedModeChanged();
  void SplitTenderChanged();
  void EposTypeChanged();
  void SwipeChanged();
  void E2eeClicked();
  void AutoCloseClicked();
  void ComPortClicked();
  void DisplaySizeChanged();
  void PositionClicked();
  void RefillMervascoIds(bool select_first);

  std::string program_folder_;
  ProgramVersion version_;
  StartUp start_up_;
  std::map<std::string, std::function<void()>, std::less<>> clicks_;
  platform::windows::PromptService* prompts_ = nullptr;
  bool busy_ = false;
  bool running_ = false;
  std::function<void(bool)> busy_observer_;
};

}  // namespace mervascoconfig
