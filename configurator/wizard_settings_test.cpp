// The wizard and the stored settings: what start-up shows of them, what
// the controls read back as, and the progress bar of a run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "addin/settings/settings_store_testing.h"
#include "configurator/printer_port_dialog.h"
#include "configurator/setting_numbers.h"
#include "configurator/wizard_form.h"
#include "configurator/wizard_lists.h"
#include "platform/forms/dialog_service.h"
#include "platform/forms/scripted_dialogs.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace mervascoconfig {
namespace {

using platform::forms::Control;
using Settings = ccaddin::TCcAddinRegistry;
using Stored = std::vector<std::pair<const char*, const char*>>;
using namespace wizard_text;

// The connections list that SetUp writes as connectioninfo.ini: Count=3 and three numbered
// entries, each a leading flag, then a name and six further fields. The cases pick "Live One" and
// "Test Two" from it by name.
constexpr const char* kConnections =
    "[GENERAL]\r\nCount=3\r\n"
    "1=0,Live One,10.0.0.1,10.0.0.2,10.0.0.3,4000,4001,4002\r\n"
    "2=1,Test One,10.0.1.1,10.0.1.2,10.0.1.3,4000,4001,4002\r\n"
    "3=1,Test Two,10.0.3.1,10.0.3.2,10.0.3.3,4000,4001,4002\r\n";

// What a control shows: its text ('t'), value ('v') or whether it is
// enabled ('e', "1" or "0").
struct Shown {
  // Looked up with FindKey, so it must match a control's key exactly, including an index such as
  // "chkRecTypes(3)".
  const char* key;
  // Selects what ExpectShown reads: 't' gives Text(), 'v' gives Value() through std::to_string,
  // and any other letter falls through to the enabled check.
  char what;
  // Compared as a string, so a value of 1 must be written "1" and a disabled control "0".
  std::string expected;
};

// Each test gets its own fake settings store, a temporary folder holding the connections file, and
// a PATH that points only at that folder. form_ is declared last, so it is destroyed first, before
// the PATH override, the folder and the store it was loaded from.
class WizardSettingsTest : public ::testing::Test {
 protected:
  // Written in SetUp so the file is already in the folder before any test calls Load, which hands
  // the folder's path to the form.
  void SetUp() override { testsupport::WriteText(folder_ / "connectioninfo.ini", kConnections); }

  // Pairs are put in the order given, so a name listed twice is put twice, with the later value
  // last. A second Load replaces form_ and destroys the earlier form, so a reference from an
  // earlier call must not be used after it.
  frmMervascoConfig& Load(const Stored& stored = {}) {
    for (const auto& [name, value] : stored) store_->Put(name, value);
    form_ = std::make_unique<frmMervascoConfig>(folder_.path() + "/", ProgramVersion{1, 3, 2});
    // The controls are checked only after Load has run on the newly built form.
    form_->Load();
    return *form_;
  }
  // A missing key stops only this helper, since ASSERT_NE returns from the function it is in. The
  // remaining entries of that list then go unchecked, though the test goes on. `where` names the
  // case in every failure message.
  static void ExpectShown(const frmMervascoConfig& f, const std::vector<Shown>& shown,
                          const std::string& where) {
    for (const Shown& s : shown) {
      const Control* c = f.FindKey(s.key);
      ASSERT_NE(c, nullptr) << s.key;
      // For example, {"chkDcc", 'v', "0"} compares std::to_string(0), and {"cboRmsPrinterNo", 'e',
      // "0"} compares "0" because the control is disabled.
      const std::string got = s.what == 't'   ? c->Text()
                              : s.what == 'v' ? std::to_string(c->Value())
                                              : std::string(c->Enabled() ? "1" : "0");
      EXPECT_EQ(got, s.expected) << where << ": " << s.key << " " << s.what;
    }
  }

  // A store of its own for the next case.
  void FreshStore() {
    // The form goes first so it never outlives the store it was loaded from. The old store is
    // released before the new one is made, so two never exist at once.
    form_.reset();
    store_.reset();
    store_ = std::make_unique<ccaddin::fakes::ScopedSettingsStore>();
  }

  // Built as a member initializer, so a store exists before SetUp and before the first Load;
  // FreshStore replaces it.
  std::unique_ptr<ccaddin::fakes::ScopedSettingsStore> store_ =
      std::make_unique<ccaddin::fakes::ScopedSettingsStore>();
  testsupport::TempFolder folder_;
  testsupport::ScopedEnv path_{"PATH", folder_.path()};  // no system printers
  std::unique_ptr<frmMervascoConfig> form_;
};

// Nothing is put before Load, so every control shows what the form uses when a setting is absent.
// cboRmsPrinterNo is checked twice, once for its text and once for being disabled.
TEST_F(WizardSettingsTest, AnEmptyStoreShowsTheReadDefaults) {
  frmMervascoConfig& f = Load();
  ExpectShown(f,
              {{"cboConfigMode", 't', "Fully Integrated"},
               {"cboAcquirer", 't', ""},
               {"cboCurrency", 't', ""},
               {"cboFuel", 't', ""},
               {"cboDevice", 't', ""},
               {"cboInstallType", 't', "LIVE"},
               {"cboSwipe", 't', std::string(kSwipedOnDevice)},
               {"cboEposType", 't', std::string(kNotRms)},
               {"txtQvMerchant", 't', ""},
               {"txtQvClient", 't', ""},
               {"cboSplitTender", 't', std::string(kSplitByEpos)},
               {"optWindows", 'v', "1"},
               {"optOPOS", 'v', "0"},
               {"chkLineFeed", 'v', "0"},
               {"chkRecTypes(0)", 'v', "1"},
               {"chkRecTypes(1)", 'v', "1"},
               {"chkRecTypes(2)", 'v', "1"},
               {"chkRecTypes(3)", 'v', "1"},
               {"chkRecTypes(4)", 'v', "1"},
               {"chkRecTypes(5)", 'v', "1"},
               {"cboLf", 't', "4"},
               {"chkMerchantCutPaper", 'v', "1"},
               {"chkCustomerCutPaper", 'v', "1"},
               {"chkPrintMerchHeader", 'v', "1"},
               {"chkPrintCustHeader", 'v', "1"},
               {"chkFontBold", 'v', "1"},
               {"cboFontSize", 't', "10"},
               {"cboRmsPrinterNo", 't', "1"},
               {"cboRmsPrinterNo", 'e', "0"},
               {"chkDcc", 'v', "0"},
               {"cboCashBackEntry", 't',
                "Enter amount (including cent/pence) and do not display decimal point"},
               {"txtTrackStartId", 't', "3B"},
               {"txtTrackEndID", 't', "3F"},
               {"txtPrintNormal", 't', "1B2100"},
               {"txtPrintBold", 't', "1B2148"},
               {"cboDisplaySize", 't', "Standard"},
               {"cboWidth", 't', "Screen width"},
               {"cboHeight", 't', "Screen height"},
               {"cboPosition", 't', "Centered on screen"},
               {"txtLeftTwips", 't', "0"},
               {"txtTopTwips", 't', "0"}},
              "empty store");
  // With no acquirer, currency or device chosen, Finish starts disabled.
  EXPECT_FALSE(f["cmdfInish"].Enabled());
  // The printer dialog then shows its own defaults.
  platform::forms::ScriptedDialogs dialogs;
  // Installs the scripted dialogs for the rest of this test, so the ShowModal below triggers the
  // callback registered for "frmPTSerialConfig".
  platform::forms::ScopedDialogService use(dialogs);
  std::vector<std::string> shown;
  // Reads the seven controls in the order listed, then unloads the dialog; the expected list below
  // follows that same order.
  dialogs.WhenShown("frmPTSerialConfig", [&](platform::forms::Form& d) {
    for (const char* name : {"cboPort", "cboBaudRate", "cboParity", "cboDatabits", "cboStopbit",
                             "cboFlowControl", "txtPaperCut"})
      shown.push_back(d[name].Text());
    d.Unload();
  });
  // Built on the form's oPrinterPortSettings as loaded from the empty store, so what it shows are
  // the values used when no printer port settings are stored.
  frmPTSerialConfig dialog(f.oPrinterPortSettings);
  platform::forms::ShowModal(dialog);
  EXPECT_EQ(shown, (std::vector<std::string>{"COM1", "9600", "NONE", "8", "1", "None",
                                             std::string(frmPTSerialConfig::kDefaultCutPaper)}));
}

// With an acquirer, currency, device, port and connection stored, start-up still leaves Finish
// disabled; only a later control change enables it.
TEST_F(WizardSettingsTest, FinishStaysOffAfterStartUpThoughTheStoredSettingsHoldTheRule) {
  frmMervascoConfig& f = Load({{"Acquirer", "AIB"},
                               {"BaseCurrency", "EUR"},
                               {"ChipDeviceName", "VeriFone VX820"},
                               {"ComPort", "COM3"},
                               {"MervascoID", "Live One"}});
  // MervascoID selects the entry of that name from the connections file.
  EXPECT_EQ(f["cboMervascoId"].Text(), "Live One");
  EXPECT_FALSE(f["cmdfInish"].Enabled());
  // Setting chkCnp to 1 after start-up is enough to turn Finish on, with nothing else changed.
  f["chkCnp"].SetValue(1);
  EXPECT_TRUE(f["cmdfInish"].Enabled());
}

TEST_F(WizardSettingsTest, StoredValuesSelectTheirEntries) {
  // Each case names the stored values and what they must show. The PrintReceipts cases fit bit i+1
  // standing for an unticked box i: 1 sets no such bit and ticks all, 2 unticks box 0 only, and
  // 126 (bits 1 to 6) unticks all six. LineFeedsBeforePaperCut 0 and 11 fall back to 4 while 7 is
  // kept. With E2EEEnabled, the swipe shows on the device and masking is ticked, although
  // ExternalSwipe is 1 and ObscureCardNumber 0.
  struct Case {
    const char* name;
    Stored stored;
    std::vector<Shown> shown;
  } cases[] = {
      {"position 0", {{"StartupPosition", "0"}}, {{"cboPosition", 't', "Centered on screen"}}},
      {"position 5",
       {{"StartupPosition", "5"}, {"LeftTwips", "120"}, {"TopTwips", "7"}},
       {{"cboPosition", 't', std::string(kEnterLeftTop)},
        {"txtLeftTwips", 't', "120"},
        {"txtTopTwips", 't', "7"},
        {"txtLeftTwips", 'e', "1"}}},
      {"bitmap 1",
       {{"PrintReceipts", "1"}},
       {{"chkRecTypes(0)", 'v', "1"}, {"chkRecTypes(5)", 'v', "1"}}},
      {"bitmap 2",
       {{"PrintReceipts", "2"}},
       {{"chkRecTypes(0)", 'v', "0"}, {"chkRecTypes(1)", 'v', "1"}, {"chkRecTypes(5)", 'v', "1"}}},
      {"bitmap 126",
       {{"PrintReceipts", "126"}},
       {{"chkRecTypes(0)", 'v', "0"}, {"chkRecTypes(3)", 'v', "0"}, {"chkRecTypes(5)", 'v', "0"}}},
      {"line feeds 0", {{"LineFeedsBeforePaperCut", "0"}}, {{"cboLf", 't', "4"}}},
      {"line feeds 11", {{"LineFeedsBeforePaperCut", "11"}}, {{"cboLf", 't', "4"}}},
      {"line feeds 7", {{"LineFeedsBeforePaperCut", "7"}}, {{"cboLf", 't', "7"}}},
      {"TEST connection",
       {{"Mode", "1"}, {"MervascoID", "Test Two"}},
       {{"cboInstallType", 't', "TEST"}, {"cboMervascoId", 't', "Test Two"}}},
      {"printer type 3", {{"PrinterType", "3"}}, {{"optOPOS", 'v', "1"}, {"txtOPOS", 'e', "1"}}},
      {"printer type 2",
       {{"PrinterType", "2"}},
       {{"optDirectSerial", 'v', "1"}, {"optWindows", 'v', "0"}, {"cmdComPort", 'e', "1"}}},
      {"E2EE after swipe and mask",
       {{"E2EEEnabled", "1"}, {"ExternalSwipe", "1"}, {"ObscureCardNumber", "0"}},
       {{"chkE2ee", 'v', "1"},
        {"cboSwipe", 't', std::string(kSwipedOnDevice)},
        {"chkMaskPan", 'v', "1"},
        {"txtTrackStartId", 'e', "0"},
        {"txtTrackEndID", 'e', "0"}}},
      {"swiped on the till",
       {{"ExternalSwipe", "1"}},
       {{"cboSwipe", 't', std::string(kSwipedOnTill)}, {"txtTrackStartId", 'e', "1"}}},
      {"unknown acquirer", {{"Acquirer", "Ulster"}}, {{"cboAcquirer", 't', ""}}},
      {"mode 7",
       {{"SemiIntegrated", "7"}},
       {{"cboConfigMode", 't', std::string(kFullyIntegrated)},
        {"cboSemiIntegratedMode", 't', std::string(kPrintingOnTerminal)},
        {"cboReceiptInfo", 't', std::string(kNoReceiptInfo)}}},
      {"mode 3",
       {{"SemiIntegrated", "3"}},
       {{"cboConfigMode", 't', std::string(kSemiIntegrated)},
        {"cboSemiIntegratedMode", 't', std::string(kPrintingOnTill)},
        {"cboReceiptInfo", 't', std::string(kReceiptInfoEveryTransaction)},
        {"cboAcquirer", 'e', "0"}}},
  };
  // FreshStore runs before each case, so no value put for one case is still in the store for the
  // next.
  for (const Case& c : cases) {
    FreshStore();
    ExpectShown(Load(c.stored), c.shown, c.name);
  }
}

// Only PrinterDatabits, at 70000, is above what 16 bits hold; the other printer values load as
// stored.
TEST_F(WizardSettingsTest, PrinterPortNumbersEnterOnlyWhenTheyFitSixteenBits) {
  frmMervascoConfig& f = Load({{"PrinterPort", "COM2"},
                               {"PrinterBaudRate", "19200"},
                               {"PrinterDatabits", "70000"},
                               {"PrinterStopbit", "1.5"},
                               {"PrinterFlowControl", "2"}});
  EXPECT_EQ(f.oPrinterPortSettings.strPort, "COM2");
  EXPECT_EQ(f.oPrinterPortSettings.lBaudRate, 19200);
  // 70000 does not fit, so iDatabits keeps 0 instead of a truncated number.
  EXPECT_EQ(f.oPrinterPortSettings.iDatabits, 0);
  // The stop bit keeps its fraction, 1.5, so it is held as a double.
  EXPECT_EQ(f.oPrinterPortSettings.dStopbit, 1.5);
  EXPECT_EQ(f.oPrinterPortSettings.iFlowControl, 2);
}

// A store holding what the wizard can show, changed per case.
Stored RoundTripStore(Stored change) {
  // The base each round-trip case starts from: acquirer, currency, device, port and connection,
  // plus line feeds, a merchant id and printer port values.
  Stored stored = {{"Acquirer", "AIB"},
                   {"BaseCurrency", "EUR"},
                   {"ChipDeviceName", "VeriFone VX820"},
                   {"ComPort", "COM3"},
                   {"MervascoID", "Live One"},
                   {"LineFeedsBeforePaperCut", "6"},
                   {"QuorvaneMerchantId", "M1"},
                   {"PrinterPort", "COM2"},
                   {"PrinterDatabits", "8"},
                   {"PrinterStopbit", "1"},
                   {"PrinterCutPaper", "1B69"}};
  // Changes go after the base, so a name in both, such as MervascoID in the TEST case, is put last
  // with the changed value.
  stored.insert(stored.end(), change.begin(), change.end());
  return stored;
}

// Each case loads the base plus a change, reads the controls back into oNewSettings and requires
// the result to equal oCurrentSettings, so any stored value the wizard shows must come back
// unchanged.
TEST_F(WizardSettingsTest, LoadingAndReadingBackGivesTheStoredSettings) {
  std::vector<Stored> changes = {
      {},
      {{"SemiIntegrated", "1"}},
      {{"SemiIntegrated", "2"}},
      {{"SemiIntegrated", "3"}},
      {{"SemiIntegrated", "4"}},
      {{"PrinterType", "1"}, {"OPOSPrinterDeviceName", "Epson"}},
      {{"PrinterType", "2"}},
      {{"DccEnabled", "1"}},
      {{"DccEnabled", "2"}},
      {{"DecimalInCashback", "1"}, {"CashbackEnabled", "1"}},
      {{"DecimalInCashback", "2"}},
      {{"DisplayMode", "1"}},
      {{"DisplayMode", "2"}, {"AddinWidth", "500"}, {"AddinHeight", "300"}},
      {{"StartupPosition", "3"}},
      {{"StartupPosition", "5"}, {"LeftTwips", "10"}, {"TopTwips", "20"}},
      {{"Mode", "1"}, {"MervascoID", "Test One"}, {"RmsTill", "1"}, {"RmsReceiptPrinterNo", "2"}},
      {{"ExternalSwipe", "1"}, {"TrackStartID", "A1"}, {"SplitTender", "1"}},
  };
  for (const Stored& change : changes) {
    FreshStore();
    frmMervascoConfig& f = Load(RoundTripStore(change));
    // Labels failures with the first changed name, or "base" for the empty change.
    const std::string where = change.empty() ? "base" : change.front().first;
    f.ReadWizardIntoSettings();
    // After this call, every setting number from 0 through kConfiguratorLastNumber inclusive must
    // compare equal between oCurrentSettings and oNewSettings.
    TcOnfigureMervasco::KeepSettingsTheWizardDoesNotSet(f.oCurrentSettings, f.oNewSettings);
    for (int32_t n = 0; n <= Settings::kConfiguratorLastNumber; ++n)
      EXPECT_FALSE(SettingDiffers(n, f.oCurrentSettings, f.oNewSettings)) << where << ": " << n;
    // The TallomaxDb comparison must also report no change for an unchanged round trip.
    EXPECT_FALSE(TcOnfigureMervasco::TallomaxDbChanged(f.oCurrentSettings, f.oNewSettings));
  }
}

// Each case starts from the empty store, changes controls, reads them back and checks one field of
// oNewSettings against an exact number.
TEST_F(WizardSettingsTest, ReadingBackConvertsEachControl) {
  struct Case {
    const char* name;
    std::function<void(frmMervascoConfig&)> arrange;
    std::function<int32_t(const Settings&)> read;
    int32_t expected;
  };
  // The ASSERT fails the case when the text is not in the list, instead of leaving the earlier
  // selection in place unnoticed; it returns from the lambda only.
  auto select = [](const char* list, std::string_view text) {
    return [list, text](frmMervascoConfig& f) { ASSERT_TRUE(f[list].SelectText(text)) << text; };
  };
  // Chooses semi-integrated, then the sub-mode, then the receipt info. These results are not
  // checked, so a missing entry shows only as a wrong operating mode.
  auto mode = [](std::string_view semi, std::string_view info) {
    return [semi, info](frmMervascoConfig& f) {
      f["cboConfigMode"].SelectText(kSemiIntegrated);
      f["cboSemiIntegratedMode"].SelectText(semi);
      f["cboReceiptInfo"].SelectText(info);
    };
  };
  auto operating = [](const Settings& s) { return s.lOperatingMode; };
  // Sets all six receipt-type boxes to the same value.
  auto boxes = [](int value) {
    return [value](frmMervascoConfig& f) {
      for (int i = 0; i < 6; ++i) f("chkRecTypes", i).SetValue(value);
    };
  };
  // A list index of -1 leaves nothing selected.
  auto unlisted = [](const char* list) {
    return [list](frmMervascoConfig& f) { f[list].SetListIndex(-1); };
  };
  // Operating modes read back as 0 for fully integrated, and 1 to 4 for terminal printing and the
  // three till receipt-info choices. Receipt boxes give 0 when all are ticked and 126 when none
  // are. An unselected EPOS type, cash-back entry or position reads 0, an unselected RMS printer
  // number reads 1, and a box greyed with value 2 counts as unticked.
  const Case cases[] = {
      {"fully integrated", select("cboConfigMode", kFullyIntegrated), operating, 0},
      {"printing on terminal", mode(kPrintingOnTerminal, kReceiptInfoDcc), operating, 1},
      {"till, no lookup", mode(kPrintingOnTill, kNoReceiptInfo), operating, 2},
      {"till, every", mode(kPrintingOnTill, kReceiptInfoEveryTransaction), operating, 3},
      {"till, dcc", mode(kPrintingOnTill, kReceiptInfoDcc), operating, 4},
      {"all boxes ticked", boxes(1), [](const Settings& s) { return s.lPrintReceiptsBitmap; }, 0},
      {"no box ticked", boxes(0), [](const Settings& s) { return s.lPrintReceiptsBitmap; }, 126},
      {"DCC unticked",
       [](frmMervascoConfig& f) {
         f["cboDccOption"].SetListIndex(0);
         f["chkDcc"].SetValue(0);
       },
       [](const Settings& s) { return s.lDccType; }, 0},
      {"DCC on the device",
       [](frmMervascoConfig& f) {
         f["chkDcc"].SetValue(1);
         f["cboDccOption"].SetListIndex(1);
       },
       [](const Settings& s) { return s.lDccType; }, 2},
      {"screen width with a number",
       [](frmMervascoConfig& f) {
         // The width text is set first and is still ignored once "Screen width" is chosen, giving
         // 0.
         f["txtWidth"].SetText("500");
         f["cboWidth"].SelectText(kScreenWidth);
       },
       [](const Settings& s) { return s.lAddinWidth; }, 0},
      {"enter width, empty",
       [](frmMervascoConfig& f) {
         // With "Enter width" chosen, an empty text and a non-numeric one both read as 0.
         f["cboWidth"].SelectText(kEnterWidth);
         f["txtWidth"].SetText("");
       },
       [](const Settings& s) { return s.lAddinWidth; }, 0},
      {"enter width, abc",
       [](frmMervascoConfig& f) {
         f["cboWidth"].SelectText(kEnterWidth);
         f["txtWidth"].SetText("abc");
       },
       [](const Settings& s) { return s.lAddinWidth; }, 0},
      {"no printer option",
       [](frmMervascoConfig& f) {
         // With none of the three printer options set, the printer type reads as 2.
         for (const char* o : {"optWindows", "optOPOS", "optDirectSerial"}) f[o].SetValue(0);
       },
       [](const Settings& s) { return s.lPrinterType; }, 2},
      {"no EPOS type", unlisted("cboEposType"), [](const Settings& s) { return s.lTillType; }, 0},
      {"no cash-back entry", unlisted("cboCashBackEntry"),
       [](const Settings& s) { return s.lCashbackEntryType; }, 0},
      {"no position", unlisted("cboPosition"), [](const Settings& s) { return s.lStartupPosition; },
       0},
      {"no receipt info",
       [](frmMervascoConfig& f) {
         f["cboConfigMode"].SelectText(kSemiIntegrated);
         f["cboSemiIntegratedMode"].SelectText(kPrintingOnTill);
         // Till printing with no receipt info chosen reads back as operating mode 0, the same
         // number as fully integrated.
         f["cboReceiptInfo"].SetListIndex(-1);
       },
       operating, 0},
      {"printer number unselected", unlisted("cboRmsPrinterNo"),
       [](const Settings& s) { return s.lRmsReceiptPrinterNo; }, 1},
      {"swiped on the till", select("cboSwipe", kSwipedOnTill),
       [](const Settings& s) { return int32_t{s.bExternalSwipe}; }, 1},
      {"swiped on the device", select("cboSwipe", kSwipedOnDevice),
       [](const Settings& s) { return int32_t{s.bExternalSwipe}; }, 0},
      {"greyed box is not ticked", [](frmMervascoConfig& f) { f["chkCnp"].SetValue(2); },
       [](const Settings& s) { return int32_t{s.bCustomerNotPresent}; }, 0},
  };
  for (const Case& c : cases) {
    FreshStore();
    frmMervascoConfig& f = Load();
    c.arrange(f);
    f.ReadWizardIntoSettings();
    // Only the one field named by the case is checked.
    EXPECT_EQ(c.read(f.oNewSettings), c.expected) << c.name;
  }
}

// SetProgress sets the bar's range and, when the total is not zero and the step does not pass it,
// the matching value; otherwise the value is left as it was.
TEST(SetProgress, SetsTheQuotientOnlyWhenItFits) {
  platform::forms::Form form("frmBar");
  Control& bar = form.Add("ProgressBar1", platform::forms::ControlKind::kProgressBar);
  // 3 of 12 on a 0 to 100 bar is a quarter, giving 25.
  frmMervascoConfig::SetProgress(bar, 0, 100, 3, 12);
  EXPECT_EQ(bar.Value(), 25);
  EXPECT_EQ(bar.Minimum(), 0);
  EXPECT_EQ(bar.Maximum(), 100);
  // A total of 0 leaves the value at 25.
  frmMervascoConfig::SetProgress(bar, 0, 100, 5, 0);
  EXPECT_EQ(bar.Value(), 25);
  // 13 of 12 is past the end, and the value again stays 25.
  frmMervascoConfig::SetProgress(bar, 0, 100, 13, 12);
  EXPECT_EQ(bar.Value(), 25);
  // 12 of 12 on 0 to 50 fills the bar at 50, and the new maximum shows that the range is set again
  // on each call.
  frmMervascoConfig::SetProgress(bar, 0, 50, 12, 12);
  EXPECT_EQ(bar.Value(), 50);
  EXPECT_EQ(bar.Maximum(), 50);
}

}  // namespace
}  // namespace mervascoconfig
