// The wizard and the stored settings: loading them into the controls at
// start-up, reading the controls back into new settings, and Finish, which
// runs the configuration with them.
#include <cstdlib>
#include <stdexcept>

#include "addin/settings/tms_call.h"
#include "common/logging.h"
#include "common/mervasco_string.h"
#include "configurator/fuel_info.h"
#include "configurator/tms_call_dialog.h"
#include "configurator/wizard_form.h"
#include "configurator/wizard_lists.h"
#include "platform/forms/dialog_service.h"

namespace mervascoconfig {

using ccaddin::TCcAddinRegistry;
using platform::forms::Control;
using platform::windows::Prompt;
using platform::windows::PromptButtons;
using platform::windows::PromptIcon;
using namespace wizard_text;

namespace {

// Runs one step of the loading; a step that fails is skipped.
template <typename F>
void Step(F&& step) {
  // Only std::exception and types derived from it are swallowed; other exceptions propagate. A
  // failing step therefore leaves the later steps to run.
  try {
    step();
  } catch (const std::exception&) {
  }
}

// The range is -32768 to 32767 inclusive. For example, 40000 fails, so the port field keeps its
// earlier value.
bool FitsShort(int32_t n) {
  return n >= INT16_MIN && n <= INT16_MAX;
}

}  // namespace

// Loads a fresh registry read into oCurrentSettings and shows it in the controls, step by step,
// each step in Step. Click and change reactions run inside the steps after their controls are set,
// and the final loop reruns the position and mode reactions after every value is in place.
void frmMervascoConfig::LoadCurrentSettings() {
  TCcAddinRegistry& s = oCurrentSettings;
  // A tick box gets 1 for true and 0 for false.
  auto check = [this](const char* box, bool flag) { C(box).SetValue(flag ? 1 : 0); };
  auto text = [this](const char* list, const std::string& value) { C(list).SelectText(value); };
  // 1.
  Step([&] {
    // Assigning a new object first drops any values left from an earlier load before the registry
    // is read.
    s = TCcAddinRegistry(TCcAddinRegistry::Edition::Configurator);
    s.ReadRegistry();
  });
  // 2.
  Step([&] {
    // Finds the table row for the stored mode. Mode 0 sets only cboConfigMode; stored 3, for
    // example, selects semi integrated, printing on till and lookup after every transaction. A
    // stored mode with no row selects nothing.
    for (const OperatingMode& mode : kOperatingModes) {
      if (mode.lOperatingMode != s.lOperatingMode) continue;
      C("cboConfigMode").SelectText(mode.config_mode);
      if (mode.semi_integrated_mode.empty()) continue;
      C("cboSemiIntegratedMode").SelectText(mode.semi_integrated_mode);
      C("cboReceiptInfo").SelectText(mode.receipt_info);
    }
  });
  // 3.
  Step([&] {
    text("cboAcquirer", s.strAcquirer);
    text("cboCurrency", s.strbaseCurrency);
    // cboFuel is filled from files rather than from the list table, so the stored fuel type is
    // matched against those entries.
    text("cboFuel", s.strFuelType);
  });
  // 4. A changed installation type refills the connections.
  Step([&] { SelectValue("cboInstallType", s.bTestMode ? 1 : 0); });
  // 5.
  Step([&] {
    // An empty ID leaves the list's current selection.
    if (!s.strMervascoID.empty()) text("cboMervascoId", s.strMervascoID);
  });
  // 6. True: swiped on the till.
  Step([&] { SelectValue("cboSwipe", s.bExternalSwipe ? 1 : 0); });
  // 7.
  Step([&] { text("cboDevice", s.strChipDeviceName); });
  // 8.
  Step([&] { SelectValue("cboEposType", s.lTillType == 1 || s.lTillType == 2 ? s.lTillType : 0); });
  // 9.
  Step([&] {
    C("txtQvMerchant").SetText(s.strQuorvaneMerchantId);
    C("txtQvClient").SetText(s.strQuorvaneClientId);
  });
  // 10.
  Step([&] {
    // The change reaction runs explicitly, after both the list and the decimal box are set.
    SelectValue("cboSplitTender", s.bSplitTender ? 1 : 0);
    check("chkSplitTenderDecimal", s.bDecimalInSplitTender);
    cboSplitTender_Change();
  });
  // 11.
  Step([&] { check("chkCnp", s.bCustomerNotPresent); });
  // 12.
  Step([&] {
    // An empty printer name leaves whatever the list already selects.
    if (!s.strWindowsPrinterName.empty()) text("cboPrinter", s.strWindowsPrinterName);
    C("txtFont").SetText(s.strWindowsPrinterFontName);
    C("txtOPOS").SetText(s.strOposPrinterDeviceName);
  });
  // 13. Selecting an option clears the other two; its reaction runs again.
  Step([&] {
    // A stored type 0 to 2 ticks the matching button and runs its click reaction; any other type
    // ticks none of them.
    for (const PrinterOption& option : kPrinterOptions) {
      if (option.lPrinterType != s.lPrinterType) continue;
      C(option.control).SetValue(1);
      RunClick(option.control);
    }
  });
  // 14.
  Step([&] { check("chkLineFeed", s.bAppendLineFeed); });
  // 15.
  Step([&] {
    if (!s.strComPort.empty()) text("cboPort", s.strComPort);
  });
  // 16. A bitmap of exactly 1 leaves the boxes.
  Step([&] {
    // A bitmap of 1 is no sum of the box bits 2 to 64, so it leaves the boxes untouched.
    // Otherwise, for example, 6 = 2 + 4 clears the merchant authorised and declined boxes and
    // ticks the other four.
    if (s.lPrintReceiptsBitmap == 1) return;
    for (int i = 0; i < 6; ++i) {
      const bool not_printed = (s.lPrintReceiptsBitmap & kReceiptCopyBoxes[i].bit) != 0;
      (*this)("chkRecTypes", i).SetValue(not_printed ? 0 : 1);
    }
  });
  // 17.
  Step([&] {
    check("chkRePrint", s.bRePrintReceipt);
    check("chkMerchReceiptAvailable", s.bMakeMerchantReceiptsAvailableToClient);
  });
  // 18.
  Step([&] {
    // A stored 0 shows "4" and any other value shows its digits, so 7 selects "7". A value outside
    // 1 to 10 matches no entry.
    text("cboLf",
         s.lLineFeedsBeforePaperCut == 0 ? "4" : std::to_string(s.lLineFeedsBeforePaperCut));
  });
  // 19.
  Step([&] {
    check("chkMerchantCutPaper", s.bCutPaperAfterMerchantCopy);
    check("chkCustomerCutPaper", s.bCutPaperAfterCustomerCopy);
    check("chkPrintMerchHeader", s.bPrintMerchantHeader);
    check("chkPrintCustHeader", s.bPrintCustomerHeader);
  });
  // 20.
  Step([&] {
    check("chkAutoCloseOnPin", s.bAutoAcceptOnPinVerification);
    check("chkAutoAcceptTapped", s.bAutoAcceptTappedNoVerification);
    check("chkPrintCustFirst", s.bCustomerReceiptFirstIfPinVerified);
    // The reaction runs after all three boxes are set.
    RunClick("chkAutoCloseOnPin");
  });
  // 21.
  Step([&] {
    check("chkFontBold", s.bWindowsFontBold);
    // The size is selected by its digits, so a stored size outside 8 to 100 matches no entry.
    text("cboFontSize", std::to_string(s.lWindowsFontSize));
    text("cboRmsPrinterNo", std::to_string(s.lRmsReceiptPrinterNo));
    check("chkPromptTappedReceipt", s.bPromptTappedCustomerReceipt);
  });
  // 22.
  Step([&] { EposTypeRule(); });
  // 23.
  Step([&] {
    check("chkRefundSig", s.bRefundSigOnMerchCopy);
    check("chkMaskPan", s.bObscureCardNumber);
  });
  // 24.
  Step([&] {
    // The box is ticked for any non-zero type. A stored 0 is not among cboDccOption's values, 1
    // and 2.
    check("chkDcc", s.lDccType != 0);
    SelectValue("cboDccOption", s.lDccType);
    RunClick("chkDcc");
  });
  // 25.
  Step([&] {
    const int32_t type = s.lCashbackEntryType;
    // Values 0 and 1 select themselves; any other value, negative ones included, selects the
    // whole-units entry, value 2.
    SelectValue("cboCashBackEntry", type == 0 || type == 1 ? type : 2);
  });
  // 26.
  Step([&] {
    check("chkCashbackEnabled", s.bCashback);
    check("chkE2ee", s.bE2EEEnabled);
    // The reaction runs after both boxes are set.
    RunClick("chkCashbackEnabled");
  });
  // 27.
  Step([&] {
    C("txtTrackStartId").SetText(s.strTrackStartId);
    C("txtTrackEndID").SetText(s.strTrackEndId);
  });
  // 28.
  Step([&] {
    check("chkAutoRunReport", s.bAutoRunReport);
    check("chkOfflineMode", s.bOfflineMode);
    check("chkCloseBatch", s.bCloseBatch);
  });
  // 29. A number that does not fit 16 bits leaves its field.
  Step([&] {
    // These fields live in oPrinterPortSettings rather than in controls, and
    // ReadWizardIntoSettings copies them back unchanged.
    PrinterPortSettings& port = oPrinterPortSettings;
    port.strPort = s.strPrinterPort;
    port.lBaudRate = s.lPrinterBaudRate;
    port.strParity = s.strPrinterParity;
    if (FitsShort(s.lPrinterdatabits)) port.iDatabits = static_cast<int16_t>(s.lPrinterdatabits);
    port.dStopbit = s.dPrinterStopbit;
    if (FitsShort(s.lPrinterFlowControl))
      port.iFlowControl = static_cast<int16_t>(s.lPrinterFlowControl);
    port.strCutPaper = s.strPrinterCutPaper;
  });
  // 30.
  Step([&] {
    C("txtPrintNormal").SetText(s.strPrintNormalControl);
    C("txtPrintBold").SetText(s.strPrintBoldControl);
  });
  // 31.
  Step([&] { check("chkTms", s.bDailyTmsCall); });
  // 32.
  Step([&] {
    // Values 1 and 2 select themselves; anything else selects Standard, 0.
    SelectValue("cboDisplaySize", s.lDisplayMode == 1 || s.lDisplayMode == 2 ? s.lDisplayMode : 0);
    RunClick("cboDisplaySize");
  });
  // 33.
  Step([&] {
    // A positive width selects the enter entry and shows the number. Zero or a negative width
    // selects the screen entry and leaves txtWidth as it was; height follows the same rule.
    if (s.lAddinWidth > 0) {
      text("cboWidth", std::string(kEnterWidth));
      C("txtWidth").SetText(std::to_string(s.lAddinWidth));
    } else {
      text("cboWidth", std::string(kScreenWidth));
    }
    if (s.lAddinHeight > 0) {
      text("cboHeight", std::string(kEnterHeight));
      C("txtHeight").SetText(std::to_string(s.lAddinHeight));
    } else {
      text("cboHeight", std::string(kScreenHeight));
    }
  });
  // 34.
  Step([&] {
    check("chkAlwaysOnTop", s.bAlwaysOnTop);
    check("chkDisplayHalcyraLogo", s.bDisplayHalcyraLogo);
  });
  // 35.
  Step([&] {
    const int32_t position = s.lStartupPosition;
    // Values 1 to 5 select themselves; anything else selects centred, 0.
    SelectValue("cboPosition", position >= 1 && position <= 5 ? position : 0);
  });
  // 36.
  Step([&] {
    C("txtLeftTwips").SetText(std::to_string(s.lLeftTwips));
    C("txtTopTwips").SetText(std::to_string(s.lTopTwips));
  });
  // 37.
  for (const char* name : {"cboPosition", "cboConfigMode", "cboSemiIntegratedMode"})
    Step([&] { RunClick(name); });
}

// Builds oNewSettings on a new object, so any field the wizard does not set keeps that object's
// initial value rather than the current setting. Text lists store their shown text. Table lists go
// through stored, which turns the shown text into its entry's value and leaves the field untouched
// when no entry matches.
void frmMervascoConfig::ReadWizardIntoSettings() {
  oNewSettings = TCcAddinRegistry(TCcAddinRegistry::Edition::Configurator);
  TCcAddinRegistry& s = oNewSettings;
  // Only a box value of exactly 1 reads as ticked.
  auto ticked = [this](const char* box) { return C(box).Value() == 1; };
  auto text = [this](const char* name) { return C(name).Text(); };
  // The value a table list's shown entry stores; nothing when it shows none.
  auto stored = [this](const char* list) -> const WizardListEntry* {
    // Each name passed here is in the table, so WizardListOf finds its list.
    return EntryOfText(WizardListOf(list), C(list).Text());
  };
  // 1.
  if (!Shows("cboConfigMode", kSemiIntegrated)) {
    s.lOperatingMode = 0;
  } else if (Shows("cboSemiIntegratedMode", kPrintingOnTerminal)) {
    s.lOperatingMode = 1;
  } else {
    // Only rows whose receipt information is used can match here, so printing on till with no
    // lookup gives 2, not 1. If cboReceiptInfo shows none of their texts, lOperatingMode keeps its
    // initial value.
    for (const OperatingMode& mode : kOperatingModes) {
      if (mode.receipt_info_used && Shows("cboReceiptInfo", mode.receipt_info))
        s.lOperatingMode = mode.lOperatingMode;
    }
  }
  // 2 to 9.
  s.strAcquirer = text("cboAcquirer");
  s.strbaseCurrency = text("cboCurrency");
  s.bTestMode = Shows("cboInstallType", kTest);
  s.bExternalSwipe = Shows("cboSwipe", kSwipedOnTill);
  // When the shown text matches no entry, lTillType keeps its initial value.
  if (const WizardListEntry* till = stored("cboEposType")) s.lTillType = till->value;
  s.strQuorvaneMerchantId = text("txtQvMerchant");
  s.strQuorvaneClientId = text("txtQvClient");
  s.bSplitTender = Shows("cboSplitTender", kSplitByAddin);
  // 10 to 15.
  s.bDecimalInSplitTender = ticked("chkSplitTenderDecimal");
  s.bCustomerNotPresent = ticked("chkCnp");
  s.strChipDeviceName = text("cboDevice");
  s.strWindowsPrinterName = text("cboPrinter");
  s.strWindowsPrinterFontName = text("txtFont");
  s.strOposPrinterDeviceName = text("txtOPOS");
  // 16. Direct serial also when no option is selected.
  s.lPrinterType = 2;
  // The first button with a non-zero value wins, in table order: Windows, then OPOS, then direct
  // serial.
  for (const PrinterOption& option : kPrinterOptions) {
    if (C(option.control).Value() != 0) {
      s.lPrinterType = option.lPrinterType;
      break;
    }
  }
  // 17 to 22.
  s.bAppendLineFeed = ticked("chkLineFeed");
  s.strComPort = text("cboPort");
  // The bitmap is the sum of the bits of the cleared boxes: all ticked gives 0 and all cleared
  // gives 126. Every sum is even, so 1 never comes from here.
  s.lPrintReceiptsBitmap = 0;
  for (int i = 0; i < 6; ++i) {
    if ((*this)("chkRecTypes", i).Value() == 0) s.lPrintReceiptsBitmap += kReceiptCopyBoxes[i].bit;
  }
  s.lLineFeedsBeforePaperCut = common::MervascoString::SafeCLng(text("cboLf"));
  s.strPrintNormalControl = text("txtPrintNormal");
  s.strPrintBoldControl = text("txtPrintBold");
  // 23 to 32.
  s.bMakeMerchantReceiptsAvailableToClient = ticked("chkMerchReceiptAvailable");
  s.bCutPaperAfterMerchantCopy = ticked("chkMerchantCutPaper");
  s.bCutPaperAfterCustomerCopy = ticked("chkCustomerCutPaper");
  s.bPrintMerchantHeader = ticked("chkPrintMerchHeader");
  s.bPrintCustomerHeader = ticked("chkPrintCustHeader");
  s.bAutoAcceptOnPinVerification = ticked("chkAutoCloseOnPin");
  s.bAutoAcceptTappedNoVerification = ticked("chkAutoAcceptTapped");
  s.bCustomerReceiptFirstIfPinVerified = ticked("chkPrintCustFirst");
  s.bPromptTappedCustomerReceipt = ticked("chkPromptTappedReceipt");
  s.bObscureCardNumber = ticked("chkMaskPan");
  // 33.
  if (C("chkDcc").Value() == 0) {
    s.lDccType = 0;
  } else {
    // The front-end entry is found by its value, 1, rather than by a fixed text. With the box
    // ticked, any other shown text, or none, stores 2.
    const WizardListEntry* front_end = EntryOfValue(WizardListOf("cboDccOption"), 1);
    s.lDccType = front_end != nullptr && Shows("cboDccOption", front_end->text) ? 1 : 2;
  }
  // 34 to 38.
  if (const WizardListEntry* entry = stored("cboCashBackEntry"))
    s.lCashbackEntryType = entry->value;
  s.bCashback = ticked("chkCashbackEnabled");
  s.bE2EEEnabled = ticked("chkE2ee");
  s.lWindowsFontSize = common::MervascoString::SafeCLng(text("cboFontSize"));
  s.bWindowsFontBold = ticked("chkFontBold");
  // 39. No number chosen reads as the list's default, 1.
  s.lRmsReceiptPrinterNo = common::MervascoString::CheckedCLng(text("cboRmsPrinterNo")).value_or(1);
  // 40 to 43.
  s.bRefundSigOnMerchCopy = ticked("chkRefundSig");
  s.strTrackStartId = text("txtTrackStartId");
  s.strTrackEndId = text("txtTrackEndID");
  // These are copied back from the same object LoadCurrentSettings filled; the 16-bit fields widen
  // without loss.
  const PrinterPortSettings& port = oPrinterPortSettings;
  s.strPrinterPort = port.strPort;
  s.lPrinterBaudRate = port.lBaudRate;
  s.strPrinterParity = port.strParity;
  s.lPrinterdatabits = port.iDatabits;
  s.dPrinterStopbit = port.dStopbit;
  s.lPrinterFlowControl = port.iFlowControl;
  s.strPrinterCutPaper = port.strCutPaper;
  // 44 to 50.
  s.bRePrintReceipt = ticked("chkRePrint");
  s.bDailyTmsCall = ticked("chkTms");
  s.strFuelType = text("cboFuel");
  s.bAutoRunReport = ticked("chkAutoRunReport");
  s.bOfflineMode = ticked("chkOfflineMode");
  s.strMervascoID = text("cboMervascoId");
  s.bCloseBatch = ticked("chkCloseBatch");
  // 51 to 53.
  const WizardListEntry* display = stored("cboDisplaySize");
  // Values 0 and 1 store themselves; the specify entry, or text matching no entry, stores 2.
  s.lDisplayMode = display != nullptr && display->value < 2 ? display->value : 2;
  // The screen entry stores 0; otherwise the typed number is stored, whichever entry is shown.
  s.lAddinWidth =
      Shows("cboWidth", kScreenWidth) ? 0 : common::MervascoString::SafeCLng(text("txtWidth"));
  s.lAddinHeight =
      Shows("cboHeight", kScreenHeight) ? 0 : common::MervascoString::SafeCLng(text("txtHeight"));
  // 54 to 58.
  s.bAlwaysOnTop = ticked("chkAlwaysOnTop");
  s.bDisplayHalcyraLogo = ticked("chkDisplayHalcyraLogo");
  s.lLeftTwips = common::MervascoString::SafeCLng(text("txtLeftTwips"));
  s.lTopTwips = common::MervascoString::SafeCLng(text("txtTopTwips"));
  // When the shown text matches no entry, lStartupPosition keeps its initial value.
  if (const WizardListEntry* position = stored("cboPosition")) s.lStartupPosition = position->value;
}

// Scales lDone of lTotal onto 0 to lMax; for example, 3 of 12 jobs with lMax 100 gives 25, with
// fractions truncated. A total below 1 or a result above lMax leaves the bar's value unchanged.
// lMin only sets the minimum and takes no part in the scaling.
void frmMervascoConfig::SetProgress(Control& control, int32_t lMin, int32_t lMax, int32_t lDone,
                                    int32_t lTotal) {
  control.SetMinimum(lMin);
  control.SetMaximum(lMax);
  if (lTotal < 1) return;
  const double value = static_cast<double>(lDone) / lTotal * lMax;
  if (value > lMax) return;
  control.SetValue(static_cast<int>(value));
}

// Runs every 100 ms once Finish enables the timer, and does nothing while no configuration object
// exists.
void frmMervascoConfig::tmrStatus_Timer() {
  if (!oConfiguration) return;
  SetProgress(C("ProgressBar1"), 0, 100, oConfiguration->lJobsDone, oConfiguration->lTotalJobsToDo);
  C("capstatus").SetText(oConfiguration->strStatus);
}

// The observer hears only real changes, so the repeated SetBusy(false) calls on success notify
// once.
void frmMervascoConfig::SetBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  if (busy_observer_) busy_observer_(busy);
}

// Shows the progress page, reads the settings, and runs Configure in this handler while Close and
// Finish are disabled. Whether Configure fails, succeeds or a std::exception is caught, the
// closing lines re-enable Close, return to page 0 and clear busy.
void frmMervascoConfig::cmdfInish_Click() {
  platform::windows::StandardErrorPrompts no_window("mervascoconfig: ");
  // Without a prompt service, messages go to the standard-error prompts with this prefix.
  platform::windows::PromptService& prompts = prompts_ != nullptr ? *prompts_ : no_window;
  running_ = true;
  try {
    // 1, 2.
    ShowPage(6);
    C("cmdClose").SetEnabled(false);
    C("capstatus").SetText("");
    C("cmdfInish").SetEnabled(false);
    C("ProgressBar1").SetValue(C("ProgressBar1").Minimum());
    // 3 to 5.
    ReadWizardIntoSettings();
    SetBusy(true);
    oConfiguration = std::make_unique<TcOnfigureMervasco>();
    platform::forms::TimerControl& timer = Timer("tmrStatus");
    timer.SetInterval(platform::Millis(100));
    timer.SetEnabled(true);
    // 6.
    const int32_t result =
        oConfiguration->Configure(oCurrentSettings, oNewSettings, program_folder_);
    // A non-zero result is a failure, and the configuration's error message is shown under the
    // failed text.
    if (result != 0) {
      // 7.
      prompts.Ask(Prompt{std::string(kFailed) + "\r\n" + oConfiguration->strErrorMessage,
                         std::string(kMessageCaption), PromptButtons::kOk, PromptIcon::kWarning});
    } else {
      // 8.
      ShowPage(0);
      SetBusy(false);
      // Only mode 0 is offered the TMS call; other modes get the success message.
      if (oNewSettings.lOperatingMode != 0) {
        prompts.Ask(Prompt{std::string(kSucceeded), std::string(kMessageCaption),
                           PromptButtons::kOk, PromptIcon::kInformation});
      } else {
        OfferTmsCall();
      }
      // 9, 10.
      C("cmdfInish").SetEnabled(false);
      // The registry is read again, so a later Finish passes what is now stored as the current
      // settings.
      oCurrentSettings = TCcAddinRegistry(TCcAddinRegistry::Edition::Configurator);
      oCurrentSettings.ReadRegistry();
    }
  } catch (const std::exception&) {
    // Ends the handler at once, the window usable again.
  }
  // 11.
  running_ = false;
  C("cmdClose").SetEnabled(true);
  ShowPage(0);
  SetBusy(false);
}

// Updates the TMS script from the new settings. When the update is refused, it shows the reason
// and stops; otherwise it lets frmTms pick a call type and makes the call when one is chosen.
// Errors from the call are logged to the configuration log file in the program folder.
void frmMervascoConfig::OfferTmsCall() {
  platform::windows::StandardErrorPrompts no_window("mervascoconfig: ");
  platform::windows::PromptService& prompts = prompts_ != nullptr ? *prompts_ : no_window;
  common::Logging log(common::kDeliverableLog);
  log.strLogPath = program_folder_;
  log.strLogFile = std::string(TcOnfigureMervasco::kLogFileName);
  log.bLoggingEnabled = true;
  TFuelInfo fuels;
  fuels.ReadConfiguration(program_folder_);
  // The callbacks hold references to log and fuels, which are locals that outlive call.
  ccaddin::TTmsCall call(
      ccaddin::TTmsCall::Variant::kConfigurator,
      [&log](const std::string& strError) { log.Logit("ERROR  : " + strError); },
      [&fuels](const std::string& strFuelType) { return fuels.GetTravokeAppPrefix(strFuelType); });
  const TCcAddinRegistry& s = oNewSettings;
  // a.
  const ccaddin::TTmsCall::Outcome outcome = call.UpdateTmsScript(
      s.strQuorvaneMerchantId, s.strQuorvaneClientId, program_folder_, s.strbaseCurrency,
      s.strAcquirer, s.strFuelType, !s.bExternalSwipe, s.strComPort, s.strChipDeviceName);
  if (outcome.kind == ccaddin::TTmsCall::Outcome::kRefused) {
    // A call now would download for the old constants.
    prompts.Ask(Prompt{std::string(kTmsScriptNotUpdated) + outcome.reason,
                       std::string(kMessageCaption), PromptButtons::kOk, PromptIcon::kWarning});
    return;
  }
  // b.
  lSelectedTmsType = frmTms::kNoTmsCall;
  frmTms dialog(lSelectedTmsType);
  platform::forms::ShowModal(dialog);
  // c.
  if (lSelectedTmsType >= 0)
    call.DoTmsCall(AddTrailingBackslash(s.strConfigFileLocation), std::to_string(lSelectedTmsType));
}

}  // namespace mervascoconfig
