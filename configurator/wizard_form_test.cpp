/*
 * Drives frmMervascoConfig through the form model to check its start-up state, page navigation,
 * Finish rule, event reactions, mode routines, list contents and printer dialog. WizardTest writes
 * a connection list into a temporary program folder, points PATH at that folder and loads a fresh
 * form per case, normally with list defaults only and a settings store of its own. Cases act
 * either from code (SetValue, SelectText, SetListIndex) or as the user (Click, Choose), and the
 * difference matters, since only a changed value raises a reaction. Several tests force Finish off
 * while its rule holds, so Finish coming back on proves that a reaction ran. The free tests cover
 * the list table and MervascoConfigFolder.
 */
#include "configurator/wizard_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "addin/settings/settings_store_testing.h"
#include "configurator/wizard_lists.h"
#include "platform/forms/dialog_service.h"
#include "platform/forms/scripted_dialogs.h"
#include "platform/path.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace mervascoconfig {
namespace {

using platform::forms::Control;
using platform::forms::ControlKind;
using platform::forms::Form;
using platform::forms::SystemColour;
using namespace wizard_text;

// Two live connections, one test connection and a record of seven fields,
// which is skipped.
constexpr const char* kConnections =
    "[GENERAL]\r\nCount=4\r\n"
    "1=0,Live One,10.0.0.1,10.0.0.2,10.0.0.3,4000,4001,4002\r\n"
    "2=1,Test One,10.0.1.1,10.0.1.2,10.0.1.3,4000,4001,4002\r\n"
    "3=0,Short,10.0.2.1,10.0.2.2,10.0.2.3,4000,4001\r\n"
    "4=0,Live Two,10.0.3.1,10.0.3.2,10.0.3.3,4000,4001,4002\r\n";

// The program folder holds the list files; PATH leads only to the
// folder's own stand-ins, so the system's printers never show.
class WizardTest : public ::testing::Test {
 protected:
  // Runs before every test. Record 3 has seven fields and is skipped. Records with a first field
  // of 0 are the live list and those with 1 the test list, giving "Live One" and "Live Two" for
  // LIVE and "Test One" for TEST, as the installation-type test expects.
  void SetUp() override { testsupport::WriteText(folder_ / "connectioninfo.ini", kConnections); }

  // The lists' defaults alone unless `start_up` says otherwise; the store
  // is the test's own.
  frmMervascoConfig& Load(
      ProgramVersion version = {1, 3, 2},
      frmMervascoConfig::StartUp start_up = frmMervascoConfig::StartUp::kListDefaults) {
    // Assigning to form_ destroys the previous form, so only one wizard exists at a time. The
    // constructor requires a trailing "/" on the program folder, which path() lacks.
    form_ = std::make_unique<frmMervascoConfig>(folder_.path() + "/", version, start_up);
    // Loading runs Form_Load, which builds and fills the controls before any case touches them.
    // With kListDefaults no stored settings are read.
    form_->Load();
    return *form_;
  }
  // Writes a script named `name` into the folder and makes it executable. PATH holds only that
  // folder, so a command of that name (lpstat below) resolves to this script or to nothing.
  void Script(const std::string& name, const std::string& text) {
    testsupport::WriteText(folder_ / name, text);
    ::chmod((folder_ / name).c_str(), 0700);
  }
  // Chooses `text` from code, as loading a setting does.
  static void Select(Form& f, const char* list, std::string_view text) {
    // SelectText returns false when no entry has that text. Because ASSERT sits inside this
    // helper, a failure returns only from the helper and the calling test goes on.
    ASSERT_TRUE(f[list].SelectText(text)) << list << ": " << text;
  }
  // Makes the Finish rule hold in fully integrated mode.
  static void ChooseRequired(Form& f) {
    // The five lists the Finish rule reads in fully integrated mode, which is the default mode.
    // "Live One" exists because LIVE is the default installation type.
    Select(f, "cboAcquirer", "AIB");
    Select(f, "cboCurrency", "EUR");
    Select(f, "cboDevice", "VeriFone VX820");
    Select(f, "cboPort", "COM3");
    Select(f, "cboMervascoId", "Live One");
  }

  // Members are built in declaration order, so folder_ exists before path_ reads its path. They
  // are destroyed in reverse, so form_ goes first, before the folder and PATH are put back.
  ccaddin::fakes::ScopedSettingsStore store_;
  testsupport::TempFolder folder_;
  testsupport::ScopedEnv path_{"PATH", folder_.path()};
  std::unique_ptr<frmMervascoConfig> form_;
};

TEST_F(WizardTest, StartUpShowsTheWelcomeWithTheVersionAndFinishOff) {
  frmMervascoConfig& f = Load({1, 3, 2});
  EXPECT_EQ(f.Caption(), "Quorvane Vestorin Configuration Utility");
  EXPECT_EQ(f.Width(), 8895);
  EXPECT_EQ(f.Height(), 7950);
  // The title is kTitlePrefix, then "1" "." "3", then the revision "2" with no separator, giving
  // "v1.32".
  EXPECT_EQ(f["Label1"].Text(), "Quorvane Vestorin Configuration Utility v1.32");
  EXPECT_EQ(f.lCurrentPage, 0);
  EXPECT_TRUE(f("fraInstall", 0).Visible());
  EXPECT_FALSE(f["cmdfInish"].Enabled());
  // An interval of 0 means the status timer is idle until a Finish starts a run.
  EXPECT_EQ(f.Timer("tmrStatus").Interval().count(), 0);
  // The first event re-evaluates Finish.
  ChooseRequired(f);
  EXPECT_TRUE(f["cmdfInish"].Enabled());
}

TEST_F(WizardTest, CaptionsAndLimitsAreTheWindowsOwn) {
  frmMervascoConfig& f = Load();
  const std::map<std::string, std::string> texts = {
      {"lblTrackStartId", "Track 2 Start ID  (Hexadecimal)"},
      {"lblTrackEndID", "Track 2 End ID   (hexadecimal)"},
      {"chkE2ee", "End-to-End Encryption "},
      {"chkAlwaysOnTop", "Force Vestorin to always be 'on top' "},
      {"lblMervascoId", "Halcyra ID"},
      {"cmdComPort", "&Printer Settings"},
      {"cmdBack", "<< &Back"},
      {"cmdNext", "&Next >>"},
      {"cmdfInish", "&Finish"},
      {"cmdClose", "&Close"},
      {"lblPort", "Select Serial (COM) Port for Chip And Pin Device"},
  };
  for (const auto& [name, text] : texts) EXPECT_EQ(f[name].Text(), text) << name;
  EXPECT_EQ(f("lblHeading", 5).Text(), "Size, Positioning and Logo ");
  EXPECT_EQ(f("chkRecTypes", 4).Text(), "Print Customer Copy Declined Receipts");
  EXPECT_EQ(f["ProgressBar1"].Kind(), ControlKind::kProgressBar);
  EXPECT_EQ(f["capstatus"].Text(), "");
  struct Limit {
    const char* box;
    size_t longest;
  } limits[] = {{"txtQvMerchant", 32}, {"txtQvClient", 32}, {"txtWidth", 6}, {"txtHeight", 6}};
  for (const Limit& l : limits) {
    // Forty characters is longer than every limit, so the stored length equals the box's own
    // limit: 32 for the QV boxes and 6 for width and height.
    f[l.box].SetText(std::string(40, '7'));
    EXPECT_EQ(f[l.box].Text().size(), l.longest) << l.box;
  }
}

TEST_F(WizardTest, PagesNextAndBack) {
  frmMervascoConfig& f = Load();
  // Next is off on page 5, the last settings page, and on page 6, the progress page. Back is off
  // on the welcome page and on page 6.
  struct Case {
    int page;
    bool next, back;
  } cases[] = {{0, true, false}, {1, true, true},  {2, true, true},  {3, true, true},
               {4, true, true},  {5, false, true}, {6, false, false}};
  for (const Case& c : cases) {
    f.ShowPage(c.page);
    // Exactly one frame of the seven is visible: the one for the page shown.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f("fraInstall", i).Visible(), i == c.page) << c.page;
    EXPECT_EQ(f["cmdNext"].Enabled(), c.next) << c.page;
    EXPECT_EQ(f["cmdBack"].Enabled(), c.back) << c.page;
    EXPECT_EQ(f.lCurrentPage, c.page);
  }
  // Outside 0 to 6: stored, nothing else changes.
  for (int outside : {7, -1}) {
    // Resetting to page 6 each time fixes the state before the out-of-range number. Afterwards
    // page 6 is still visible and Back still off, while lCurrentPage holds 7 or -1.
    f.ShowPage(6);
    f.ShowPage(outside);
    EXPECT_EQ(f.lCurrentPage, outside);
    EXPECT_TRUE(f("fraInstall", 6).Visible());
    EXPECT_FALSE(f["cmdBack"].Enabled());
  }
  // Next and Back neither refuse nor skip, in either mode.
  for (std::string_view mode : {kFullyIntegrated, kSemiIntegrated}) {
    // The chosen mode must not change navigation: Next reaches pages 1 to 4 one step at a time in
    // both modes.
    Select(f, "cboConfigMode", mode);
    f.ShowPage(0);
    f["cmdNext"].Click();
    for (int page = 1; page <= 4; ++page) {
      EXPECT_EQ(f.lCurrentPage, page) << mode;
      f["cmdNext"].Click();
    }
    EXPECT_EQ(f.lCurrentPage, 5);
    // A user's click on a disabled button runs no handler, so the page stays at 5.
    f["cmdNext"].Click();  // disabled: the user cannot
    EXPECT_EQ(f.lCurrentPage, 5);
    f["cmdBack"].Click();
    EXPECT_EQ(f.lCurrentPage, 4);
  }
}

TEST_F(WizardTest, CloseEndsTheWindow) {
  frmMervascoConfig& f = Load();
  f["cmdClose"].Click();
  EXPECT_FALSE(f.Loaded());
}

TEST_F(WizardTest, FinishRule) {
  struct Case {
    std::string_view mode;  // empty: no mode chosen
    const char* emptied;    // a list put back on its empty entry, or none
    bool enabled;
  } cases[] = {
      {kFullyIntegrated, nullptr, true},
      {kSemiIntegrated, nullptr, true},
      {kFullyIntegrated, "cboAcquirer", false},
      {kSemiIntegrated, "cboAcquirer", true},
      {kFullyIntegrated, "cboCurrency", false},
      {kSemiIntegrated, "cboCurrency", false},
      {kFullyIntegrated, "cboDevice", false},
      {kSemiIntegrated, "cboDevice", false},
      {kFullyIntegrated, "cboPort", false},
      {kSemiIntegrated, "cboPort", false},
      {kFullyIntegrated, "cboMervascoId", false},
      {kSemiIntegrated, "cboMervascoId", false},
      {"", nullptr, false},
  };
  // Each case starts from a fresh form with every required list chosen, then sets the mode and
  // optionally empties one list. Only fully integrated mode needs an acquirer, so emptying it
  // leaves Finish on in semi integrated mode.
  for (const Case& c : cases) {
    frmMervascoConfig& f = Load();
    ChooseRequired(f);
    if (c.mode.empty()) {
      // Index -1 selects no entry at all, so no mode is chosen and Finish must stay off whatever
      // else holds.
      f["cboConfigMode"].SetListIndex(-1);
    } else {
      Select(f, "cboConfigMode", c.mode);
    }
    if (c.emptied != nullptr) {
      Control& list = f[c.emptied];
      // Acquirer, currency, device and port have an empty first entry and are put back on it.
      // cboMervascoId has no empty entry (its items are only connection names), so it is
      // deselected with -1 instead.
      if (list.FindItem("") >= 0) {
        list.SelectText("");
      } else {
        list.SetListIndex(-1);
      }
    }
    // Called directly so the outcome depends only on the rule, not on whether emptying from code
    // raised a Click.
    f.UpdateFinishButton();
    EXPECT_EQ(f["cmdfInish"].Enabled(), c.enabled)
        << c.mode << " " << (c.emptied ? c.emptied : "-");
  }
}

// Whether an action by code reaches a reaction: Finish is forced off while
// its rule holds, so a reaction that runs turns it on again.
TEST_F(WizardTest, EventsRunAsTheControlsRaiseThem) {
  // Each case names the reason, an action done from code, and whether a reaction ran. The "no"
  // cases keep a value already held: cboLf shows "4" by default, chkRecTypes(2) starts ticked,
  // optOPOS starts selected and txtQvMerchant was set to "M1" just before. Clearing an option and
  // touching cboFontSize raise nothing, because an option reacts only when selected and a list
  // raises no Change by itself.
  struct Case {
    const char* why;
    std::function<void(Form&)> act;
    bool reacted;
  } cases[] = {
      {"a list selected from code", [](Form& f) { f["cboLf"].SelectText("5"); }, true},
      {"a list on the entry it shows", [](Form& f) { f["cboLf"].SelectText("4"); }, false},
      {"cboFontSize has only Change", [](Form& f) { f["cboFontSize"].SelectText("12"); }, false},
      {"a box ticked", [](Form& f) { f("chkRecTypes", 2).SetValue(0); }, true},
      {"a box on its value", [](Form& f) { f("chkRecTypes", 2).SetValue(1); }, false},
      {"an option selected", [](Form& f) { f["optDirectSerial"].SetValue(1); }, true},
      {"the selected option again", [](Form& f) { f["optOPOS"].SetValue(1); }, false},
      {"an option cleared", [](Form& f) { f["optOPOS"].SetValue(0); }, false},
      {"a text changed", [](Form& f) { f["txtQvClient"].SetText("C1"); }, true},
      {"a text set to what it holds", [](Form& f) { f["txtQvMerchant"].SetText("M1"); }, false},
      {"txtWidth has no handler", [](Form& f) { f["txtWidth"].SetText("100"); }, false},
      {"a disabled list set from code",
       [](Form& f) {
         // A disabled control still raises its event when code changes its value. Only the user's
         // click on a disabled control is ignored, as the next case shows.
         f["cboDccOption"].SetListIndex(1);  // off while chkDcc is clear
       },
       true},
      {"a user's click on a disabled box", [](Form& f) { f["chkSplitTenderDecimal"].Click(); },
       false},
  };
  for (const Case& c : cases) {
    frmMervascoConfig& f = Load();
    ChooseRequired(f);
    // Sets the text the "a text set to what it holds" case repeats, so that case changes nothing.
    f["txtQvMerchant"].SetText("M1");
    ASSERT_TRUE(f["cmdfInish"].Enabled());
    // Finish is forced off while its rule holds. Any reaction that re-evaluates the rule turns it
    // back on, which is what `reacted` records.
    f["cmdfInish"].SetEnabled(false);
    c.act(f);
    EXPECT_EQ(f["cmdfInish"].Enabled(), c.reacted) << c.why;
  }
  // A separate form checks that the user's click on optWindows, made with page 3 shown, clears
  // optOPOS and runs the Windows printer rule, which enables cboPrinter.
  frmMervascoConfig& f = Load();
  f.ShowPage(3);
  f["optWindows"].Click();
  EXPECT_EQ(f["optOPOS"].Value(), 0);
  EXPECT_TRUE(f["cboPrinter"].Enabled()) << "the Windows printer rule ran";
}

// Enabled state per column: fully integrated, semi integrated printing on
// the terminal, and printing on the till with the Windows, OPOS and direct
// serial printer.
struct Expected {
  // A control's key and its expected enabled state in each of the five columns. The table writes
  // these bools as 1 and 0.
  std::string key;
  bool fully, terminal, windows, opos, serial;
};

// Defaults decide several rows. chkSplitTenderDecimal, cboDccOption and cboCashBackEntry are off
// in every column because their governing box or list is at its default. cboRmsPrinterNo is on in
// fully integrated mode because the default EPOS type is RMS V2.
std::vector<Expected> ModeTable() {
  std::vector<Expected> table = {
      {"cboAcquirer", 1, 0, 0, 0, 0},
      {"cboFuel", 1, 0, 0, 0, 0},
      {"cboSemiIntegratedMode", 0, 1, 1, 1, 1},
      {"cboReceiptInfo", 0, 0, 1, 1, 1},
      {"cboInstallType", 1, 0, 0, 0, 0},
      {"cboDevice", 1, 0, 0, 0, 0},
      {"cboSwipe", 1, 0, 0, 0, 0},
      {"txtTrackStartId", 1, 0, 0, 0, 0},
      {"txtTrackEndID", 1, 0, 0, 0, 0},
      {"cboFontSize", 0, 0, 1, 0, 0},
      {"cboEposType", 1, 0, 0, 0, 0},
      {"cboSplitTender", 1, 0, 0, 0, 0},
      {"chkSplitTenderDecimal", 0, 0, 0, 0, 0},
      {"chkTms", 1, 0, 0, 0, 0},
      {"chkMaskPan", 1, 0, 0, 0, 0},
      {"chkDcc", 1, 0, 0, 0, 0},
      {"cboDccOption", 0, 0, 0, 0, 0},
      {"cboCashBackEntry", 0, 0, 0, 0, 0},
      {"chkCashbackEnabled", 1, 0, 0, 0, 0},
      {"chkAutoRunReport", 1, 0, 1, 1, 1},
      {"chkE2ee", 1, 0, 0, 0, 0},
      {"cboMervascoId", 1, 0, 0, 0, 0},
      {"chkCloseBatch", 1, 0, 0, 0, 0},
      {"chkOfflineMode", 1, 0, 0, 0, 0},
      {"chkAutoCloseOnPin", 1, 0, 0, 0, 0},
      {"chkAutoAcceptTapped", 1, 0, 0, 0, 0},
      {"chkMerchReceiptAvailable", 1, 0, 0, 0, 0},
      // The printer fields: the printer-option rule.
      {"txtOPOS", 1, 0, 0, 1, 0},
      {"cboPrinter", 0, 0, 1, 0, 0},
      {"txtFont", 0, 0, 1, 0, 0},
      {"chkFontBold", 0, 0, 1, 0, 0},
      {"cmdComPort", 0, 0, 0, 0, 1},
      {"cboRmsPrinterNo", 1, 0, 1, 1, 1},
  };
  // The rest of the printing group: on in fully integrated mode and with each till printer, off
  // only when printing on the terminal. Names such as "chkRecTypes(0)" are keys of control-array
  // members that FindKey resolves.
  for (const char* rest : {"optWindows",
                           "optOPOS",
                           "optDirectSerial",
                           "chkRefundSig",
                           "chkLineFeed",
                           "cboLf",
                           "chkRePrint",
                           "chkRecTypes(0)",
                           "chkRecTypes(1)",
                           "chkRecTypes(2)",
                           "chkRecTypes(3)",
                           "chkRecTypes(4)",
                           "chkRecTypes(5)",
                           "chkPrintCustFirst",
                           "txtPrintNormal",
                           "txtPrintBold",
                           "chkPrintMerchHeader",
                           "chkPrintCustHeader",
                           "chkMerchantCutPaper",
                           "chkCustomerCutPaper",
                           "chkPromptTappedReceipt"}) {
    table.push_back({rest, 1, 0, 1, 1, 1});
  }
  return table;
}

Control& ByKey(Form& f, const std::string& key) {
  // FindKey returns null for an unknown key. Throwing turns a misspelt key into a failed test
  // instead of a null dereference.
  Control* control = f.FindKey(key);
  if (control == nullptr) throw std::out_of_range("no control " + key);
  return *control;
}

// The controls that neither mode routine touches.
std::vector<std::string> UntouchedByTheModes() {
  // The mode routines must leave these controls completely unchanged, so their whole state is
  // recorded before and compared after.
  return {
      "cboCurrency",    "txtQvMerchant", "txtQvClient", "chkCnp",         "cboPort",
      "cboDisplaySize", "cboWidth",      "txtWidth",    "cboHeight",      "txtHeight",
      "cboPosition",    "txtLeftTwips",  "txtTopTwips", "chkAlwaysOnTop", "chkDisplayHalcyraLogo"};
}

TEST_F(WizardTest, TheModeRoutinesSetEveryControl) {
  enum Column { kFully, kTerminal, kWindows, kOpos, kSerial };
  for (Column column : {kFully, kTerminal, kWindows, kOpos, kSerial}) {
    // Disabling cboCurrency and cboPosition with EnableControl, and chkCnp without it, creates
    // states no mode would set. A routine that touched these controls would show up in the state
    // comparison.
    frmMervascoConfig& f = Load();
    // Odd states the routines must leave as they are.
    frmMervascoConfig::EnableControl(f["cboCurrency"], false);
    frmMervascoConfig::EnableControl(f["cboPosition"], false);
    f["chkCnp"].SetEnabled(false);
    std::map<std::string, platform::forms::ControlState> before;
    for (const std::string& key : UntouchedByTheModes()) before[key] = f[key].State();
    // The printer option is chosen before the mode so the mode routine sees it. OPOS is the
    // default, so its column needs no step.
    if (column == kWindows) f["optWindows"].SetValue(1);
    if (column == kSerial) f["optDirectSerial"].SetValue(1);
    // Passing through semi integrated first matters for the fully integrated column: Fully
    // Integrated is already the default, and selecting the entry a list already shows raises no
    // Click, so the fully integrated routine would not run.
    Select(f, "cboConfigMode", kSemiIntegrated);
    if (column == kFully) Select(f, "cboConfigMode", kFullyIntegrated);
    // The till columns switch the semi integrated mode to printing on the till. Printing on the
    // terminal is that list's default, so the terminal column needs no step.
    if (column >= kWindows) Select(f, "cboSemiIntegratedMode", kPrintingOnTill);
    for (const Expected& e : ModeTable()) {
      // Builds the five expected values in column order and picks the current column's value by
      // the enum's number.
      const bool expected = std::vector<bool>{e.fully, e.terminal, e.windows, e.opos,
                                              e.serial}[static_cast<size_t>(column)];
      const Control& c = ByKey(f, e.key);
      EXPECT_EQ(c.Enabled(), expected) << e.key << " in column " << column;
      const bool input =
          c.Kind() == ControlKind::kTextBox || c.Kind() == ControlKind::kDropDownList;
      // Background colour is checked only for text boxes and drop-down lists. cboRmsPrinterNo is
      // skipped because its enabled state is set plainly, which keeps the window background even
      // when it is off.
      if (input && e.key != "cboRmsPrinterNo") {
        EXPECT_EQ(c.BackColour(),
                  expected ? SystemColour::kWindowBackground : SystemColour::kButtonFace)
            << e.key << " in column " << column;
      }
    }
    for (const std::string& key : UntouchedByTheModes())
      EXPECT_EQ(f[key].State(), before[key]) << key << " in column " << column;
  }
}

TEST_F(WizardTest, BackToFullyIntegratedReappliesTheRules) {
  // Values set while fully integrated must be honoured again after a trip through semi integrated
  // mode, which disables their dependents. Switching back re-applies each dependent rule from the
  // current values of the boxes, lists and options.
  frmMervascoConfig& f = Load();
  f["chkCashbackEnabled"].SetValue(1);
  f["chkDcc"].SetValue(1);
  Select(f, "cboEposType", kRmsV3);
  Select(f, "cboSwipe", kSwipedOnDevice);
  Select(f, "cboSplitTender", kSplitByAddin);
  f["optWindows"].SetValue(1);
  Select(f, "cboConfigMode", kSemiIntegrated);
  EXPECT_FALSE(f["cboCashBackEntry"].Enabled());
  Select(f, "cboConfigMode", kFullyIntegrated);
  EXPECT_TRUE(f["cboCashBackEntry"].Enabled());
  EXPECT_TRUE(f["cboDccOption"].Enabled());
  EXPECT_TRUE(f["chkSplitTenderDecimal"].Enabled());
  EXPECT_FALSE(f["cboRmsPrinterNo"].Enabled()) << "RMS V3";
  EXPECT_FALSE(f["txtTrackStartId"].Enabled()) << "swiped on the device";
  EXPECT_TRUE(f["cboPrinter"].Enabled());
  EXPECT_FALSE(f["txtOPOS"].Enabled());
  // The RMS printer number is on only for RMS V2: off for V3 and off for a non-RMS till.
  Select(f, "cboEposType", kRmsV2);
  EXPECT_TRUE(f["cboRmsPrinterNo"].Enabled());
  Select(f, "cboEposType", kNotRms);
  EXPECT_FALSE(f["cboRmsPrinterNo"].Enabled());
  EXPECT_EQ(f["cboRmsPrinterNo"].BackColour(), SystemColour::kWindowBackground)
      << "the plain enabled state";
}

TEST_F(WizardTest, PrintCustomerFirstFollowsTheAutoCloseBoxesOnceClicked) {
  // chkPrintCustFirst starts enabled before either auto-close box is clicked. Only a click on one
  // of those boxes re-evaluates it, and after the fourth click it is disabled.
  frmMervascoConfig& f = Load();
  EXPECT_TRUE(f["chkPrintCustFirst"].Enabled()) << "neither box ticked, none clicked";
  f.ShowPage(2);
  f["chkAutoCloseOnPin"].Click();
  EXPECT_TRUE(f["chkPrintCustFirst"].Enabled());
  f["chkAutoAcceptTapped"].Click();
  f["chkAutoCloseOnPin"].Click();
  EXPECT_TRUE(f["chkPrintCustFirst"].Enabled());
  f["chkAutoAcceptTapped"].Click();
  EXPECT_FALSE(f["chkPrintCustFirst"].Enabled());
}

TEST_F(WizardTest, EndToEndEncryptionLocksTheSwipeOnTheDevice) {
  // Ticking E2EE forces the swipe onto the device, ticks PAN masking, locks the swipe list with
  // the button-face background and disables the track ID boxes. Clearing it unlocks the list but
  // keeps both the forced swipe value and the masking. Only choosing the till swipe re-enables the
  // track IDs.
  frmMervascoConfig& f = Load();
  f.ShowPage(2);
  f["chkE2ee"].Click();
  EXPECT_EQ(f["cboSwipe"].Text(), kSwipedOnDevice);
  EXPECT_EQ(f["chkMaskPan"].Value(), 1);
  EXPECT_FALSE(f["cboSwipe"].Enabled());
  EXPECT_EQ(f["cboSwipe"].BackColour(), SystemColour::kButtonFace);
  EXPECT_FALSE(f["txtTrackStartId"].Enabled());
  EXPECT_FALSE(f["txtTrackEndID"].Enabled());
  f["chkE2ee"].Click();
  EXPECT_TRUE(f["cboSwipe"].Enabled());
  EXPECT_EQ(f["cboSwipe"].BackColour(), SystemColour::kWindowBackground);
  EXPECT_EQ(f["chkMaskPan"].Value(), 1) << "keeps its state";
  EXPECT_EQ(f["cboSwipe"].Text(), kSwipedOnDevice);
  Select(f, "cboSwipe", kSwipedOnTill);
  EXPECT_TRUE(f["txtTrackStartId"].Enabled());
}

TEST_F(WizardTest, WidthHeightAndPosition) {
  // The cases run in order on one form, and each expected state builds on the last. Choosing
  // kEnterHeight keeps txtWidth on from the previous step, a preset size such as "Standard" or
  // "Compact" turns off all four size controls, and entering left and top turns on both twip
  // boxes.
  frmMervascoConfig& f = Load();
  struct State {
    bool cboWidth, txtWidth, cboHeight, txtHeight, txtLeft;
  };
  auto state = [&f] {
    return State{f["cboWidth"].Enabled(), f["txtWidth"].Enabled(), f["cboHeight"].Enabled(),
                 f["txtHeight"].Enabled(), f["txtLeftTwips"].Enabled()};
  };
  struct Case {
    const char* list;
    std::string_view entry;
    State expected;
  } cases[] = {
      {"cboDisplaySize", "Standard", {0, 0, 0, 0, 0}},
      {"cboDisplaySize", kSpecifySize, {1, 0, 1, 0, 0}},
      {"cboWidth", kEnterWidth, {1, 1, 1, 0, 0}},
      {"cboHeight", kEnterHeight, {1, 1, 1, 1, 0}},
      {"cboWidth", kScreenWidth, {1, 0, 1, 1, 0}},
      {"cboDisplaySize", "Compact", {0, 0, 0, 0, 0}},
      {"cboPosition", kEnterLeftTop, {0, 0, 0, 0, 1}},
      {"cboPosition", "Top left of screen", {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Select(f, c.list, c.entry);
    const State s = state();
    EXPECT_EQ(s.cboWidth, c.expected.cboWidth) << c.entry;
    EXPECT_EQ(s.txtWidth, c.expected.txtWidth) << c.entry;
    EXPECT_EQ(s.cboHeight, c.expected.cboHeight) << c.entry;
    EXPECT_EQ(s.txtHeight, c.expected.txtHeight) << c.entry;
    EXPECT_EQ(s.txtLeft, c.expected.txtLeft) << c.entry;
    EXPECT_EQ(f["txtTopTwips"].Enabled(), c.expected.txtLeft) << c.entry;
  }
}

TEST_F(WizardTest, TheInstallationTypeRefillsTheConnections) {
  frmMervascoConfig& f = Load();
  // The default installation type, LIVE, lists both live connections with none selected.
  EXPECT_EQ(f["cboMervascoId"].Items(), (std::vector<std::string>{"Live One", "Live Two"}));
  EXPECT_EQ(f["cboMervascoId"].ListIndex(), -1);
  f.ShowPage(1);
  // The user's Choose raises Click, which refills the connections and selects the first one.
  // cboInstallType_Change refills them with nothing selected, so Finish goes off.
  f["cboInstallType"].Choose(1);  // the user picks TEST
  EXPECT_EQ(f["cboMervascoId"].Items(), (std::vector<std::string>{"Test One"}));
  EXPECT_EQ(f["cboMervascoId"].Text(), "Test One") << "Click selects the first";
  f["cboInstallType"].Choose(0);
  EXPECT_EQ(f["cboMervascoId"].Text(), "Live One");
  // With the rest chosen, the list's own Click ran Finish.
  Select(f, "cboAcquirer", "AIB");
  Select(f, "cboCurrency", "GBP");
  Select(f, "cboDevice", "VeriFone VX810");
  Select(f, "cboPort", "COM1");
  f["cboInstallType"].Choose(1);
  EXPECT_TRUE(f["cmdfInish"].Enabled());
  f.cboInstallType_Change();
  EXPECT_EQ(f["cboMervascoId"].ListIndex(), -1) << "Change selects none";
  EXPECT_FALSE(f["cmdfInish"].Enabled());

  // Removing the connection file and loading a second form leaves cboMervascoId empty. Finish then
  // stays off even with the other four lists chosen and the installation type changed by the user.
  ASSERT_EQ(::unlink((folder_ / "connectioninfo.ini").c_str()), 0);
  frmMervascoConfig& g = Load();
  EXPECT_EQ(g["cboMervascoId"].ListCount(), 0);
  Select(g, "cboAcquirer", "AIB");
  Select(g, "cboCurrency", "GBP");
  Select(g, "cboDevice", "VeriFone VX810");
  Select(g, "cboPort", "COM1");
  g.ShowPage(1);
  g["cboInstallType"].Choose(1);
  EXPECT_EQ(g["cboMervascoId"].ListCount(), 0);
  EXPECT_FALSE(g["cmdfInish"].Enabled());
}

TEST_F(WizardTest, TheListsAreFilledWithTheirDefaults) {
  // Expected counts trace through the lists. cboPort has the empty entry plus COM1 to COM255,
  // which makes 256. cboFontSize runs from 8 to 100, which makes 93 entries. cboLf runs from 1 to
  // 10 and shows 4.
  frmMervascoConfig& f = Load();
  struct Case {
    const char* list;
    int count;
    const char* first;
    const char* last;
    const char* shown;
  } cases[] = {
      {"cboAcquirer", 7, "", "HSBC", ""},
      {"cboCurrency", 3, "", "GBP", ""},
      {"cboFuel", 1, "", "", ""},
      {"cboConfigMode", 2, "Fully Integrated", "Semi Integrated", "Fully Integrated"},
      {"cboSemiIntegratedMode", 2, "Transaction confirmation/receipt printing on terminal",
       "Transaction confirmation/receipt printing on till",
       "Transaction confirmation/receipt printing on terminal"},
      {"cboReceiptInfo", 3, "No receipt information lookup",
       "Receipt information lookup after dcc transaction", "No receipt information lookup"},
      {"cboInstallType", 2, "LIVE", "TEST", "LIVE"},
      {"cboDevice", 4, "", "VeriFone VX820", ""},
      {"cboEposType", 3, "Till is a Microsoft Retail Management till (RMS V2)",
       "Till is not a Microsoft Retail Management till",
       "Till is a Microsoft Retail Management till (RMS V2)"},
      {"cboSplitTender", 2, "Card split tendering is controlled by EPOS application",
       "Card split tendering is controlled by Credit Card Add-in",
       "Card split tendering is controlled by EPOS application"},
      {"cboSwipe", 2, "Card is swiped on till", "Card is swiped on chip and pin device",
       "Card is swiped on till"},
      {"cboCashBackEntry", 3, "Enter amount (including cent/pence) and display decimal point",
       "Enter amount in whole euros/pounds with no cent/pence entry",
       "Enter amount (including cent/pence) and display decimal point"},
      {"cboDccOption", 2, "Rate is offered on the Vestorin front-end",
       "Rate is offered on the attached chip&pin device",
       "Rate is offered on the Vestorin front-end"},
      {"cboPrinter", 1, "", "", ""},
      {"cboLf", 10, "1", "10", "4"},
      {"cboFontSize", 93, "8", "100", "8"},
      {"cboRmsPrinterNo", 2, "1", "2", "1"},
      {"cboPort", 256, "", "COM255", ""},
      {"cboDisplaySize", 3, "Standard", "Specify width and height twip values", "Standard"},
      {"cboWidth", 2, "Screen width", "Enter width", "Screen width"},
      {"cboHeight", 2, "Screen height", "Enter height", "Screen height"},
      {"cboPosition", 6, "Centered on screen", "Enter left and top twip values",
       "Centered on screen"},
  };
  for (const Case& c : cases) {
    const Control& list = f[c.list];
    ASSERT_EQ(list.ListCount(), c.count) << c.list;
    EXPECT_EQ(list.Items().front(), c.first) << c.list;
    EXPECT_EQ(list.Items().back(), c.last) << c.list;
    EXPECT_EQ(list.Text(), c.shown) << c.list;
  }
  // cboPrinter shows empty text with no entry selected, while cboFuel has its empty entry selected
  // at index 0. Both show "" above, but their selections differ.
  EXPECT_EQ(f["cboPrinter"].ListIndex(), -1) << "no printer chosen";
  EXPECT_EQ(f["cboFuel"].ListIndex(), 0);
  EXPECT_EQ(f["optOPOS"].Value(), 1);
  EXPECT_EQ(f["optWindows"].Value(), 0);
  EXPECT_EQ(f["optDirectSerial"].Value(), 0);
  EXPECT_EQ(f["chkLineFeed"].Value(), 1);
  for (int b = 0; b < 6; ++b) EXPECT_EQ(f("chkRecTypes", b).Value(), 1) << b;
  for (const char* cleared :
       {"chkSplitTenderDecimal", "chkCnp", "chkAutoCloseOnPin", "chkMaskPan", "chkDcc", "chkE2ee",
        "chkFontBold", "chkPrintMerchHeader", "chkPrintCustHeader", "chkRefundSig", "chkRePrint",
        "chkAlwaysOnTop", "chkDisplayHalcyraLogo"}) {
    EXPECT_EQ(f[cleared].Value(), 0) << cleared;
  }
  EXPECT_EQ(f["txtQvMerchant"].Text(), "");
}

TEST_F(WizardTest, TheFuelListComesFromTheProgramFolder) {
  struct Case {
    std::optional<std::string> file;
    std::vector<std::string> entries;
  } cases[] = {
      {"[GENERAL]\r\nCount=2\r\n1=Maxol,MX\r\n2=Texaco,TX\r\n", {"", "Maxol", "Texaco"}},
      {"[GENERAL]\r\nCount=0\r\n", {""}},
      {std::nullopt, {""}},
  };
  for (const Case& c : cases) {
    ::unlink((folder_ / "fuelinfo.ini").c_str());
    // A file with Count=0, or no file at all, leaves only the empty entry. Either way the filling
    // goes on to the connection list.
    if (c.file) testsupport::WriteText(folder_ / "fuelinfo.ini", *c.file);
    frmMervascoConfig& f = Load();
    EXPECT_EQ(f["cboFuel"].Items(), c.entries);
    EXPECT_EQ(f["cboFuel"].ListIndex(), 0);
    EXPECT_EQ(f["cboMervascoId"].ListCount(), 2) << "the filling went on";
  }
}

TEST_F(WizardTest, TheInstalledPrintersFollowTheEmptyEntry) {
  struct Case {
    const char* why;
    std::optional<std::string> lpstat;
    std::vector<std::string> entries;
  } cases[] = {
      {"two printers", "#!/bin/sh\nprintf 'Office\\nReceipts\\n'\n", {"", "Office", "Receipts"}},
      {"lpstat fails", "#!/bin/sh\nexit 1\n", {""}},
      {"no lpstat", std::nullopt, {""}},
  };
  for (const Case& c : cases) {
    ::unlink((folder_ / "lpstat").c_str());
    if (c.lpstat) Script("lpstat", *c.lpstat);
    frmMervascoConfig& f = Load();
    EXPECT_EQ(f["cboPrinter"].Items(), c.entries) << c.why;
    EXPECT_EQ(f["cboPrinter"].ListIndex(), -1) << c.why;
    EXPECT_EQ(f["cboMervascoId"].ListCount(), 2) << c.why << ": the filling went on";
  }
}

TEST_F(WizardTest, ThePrinterSettingsButtonEditsTheSharedPortSettings) {
  // ScopedDialogService sends dialogs to the script while `use` lives. WhenShown answers
  // frmPTSerialConfig by picking COM4 and pressing OK.
  platform::forms::ScriptedDialogs dialogs;
  platform::forms::ScopedDialogService use(dialogs);
  frmMervascoConfig& f = Load();
  ChooseRequired(f);
  // Finish is forced off so that re-enabling it proves the rule ran after the dialog closed.
  f["cmdfInish"].SetEnabled(false);
  f["optDirectSerial"].SetValue(1);
  f.ShowPage(3);
  dialogs.WhenShown("frmPTSerialConfig", [](Form& d) {
    d["cboPort"].Choose(d["cboPort"].FindItem("COM4"));
    d["cmdOK"].Click();
  });
  f["cmdComPort"].Click();
  EXPECT_EQ(dialogs.Shown(), (std::vector<std::string>{"frmPTSerialConfig"}));
  EXPECT_EQ(f.oPrinterPortSettings.strPort, "COM4");
  // The script set only the port, so 9600 is the baud rate the port settings already held.
  EXPECT_EQ(f.oPrinterPortSettings.lBaudRate, 9600);
  EXPECT_TRUE(f["cmdfInish"].Enabled()) << "Finish after the dialog";
}

TEST(WizardLists, StoredValuesFollowTheTable) {
  // Swiped on the till stores 1 and on the device 0. The cash-back list's first entry stores 1.
  // cboEposType stores 2 for RMS V3. No cboPosition entry stores 6. The acquirer list stores its
  // text rather than a number, and an unknown list name throws out_of_range.
  const WizardList& swipe = WizardListOf("cboSwipe");
  EXPECT_EQ(EntryOfText(swipe, kSwipedOnTill)->value, 1) << "True: swiped on the till";
  EXPECT_EQ(EntryOfText(swipe, kSwipedOnDevice)->value, 0);
  const WizardList& cashback = WizardListOf("cboCashBackEntry");
  EXPECT_EQ(cashback.entries[0].value, 1);
  EXPECT_EQ(cashback.entries[1].value, 0);
  EXPECT_EQ(EntryOfValue(WizardListOf("cboEposType"), 2)->text, kRmsV3);
  EXPECT_EQ(EntryOfValue(WizardListOf("cboPosition"), 6), nullptr);
  EXPECT_TRUE(WizardListOf("cboAcquirer").stores_text);
  EXPECT_THROW(WizardListOf("cboNothing"), std::out_of_range);
}

TEST(MervascoConfigFolder, TheVariableOrTheProgramsFolder) {
  {
    // A set variable is used as given, with "/" added at the end.
    testsupport::ScopedEnv set("EFT_MERVASCOCONFIG_FOLDER", "/srv/mervasco");
    EXPECT_EQ(MervascoConfigFolder(), "/srv/mervasco/");
  }
  // With the variable cleared, the function falls back to the program's own folder, which is
  // non-empty and ends with "/".
  testsupport::ScopedEnv unset("EFT_MERVASCOCONFIG_FOLDER", std::nullopt);
  const std::string folder = MervascoConfigFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder, platform::ProgramFolder().value());
}

}  // namespace
}  // namespace mervascoconfig
