/*
 * Tests TTmsCall against real files in a temporary folder: each test installs a script, calls
 * UpdateTmsScript or DoTmsCall through the fixture's helpers, and compares the script's bytes, the
 * Outcome and the error lines that the fixture's log collected. Rewrites are checked against
 * golden texts for both variants, a table of composed application names, and scripts with every
 * kind of line end. Each refusal must leave the script byte for byte and log exactly one line.
 * Starting is confirmed by waiting for the marker file that the fixture script writes; each way of
 * spoiling the installed script must keep DoTmsCall from starting it.
 */
#include "addin/settings/tms_call.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addin/settings/tms_call_testing.h"
#include "platform/atomic_file.h"
#include "platform/event_pump.h"
#include "tests/support/temp_folder.h"

namespace ccaddin {
namespace {

namespace fs = std::filesystem;
using Outcome = TTmsCall::Outcome;
// An Outcome compares both kind and reason, so these expected values also require an empty reason.
const Outcome kRewritten{Outcome::kRewritten, ""};
const Outcome kMissing{Outcome::kMissing, ""};

// The settings of one rewrite.
struct Settings {
  std::string merchant = "21234567";
  std::string client = "101";
  // Update substitutes dir_.path() only when this is empty, so a test that sets it must create
  // that folder and its script itself.
  std::string folder;  // empty: the test's folder
  std::string currency = "GBP";
  std::string acquirer = "Barclays";
  std::string fuel = "Maxol";
  bool mode = true;
  std::string com = "COM3";
  std::string chip = "VeriFone VX810";
};

class TmsCallTest : public ::testing::Test {
 protected:
  // The configurator's fuel list.
  // The configurator's fuel list, one of its prefixes planted.
  static std::string FuelList(const std::string& brand) {
    // Only the configurator reads this list. One known brand maps to a plain prefix, "Planted"
    // maps to a prefix holding a dollar sign, and every other name yields "", which the header
    // defines as "knows none".
    return brand == "Maxol" ? "MXL1" : brand == "Planted" ? "$(id)" : "";
  }

  TTmsCall Call(TTmsCall::Variant variant = TTmsCall::Variant::kAddin) {
    // Every error line goes into errors_, so the tests compare the whole log. Only the
    // configurator gets the fuel list; the add-in's object gets an empty function and uses its own
    // table.
    return TTmsCall(
        variant, [this](const std::string& text) { errors_.push_back(text); },
        variant == TTmsCall::Variant::kConfigurator ? FuelList : TTmsCall::FuelBrandCode());
  }
  Outcome Update(const Settings& s, TTmsCall::Variant variant = TTmsCall::Variant::kAddin) {
    return Call(variant).UpdateTmsScript(s.merchant, s.client,
                                         s.folder.empty() ? dir_.path() : s.folder, s.currency,
                                         s.acquirer, s.fuel, s.mode, s.com, s.chip);
  }
  // The script after `before` was rewritten with `s`.
  std::string Rewritten(const std::string& before, const Settings& s,
                        TTmsCall::Variant variant = TTmsCall::Variant::kAddin) {
    fakes::InstallTmsScript(dir_.path(), before);
    // Uses EXPECT, not ASSERT, so a refusal is reported here, and the caller then sees the
    // untouched script in its comparison.
    EXPECT_EQ(Update(s, variant), kRewritten);
    return Script();
  }
  std::string Script() const { return testsupport::ReadText(dir_ / "tmscall.vbs"); }
  // The trailing "/" matches the rewritten paths, which always end the folder with a slash, e.g.
  // folder + "travokeclient".
  std::string Folder() const { return dir_.path() + "/"; }

  testsupport::TempFolder dir_;
  std::vector<std::string> errors_;
};

// Case and spacing, comment lines holding search texts, long, three
// character and empty old values, a line with LF alone, no final line end.
constexpr const char* kBefore =
    "' tmscall test script\r\n"
    "const travokeexe = \"old\"\r\n"
    "Const TRAVOKCOPYEXE=\"x\"\r\n"
    "' a comment naming const configfiledir\r\n"
    "Const COPYFILE_FROMDIR=\"x\"\r\n"
    "Const COPYFILE_TODIR=\"x\"\n"
    "Const COPYFILE_LOGFILE=\"x\"\r\n"
    "Const QVMERCHANTID=\"x\"\r\n"
    "Const QVCLIENTID = \"x\"\r\n"
    "   CONST APPLICATION_DOWNLOADVX810=\"TMVXUBX\"   \r\n"
    "Const APPLICATION_FUELFILES=\"x\"\r\n"
    "Const APPLICATION_OFFLINEFILE=\"\"\r\n"
    "Const APPLICATION_OFFLINEFILE=\"ABC\"\r\n"
    "Const Application_DownloadVx810=\"\"  \r\n"
    "WScript.Quit\r\n"
    "Const COMPORT=1";

// Builds the golden result of rewriting kBefore. Only the rows that differ between variants and
// settings are parameters: the two download rows, the fuel name, the offline name from the old
// value "ABC", and the COM port row. Every rewritten line comes out as "Const NAME=\"value\"",
// without padding, and the unterminated last line gains CR LF.
std::string Expected(const std::string& folder, const std::string& row9_long,
                     const std::string& row9_empty, const std::string& fuel,
                     const std::string& offline_three, const std::string& comport) {
  return "' tmscall test script\r\n"
         "Const TRAVOKEEXE=\"" +
         folder + "travokeclient\"\r\nConst TRAVOKCOPYEXE=\"" + folder +
         "travokecopyfiles\"\r\nConst CONFIGFILEDIR=\"" + folder +
         "\"\r\nConst COPYFILE_FROMDIR=\"" + folder + "work/\"\r\nConst COPYFILE_TODIR=\"" +
         folder + "\"\nConst COPYFILE_LOGFILE=\"" + folder +
         "trvcopyfile.log\"\r\n"
         "Const QVMERCHANTID=\"21234567\"\r\n"
         "Const QVCLIENTID=\"101\"\r\n" +
         row9_long + "\r\nConst APPLICATION_FUELFILES=\"" + fuel +
         "\"\r\n"
         "Const APPLICATION_OFFLINEFILE=\"\"\r\n"
         "Const APPLICATION_OFFLINEFILE=\"" +
         offline_three + "\"\r\n" + row9_empty + "\r\nWScript.Quit\r\n" + comport + "\r\n";
}

// In the add-in's case, the first download row keeps "TMV" from the old "TMVXUBX" and gains the
// composed rest, giving "TMVXUBP". The row with an empty old value stays empty. In the
// configurator's case, both rows get the whole composed value.
TEST_F(TmsCallTest, GoldenRewriteOfEachVariant) {
  const std::string f = Folder();
  // The add-in's: three characters kept in row 9, the brand from its table.
  EXPECT_EQ(Rewritten(kBefore, {}), Expected(f, "CONST APPLICATION_DOWNLOADVX810=\"TMVXUBP\"",
                                             "Const Application_DownloadVx810=\"\"", "MAXLFUK",
                                             "ABCOFUK", "Const COMPORT=3"));
  // The configurator's: row 9 whole from the device's code, the brand from
  // its fuel list.
  EXPECT_EQ(Rewritten(kBefore, {}, TTmsCall::Variant::kConfigurator),
            Expected(f, "CONST APPLICATION_DOWNLOADVX810=\"TMVXUBP\"",
                     "CONST APPLICATION_DOWNLOADVX810=\"TMVXUBP\"", "MXL1FUK", "ABCOFUK",
                     "Const COMPORT=3"));
  // SC5000: no PIN-pad name; a COM port of three characters leaves its row.
  Settings sc5000;
  sc5000.currency = "EUR";
  sc5000.fuel = "";
  sc5000.com = "CO1";
  sc5000.chip = "VeriFone SC5000";
  // In the add-in's case, the download row keeps only its old first three characters "TMV",
  // because this device gives no PIN-pad name. The empty fuel type gives an empty fuel name, and
  // "EUR" turns the offline suffix into "OFIE".
  EXPECT_EQ(Rewritten(kBefore, sc5000),
            Expected(f, "CONST APPLICATION_DOWNLOADVX810=\"TMV\"",
                     "Const Application_DownloadVx810=\"\"", "", "ABCOFIE", "Const COMPORT=1"));
  // The configurator composes the download row whole, so this device empties both rows instead of
  // keeping "TMV".
  EXPECT_EQ(Rewritten(kBefore, sc5000, TTmsCall::Variant::kConfigurator),
            Expected(f, "CONST APPLICATION_DOWNLOADVX810=\"\"",
                     "CONST APPLICATION_DOWNLOADVX810=\"\"", "", "ABCOFIE", "Const COMPORT=1"));
  // A folder given the Windows way comes out with "/".
  Settings windows;
  // Backslashes stand in a POSIX path here, so this also proves the separators are rewritten and
  // not taken as part of a folder name.
  windows.folder = dir_.path() + "\\sub\\";
  fs::create_directory(dir_ / "sub");
  fakes::InstallTmsScript(dir_ / "sub", "Const CONFIGFILEDIR=\"x\"\r\n");
  EXPECT_EQ(Update(windows), kRewritten);
  EXPECT_EQ(testsupport::ReadText(dir_ / "sub/tmscall.vbs"),
            "Const CONFIGFILEDIR=\"" + dir_.path() + "/sub/\"\r\n");
  // The log is checked only once, after all five rewrites, so none of them may log anything.
  EXPECT_EQ(errors_, std::vector<std::string>{});
}

// Each case rewrites the three name rows from the fixed kNames text. The add-in's PIN-pad name is
// "TMV" (the old value's first three characters) followed by the composed letters. The offline
// name is "OF1" (also kept from the old value) followed by "OF" and "UK" or "IE".
TEST_F(TmsCallTest, ComposedNames) {
  using V = TTmsCall::Variant;
  constexpr const char* kNames =
      "CONST APPLICATION_DOWNLOADVX810=\"TMVXUBP\"\r\n"
      "Const APPLICATION_FUELFILES=\"\"\r\n"
      "Const APPLICATION_OFFLINEFILE=\"OF1OFUK\"\r\n";
  struct Case {
    V variant;
    std::string currency, acquirer, fuel;
    bool mode;
    std::string chip;
    std::string pinpad, fuel_name, offline;
  } cases[] = {
      {V::kAddin, "GBP", "AIB", "", true, "", "TMVXUAP", "", "OF1OFUK"},
      {V::kAddin, "EUR", "AIB", "", true, "", "TMVXIAP", "", "OF1OFIE"},
      {V::kAddin, "eur", "Elavon", "", false, "", "TMVXUEX", "", "OF1OFUK"},
      {V::kAddin, "EUR", "Barclays", "Topaz", true, "", "TMVXIBP", "TPAZFIE", "OF1OFIE"},
      {V::kAddin, "GBP", "Streamline", "DCI", true, "", "TMVXUSP", "DCIFFUK", "OF1OFUK"},
      {V::kAddin, "GBP", "Lloyds", "Texaco", true, "", "TMVXULP", "TXCOFUK", "OF1OFUK"},
      {V::kAddin, "GBP", "HSBC", "Morgan", true, "", "TMVXUHP", "MRGNFUK", "OF1OFUK"},
      {V::kAddin, "GBP", "hsbc", "Top", true, "", "TMVXUP", "TOPFFUK", "OF1OFUK"},
      {V::kAddin, "GBP", "Other", "Unbranded", false, "", "TMVXUX", "FUK", "OF1OFUK"},
      {V::kAddin, "GBP", "AIB", "maxol", true, "", "TMVXUAP", "FUK", "OF1OFUK"},
      {V::kConfigurator, "GBP", "AIB", "Maxol", true, "VeriFone VX810", "TMVXUAP", "MXL1FUK",
       "OF1OFUK"},
      {V::kConfigurator, "EUR", "AIB", "Topaz", false, "VeriFone Vx810", "TMPIAX", "FIE",
       "OF1OFIE"},
  };
  for (const Case& c : cases) {
    Settings s;
    s.currency = c.currency;
    s.acquirer = c.acquirer;
    s.fuel = c.fuel;
    s.mode = c.mode;
    s.chip = c.chip;
    EXPECT_EQ(Rewritten(kNames, s, c.variant),
              "CONST APPLICATION_DOWNLOADVX810=\"" + c.pinpad +
                  "\"\r\nConst APPLICATION_FUELFILES=\"" + c.fuel_name +
                  "\"\r\nConst APPLICATION_OFFLINEFILE=\"" + c.offline + "\"\r\n")
        << c.currency << " " << c.acquirer << " " << c.fuel << " " << c.chip;
  }
}

TEST_F(TmsCallTest, LineEndsStayAsTheyWere) {
  // LF alone stays LF, CR alone stays CR, each line keeps its own; a last
  // line without its end takes the one before.
  EXPECT_EQ(Rewritten("#!/bin/sh\nConst QVCLIENTID=\"x\"\nexit 0", {}),
            "#!/bin/sh\nConst QVCLIENTID=\"101\"\nexit 0\n");
  // A script that is a single unterminated line has no earlier end to copy, so it gets CR LF.
  EXPECT_EQ(Rewritten("Const QVCLIENTID=\"x\"", {}), "Const QVCLIENTID=\"101\"\r\n");
  EXPECT_EQ(Rewritten("' old Mac script\rConst QVMERCHANTID=\"x\"\rConst QVCLIENTID=\"x\"\r"
                      "WScript.Quit",
                      {}),
            "' old Mac script\rConst QVMERCHANTID=\"21234567\"\rConst QVCLIENTID=\"101\"\r"
            "WScript.Quit\r");
  // Mixed ends on neighbouring lines, including empty lines, are each kept exactly; only the two
  // constant rows change.
  EXPECT_EQ(Rewritten("a\r\nConst QVCLIENTID=\"x\"\rb\n\r\n\rConst COMPORT=1\n\n", {}),
            "a\r\nConst QVCLIENTID=\"101\"\rb\n\r\n\rConst COMPORT=3\n\n");
  // The fixture: its first line and body keep LF, the constants CR LF, and
  // it still starts directly.
  const std::string fixture = fakes::TmsCallFixture();
  const std::string after = Rewritten(fixture, {});
  // If "\n' " is missing, npos + 1 wraps to 0, which the ASSERT below catches before any substr
  // runs.
  const size_t consts = fixture.find("\n' ") + 1;
  ASSERT_NE(consts, 0u);
  // Makes sure the fixture itself starts with LF-only lines, so the check on the prefix below
  // actually tests something.
  EXPECT_GT(fixture.find('\r'), consts) << "LF alone before the constants";
  EXPECT_EQ(after.substr(0, consts), fixture.substr(0, consts));
  const std::string tail = after.substr(consts);
  // The 13 lines after the constants' first comment must all still end in LF after the rewrite.
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 13);
  EXPECT_EQ(tail.find("\n"), tail.find("\r\n") + 1);
  for (size_t lf = tail.find('\n'); lf != std::string::npos; lf = tail.find('\n', lf + 1))
    EXPECT_EQ(tail[lf - 1], '\r') << "CR LF after the first line";
  EXPECT_NE(after.find("Const QVMERCHANTID=\"21234567\"\r\nConst QVCLIENTID=\"101\"\r\n"),
            std::string::npos)
      << after;
  // "Const COMPORT=3\r\n" is 17 characters, so this checks that the script's last line is the COM
  // port row with CR LF.
  EXPECT_EQ(after.substr(after.size() - 17), "Const COMPORT=3\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "tmscall.vbs").c_str(), &st), 0);
  // The rewrite replaces the file, so the test checks that the new file still has the 0700 mode
  // set by InstallTmsScript.
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the script keeps its mode";
  // A default object has no log, so a failure would show only as false. Starting the rewritten
  // fixture proves that a "#!" line ending in LF still runs directly.
  ASSERT_TRUE(TTmsCall().DoTmsCall(dir_.path(), "-x"));
  // DoTmsCall does not wait for the script, so the test polls for its marker for up to 10000 ms.
  EXPECT_TRUE(platform::PumpUntil([&] { return fs::exists(dir_ / fakes::kTmsCallMarker); },
                                  platform::Deadline::In(platform::Millis(10000))));
}

TEST_F(TmsCallTest, Outcomes) {
  const std::string before = "Const QVMERCHANTID=\"x\"\r\nConst COMPORT=1\r\n";
  struct Case {
    const char* what;
    std::function<void(Settings&)> set;
    Outcome outcome;
  } cases[] = {
      {"rewritten", [](Settings&) {}, kRewritten},
      {"a quote",
       [](Settings& s) { s.merchant = "2123\"4567"; },
       {Outcome::kRefused, "invalid merchant id"}},
      {"a control character",
       [](Settings& s) { s.client = "10\r\n1"; },
       {Outcome::kRefused, "invalid client id"}},
      {"a quote in the folder",
       [this](Settings& s) { s.folder = dir_ / "a\"b"; },
       {Outcome::kRefused, "invalid folder"}},
      {"too long",
       [](Settings& s) { s.currency = std::string(256, 'G'); },
       {Outcome::kRefused, "invalid currency"}},
      {"a byte above 126",
       [](Settings& s) { s.acquirer = "Barclays \xA3"; },
       {Outcome::kRefused, "invalid acquirer"}},
      {"a backslash",
       [](Settings& s) { s.fuel = "Max\\ol"; },
       {Outcome::kRefused, "invalid fuel type"}},
      {"not COM", [](Settings& s) { s.com = "ttyS0"; }, {Outcome::kRefused, "invalid COM port"}},
      {"COM 0", [](Settings& s) { s.com = "COM0"; }, {Outcome::kRefused, "invalid COM port"}},
      {"COM 257", [](Settings& s) { s.com = "COM257"; }, {Outcome::kRefused, "invalid COM port"}},
      {"COM and four digits",
       [](Settings& s) { s.com = "COM0001"; },
       {Outcome::kRefused, "invalid COM port"}},
      {"COM and a sign",
       [](Settings& s) { s.com = "COM+1"; },
       {Outcome::kRefused, "invalid COM port"}},
      {"a tab",
       [](Settings& s) { s.chip = "VeriFone\tVX810"; },
       {Outcome::kRefused, "invalid chip device name"}},
      // A shell expands "$" and the backtick inside the quotes: no value may
      // hold them, also those that no shell reads today.
      {"a command in the merchant id",
       [this](Settings& s) { s.merchant = "$(touch " + (dir_ / "ran") + ")"; },
       {Outcome::kRefused, "invalid merchant id"}},
      {"a backtick in the client id",
       [this](Settings& s) { s.client = "`touch " + (dir_ / "ran") + "`"; },
       {Outcome::kRefused, "invalid client id"}},
      {"a variable in the folder",
       [this](Settings& s) { s.folder = dir_ / "$HOME"; },
       {Outcome::kRefused, "invalid folder"}},
      {"a backtick in the folder",
       [this](Settings& s) { s.folder = dir_ / "a`b"; },
       {Outcome::kRefused, "invalid folder"}},
      {"a dollar in the currency",
       [](Settings& s) { s.currency = "$GB"; },
       {Outcome::kRefused, "invalid currency"}},
      {"a backtick in the acquirer",
       [](Settings& s) { s.acquirer = "Barclays`"; },
       {Outcome::kRefused, "invalid acquirer"}},
      {"a command in the fuel type",
       [](Settings& s) { s.fuel = "$(id)"; },
       {Outcome::kRefused, "invalid fuel type"}},
      {"a command in the chip device name",
       [](Settings& s) { s.chip = "`id`"; },
       {Outcome::kRefused, "invalid chip device name"}},
  };
  for (const char* other : {"a\"b", "$HOME", "a`b"}) {
    fs::create_directory(dir_ / other);
    fakes::InstallTmsScript(dir_ / other, before);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The script is reinstalled before each case, so an earlier rewrite cannot change what the
    // next one compares.
    fakes::InstallTmsScript(dir_.path(), before);
    errors_.clear();
    Settings s;
    c.set(s);
    EXPECT_EQ(Update(s), c.outcome);
    if (c.outcome.kind == Outcome::kRefused) {
      EXPECT_EQ(Script(), before) << "left byte for byte";
      for (const char* other : {"a\"b", "$HOME", "a`b"})
        EXPECT_EQ(testsupport::ReadText(dir_ / (std::string(other) + "/tmscall.vbs")), before)
            << other;
      // The log line is the reason prefixed by the not-updated text, so it must equal the
      // Outcome's reason exactly.
      EXPECT_EQ(errors_, std::vector<std::string>{"TMS SCRIPT NOT UPDATED - " + c.outcome.reason});
    } else {
      EXPECT_EQ(errors_, std::vector<std::string>{});
    }
  }
  // The configurator's fuel list is a file too: a prefix read from it is
  // checked like the values.
  {
    fakes::InstallTmsScript(dir_.path(), before);
    errors_.clear();
    Settings s;
    // The list maps "Planted" to a prefix holding "$", so the brand code is checked like a value
    // the caller passes.
    s.fuel = "Planted";
    EXPECT_EQ(Update(s, TTmsCall::Variant::kConfigurator),
              (Outcome{Outcome::kRefused, "invalid fuel type"}));
    EXPECT_EQ(Script(), before);
    EXPECT_EQ(errors_, std::vector<std::string>{"TMS SCRIPT NOT UPDATED - invalid fuel type"});
  }
  // The largest port, and one of three characters, are fine.
  for (const char* port : {"COM256", "COM"}) {
    Settings s;
    s.com = port;
    EXPECT_EQ(Update(s), kRewritten) << port;
  }

  // A file without a single constant line, however its lines end, is left
  // as it is.
  for (const std::string other :
       {"", "\r\n", "#!/bin/sh\rexit 0\r' QVMERCHANTID\rConst COM_PORT=1\r", "#!/bin/sh\nexit 0\n",
        "WScript.Quit\r\nConst QV=\"x\"\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(other));
    fakes::InstallTmsScript(dir_.path(), other);
    errors_.clear();
    EXPECT_EQ(Update({}), (Outcome{Outcome::kRefused, "no constants found"}));
    EXPECT_EQ(Script(), other) << "left byte for byte";
    EXPECT_EQ(errors_, std::vector<std::string>{"TMS SCRIPT NOT UPDATED - no constants found"});
  }

  // No script, no folder, one that cannot be read: nothing changes, nothing
  // is logged.
  errors_.clear();
  fs::remove(dir_ / "tmscall.vbs");
  EXPECT_EQ(Update({}), kMissing);
  // An empty folder is reported as missing, not refused, even though the client id and other
  // values are unusual here.
  EXPECT_EQ(TTmsCall().UpdateTmsScript("1", "2", "", "GBP", "", "", true, "", ""), kMissing);
  // A folder named tmscall.vbs exists but cannot be read as a script, which counts as missing.
  fs::create_directory(dir_ / "tmscall.vbs");
  EXPECT_EQ(Update({}), kMissing);
  fs::remove(dir_ / "tmscall.vbs");
  EXPECT_EQ(errors_, std::vector<std::string>{});
}

TEST_F(TmsCallTest, AFailedPublishLeavesTheOldScript) {
  const std::string before = "Const QVMERCHANTID=\"x\"\r\n";
  fakes::InstallTmsScript(dir_.path(), before);
  // A hook that returns false makes the publish fail after the new text is prepared. It is removed
  // again at once, before the checks, so later tests publish normally.
  platform::SetBeforePublishHook([](const std::string&) { return false; });
  const Outcome outcome = Update({});
  platform::SetBeforePublishHook(nullptr);
  EXPECT_EQ(outcome.kind, Outcome::kRefused);
  EXPECT_FALSE(outcome.reason.empty());
  EXPECT_EQ(errors_, std::vector<std::string>{"TMS SCRIPT NOT UPDATED - " + outcome.reason});
  EXPECT_EQ(Script(), before);
  // Only the script and its lock file remain, so a failed publish leaves no temporary copy behind.
  EXPECT_EQ(testsupport::FilesIn(dir_.path()),
            (std::vector<std::string>{"tmscall.vbs", "tmscall.vbs.lock"}));
}

TEST_F(TmsCallTest, TheScriptStartsOnItsOwnWithItsParameters) {
  fakes::InstallTmsScript(dir_.path());
  ASSERT_TRUE(Call(TTmsCall::Variant::kConfigurator)
                  .DoTmsCall(dir_.path(), "-profileid 2 \"-configfiledir\" \"/opt/a b\""));
  ASSERT_TRUE(platform::PumpUntil([&] { return fs::exists(dir_ / fakes::kTmsCallMarker); },
                                  platform::Deadline::In(platform::Millis(10000))));
  EXPECT_EQ(testsupport::ReadText(dir_ / fakes::kTmsCallMarker),
            "-profileid\n2\n-configfiledir\n/opt/a b\n");
  const std::string session = testsupport::ReadText(dir_ / fakes::kTmsCallSession);
  EXPECT_FALSE(session.empty());
  // The script writes its own session id, which must differ from the test process's session id.
  EXPECT_NE(session, std::to_string(::getsid(0)) + "\n") << "a session of its own";
  EXPECT_EQ(errors_, std::vector<std::string>{});
}

TEST_F(TmsCallTest, AScriptThatMayNotRunIsNotStarted) {
  const std::string path = dir_ / "tmscall.vbs";
  for (const fakes::UnrunnableScript& c : fakes::UnrunnableScripts(dir_.path())) {
    SCOPED_TRACE(c.what);
    fakes::InstallTmsScript(dir_.path());
    c.arrange();
    errors_.clear();
    // The reason in each log line comes from UnrunnableScripts. Both "Permission denied" and "No
    // such file or directory" are the exec's own errors, not TTmsCall texts.
    EXPECT_FALSE(Call().DoTmsCall(dir_.path()));
    EXPECT_EQ(errors_,
              std::vector<std::string>{"TMS SCRIPT NOT STARTED - " + path + " - " + c.reason});
    // The script must not have run at all, so it may not leave a marker, even for a moment.
    EXPECT_FALSE(fs::exists(dir_ / fakes::kTmsCallMarker));
    fakes::RemoveTmsScript(dir_.path());
  }
  errors_.clear();
  // With no folder, the error line names the bare script name instead of a path.
  EXPECT_FALSE(Call().DoTmsCall(""));
  EXPECT_EQ(errors_, std::vector<std::string>{
                         "TMS SCRIPT NOT STARTED - tmscall.vbs - no folder is configured"});
}

}  // namespace
}  // namespace ccaddin
