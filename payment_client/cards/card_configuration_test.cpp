/*
 * Exercises TQVCardConfiguration against real configuration files written into a temporary folder.
 * The fixture builds INI text with the CfgText, Numbered and Section helpers, writes it as
 * M100.cfg or a named file, and then drives both the GENERAL operations and the card lookups,
 * reading results back through GetRecordCount and GetFieldValue. Each test installs fresh
 * QVClientParms in the shared QVClient state, because the per-client flag held there decides the
 * file name, and TearDown removes them. Several tests compare the file text or the whole folder
 * tree before and after a call to prove nothing was written, and one forks a second process to
 * show that concurrent increments lose no step.
 */
#include "payment_client/cards/card_configuration.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "payment_client/cards/card_config_test_file.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testsupport::ReadText;
using testsupport::WriteText;

using testing::CfgText;
using testing::Entries;
using testing::Numbered;
using testing::Section;

// Each test gets its own TempFolder with a "cfg" subfolder. cfg_ is one object shared by all calls
// in a test, so records and the file set by one lookup are still there for the next call.
class CardConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // PerClient writes through oParms, so the object must exist before any test runs. Resetting it
    // here and in TearDown keeps one test's PerClient(true) from reaching the next test.
    QVClient::State().oParms = std::make_unique<QVClientParms>();
    // The folder is passed without a trailing separator; tests that check separator handling
    // append "/" or "\\" themselves.
    folder_ = dir_ / "cfg";
    std::filesystem::create_directory(folder_);
  }
  void TearDown() override { QVClient::State().oParms.reset(); }

  void PerClient(bool on) { QVClient::State().oParms->bOfflineConfigFilePerClient = on; }
  // Writes "M100.cfg" (or `file`) in the folder.
  void Write(const std::vector<Section>& sections, const std::string& file = "M100.cfg") {
    // Each test writes a file holding only the sections it names, and the loop tests compare the
    // whole text against CfgText of new sections, so every Write replaces the previous content.
    WriteText(folder_ + "/" + file, CfgText(sections));
  }
  std::string FileText(const std::string& file = "M100.cfg") {
    return ReadText(folder_ + "/" + file);
  }
  int32_t Load(const std::string& card, bool chip = false, const std::string& number = "",
               bool cheque = false) {
    // Every card lookup uses merchant M100 and client C7-TM. The flag starts off, so this still
    // reads M100.cfg. Note that Load takes chip before number, while GetCardInfo takes number
    // before chip.
    return cfg_.GetCardInfo(folder_, "M100", "C7-TM", card, number, chip, cheque);
  }
  std::string Field(CARDCFG_TABLE table, CARDCFG_FIELD field, int32_t index = 0) {
    // The index defaults to 0, which is all the single-record tables need, since they ignore it.
    return cfg_.GetFieldValue(table, field, index);
  }
  // The first field of every loaded record of a list table.
  std::vector<std::string> List(CARDCFG_TABLE table, CARDCFG_FIELD field) {
    // Values come out in the order the lookup appended the records, so for limits the scheme's own
    // records come before the "*" record.
    std::vector<std::string> out;
    for (int32_t i = 0; i < cfg_.GetRecordCount(table); ++i) out.push_back(Field(table, field, i));
    return out;
  }

  testsupport::TempFolder dir_;
  std::string folder_;
  TQVCardConfiguration cfg_;
};

// ---- File name and ids

TEST_F(CardConfigurationTest, FileNameFollowsThePerClientFlag) {
  // The per-client names show how the client id is shortened: a trailing "-TM" is dropped,
  // compared with case, so "C7-TM" gives C7 and "-TM" gives an empty part. "TM" and "C7-tm" are
  // kept whole.
  struct Case {
    bool per_client;
    const char* client;
    const char* file;
  } cases[] = {
      {false, "C7-TM", "M100.cfg"},
      {true, "C7-TM", "M100-C7.cfg"},
      {true, "-TM", "M100-.cfg"},
      {true, "TM", "M100-TM.cfg"},
      {true, "C7-tm", "M100-C7-tm.cfg"},
      {false, "../x", "M100.cfg"},  // the client id is not looked at
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.client) + (c.per_client ? " per client" : ""));
    // The folder is emptied and remade on each turn so only this case's file exists. A wrong name
    // would then fail with 30137 instead of finding a file left by an earlier case.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    // The file's own name is stored as ReceiptRules, so reading it back proves which file was
    // opened.
    Write({{"GENERAL", {{"ReceiptRules", c.file}}}}, c.file);
    PerClient(c.per_client);
    std::string rules;
    EXPECT_EQ(cfg_.GetReceiptInfo(folder_, "M100", c.client, rules), 0);
    EXPECT_EQ(rules, c.file);
  }
}

// Each bad id is tried as the merchant id with the flag off and as the client id with the flag on,
// because only an id that goes into the file name is checked.
TEST_F(CardConfigurationTest, RefusedIdsReadAndWriteNothing) {
  const std::string bad_ids[] = {"../x", "a/b", "..", "", "M 1"};
  const std::string content = CfgText({{"GENERAL", {{"TransRefNo", "5"}, {"ReceiptRules", "R"}}},
                                       {"CARDRANGE", Numbered({"VISA,4,4,13,19,C,VISA"})},
                                       {"LIMITS", Numbered({"VISA,GBP,1,1,0,0,0,0,0,0"})},
                                       {"ACQUIRER", Numbered({"VISA,GBP,111,T1,,,1"})},
                                       {"CURRENCY", Numbered({"GBP,2,826"})}});
  for (const bool per_client : {false, true}) {
    PerClient(per_client);
    for (const std::string& id : bad_ids) {
      const std::string merchant = per_client ? "M100" : id;
      const std::string client = per_client ? id : "C7";
      SCOPED_TRACE("merchant '" + merchant + "' client '" + client + "'");
      // The file a plain join would reach exists.
      const std::filesystem::path naive =
          folder_ + "/" + merchant + (per_client ? "-" + client : "") + ".cfg";
      // Any folder the joined path needs is created, such as "a" for "a/b", so a call that
      // followed the plain join would find real data there.
      std::filesystem::create_directories(naive.parent_path());
      WriteText(naive.string(), content);
      // The tree under the temp folder is snapshotted here, so a file that any call below creates,
      // changes or removes shows up in the final comparison.
      const auto before = testsupport::FileTree(dir_.path());

      // A fresh object for each id keeps the error state of the previous turn out of these checks.
      TQVCardConfiguration cfg;
      // These sentinel values show that the failing calls leave their out arguments untouched.
      std::string text = "kept";
      int32_t number = 7;
      EXPECT_EQ(cfg.GetReceiptInfo(folder_, merchant, client, text), 1);
      EXPECT_EQ(cfg.lErrorCode(), 30137);
      EXPECT_EQ(cfg.strErrorMessage(), "Card Configuration file does not exist");
      EXPECT_EQ(cfg.GetTransRefNumber(folder_, merchant, client, text), 1);
      EXPECT_EQ(cfg.GetOfflineClientPrivileges(folder_, merchant, client, number), 1);
      EXPECT_EQ(text, "kept");
      EXPECT_EQ(number, 7);
      // These are the two writing operations. UpdatePosFeatures reports nothing, so the tree
      // comparison at the end is the only evidence that neither one wrote.
      EXPECT_EQ(cfg.IncrementTransRefNumber(folder_, merchant, client), 1);
      cfg.UpdatePosFeatures(folder_, merchant, client, 99);
      EXPECT_EQ(cfg.GetCardInfo(folder_, merchant, client, "4761739001010119", "", false, false),
                1);
      EXPECT_EQ(cfg.lErrorCode(), 30137);
      // Even though the joined file holds a VISA limits record, no limits are loaded for the
      // refused file.
      EXPECT_EQ(cfg.GetLimitsRecord2("VISA", folder_, merchant, client), 1);
      EXPECT_EQ(cfg.GetRecordCount(CARDCFG_TBL_LIMITS), 0);
      int32_t length = 5;
      // This uses the file set by the GetLimitsRecord2 call just above, which was refused, so
      // there is no range to read.
      EXPECT_EQ(cfg.GetCardRangeLength("4761739001010119", length), 1);
      EXPECT_EQ(
          cfg.GetIsoCurrencyCodeNumericAndExponent(folder_, merchant, client, "GBP", text, number),
          1);
      EXPECT_EQ(cfg.lErrorCode(), 30137);
      std::string tid;
      // A refused id gives 30137 here, while an ordinary missing file gives status 0 for this
      // method, as the last test shows.
      EXPECT_EQ(cfg.GetMerchantNoAndTid(folder_, merchant, client, "VISA", text, tid), 1);
      EXPECT_EQ(cfg.lErrorCode(), 30137);
      EXPECT_EQ(testsupport::FileTree(dir_.path()), before);
    }
  }
}

// ---- Section GENERAL

TEST_F(CardConfigurationTest, IncrementTransRefNumberAdvancesAndWraps) {
  // These cases trace the arithmetic: 41 becomes 42. 9999999 and any larger value wrap to 1. "abc"
  // counts as 0, so like "0" it becomes 1.
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {{"41", "42"}, {"9999999", "1"}, {"12345678", "1"}, {"abc", "1"}, {"0", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    // The key is written in lower case and is still found. The comparison below shows that the
    // write keeps that spelling, the other key and the other section.
    Write({{"GENERAL", {{"ClientPrivileges", "3"}, {"transrefno", c.before}}},
           {"CARDRANGE", Numbered({"VISA,4,4,13,19,C,VISA"})}});
    // Client "C7" with the flag off still opens M100.cfg.
    ASSERT_EQ(cfg_.IncrementTransRefNumber(folder_, "M100", "C7"), 0);
    std::string number;
    ASSERT_EQ(cfg_.GetTransRefNumber(folder_, "M100", "C7", number), 0);
    EXPECT_EQ(number, c.after);
    // Only that value changed.
    EXPECT_EQ(FileText(),
              CfgText({{"GENERAL", {{"ClientPrivileges", "3"}, {"transrefno", c.after}}},
                       {"CARDRANGE", Numbered({"VISA,4,4,13,19,C,VISA"})}}));
  }
}

TEST_F(CardConfigurationTest, EmptyOrMissingTransRefNumberFailsAndWritesNothing) {
  // An empty value and a missing key both count as empty. The read fails with 30143 and keeps its
  // out argument, and the increment fails with 30143 without writing.
  for (const Entries& general : {Entries{{"TransRefNo", ""}}, Entries{{"Other", "1"}}}) {
    Write({{"GENERAL", general}});
    const std::string before = FileText();
    std::string number = "kept";
    EXPECT_EQ(cfg_.GetTransRefNumber(folder_, "M100", "C7", number), 1);
    EXPECT_EQ(number, "kept");
    EXPECT_EQ(cfg_.lErrorCode(), 30143);
    EXPECT_EQ(cfg_.IncrementTransRefNumber(folder_, "M100", "C7"), 1);
    EXPECT_EQ(cfg_.lErrorCode(), 30143);
    EXPECT_EQ(cfg_.strErrorMessage(),
              "Transaction reference number in card configuration file is invalid");
    EXPECT_EQ(FileText(), before);
  }
}

TEST_F(CardConfigurationTest, AFailedPublishKeepsTheOldNumber) {
  Write({{"GENERAL", {{"TransRefNo", "41"}}}});
  const std::string before = FileText();
  // The hook refuses the publish step of the atomic replace, so the increment fails after
  // preparing the new value. The hook is cleared straight after the call so later tests publish
  // normally.
  platform::SetBeforePublishHook([](const std::string&) { return false; });
  const int32_t status = cfg_.IncrementTransRefNumber(folder_, "M100", "C7");
  platform::SetBeforePublishHook(nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(cfg_.lErrorCode(), 30000);
  // This method's message has a space before "()". Only the prefix is compared, because the reason
  // that follows comes from the file engine.
  const std::string prefix = "TQVCardConfiguration.IncrementTransRefNumber () Failed - ";
  EXPECT_EQ(cfg_.strErrorMessage().substr(0, prefix.size()), prefix);
  EXPECT_GT(cfg_.strErrorMessage().size(), prefix.size()) << "the engine's reason follows";
  EXPECT_EQ(FileText(), before);
}

TEST_F(CardConfigurationTest, TwoProcessesAdvancingTheNumberLoseNoStep) {
  constexpr int kSteps = 200;
  Write({{"GENERAL", {{"TransRefNo", "1000"}}}});
  // Each process uses its own object and makes 200 increments. Because each read-change-publish
  // runs under the file's lock, the final value must be 1000 + 2 * 200 = 1400.
  auto advance = [this] {
    TQVCardConfiguration cfg;
    for (int i = 0; i < kSteps; ++i)
      if (cfg.IncrementTransRefNumber(folder_, "M100", "C7") != 0) return false;
    return true;
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit so it skips the test framework's teardown and exit handlers. It
  // reports success only through its exit code.
  if (child == 0) _exit(advance() ? 0 : 1);
  EXPECT_TRUE(advance());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string number;
  ASSERT_EQ(cfg_.GetTransRefNumber(folder_, "M100", "C7", number), 0);
  EXPECT_EQ(number, std::to_string(1000 + 2 * kSteps));
}

TEST_F(CardConfigurationTest, MissingFileFailsEveryGeneralOperation) {
  int32_t a = 1, b = 2, c = 3;
  std::string text = "kept";
  const char* names[] = {"privileges", "features", "number", "receipt", "limits", "increment"};
  // All six calls run while the array is built, in order, so the error code checked below is the
  // one from the last call, IncrementTransRefNumber.
  const int32_t results[] = {
      cfg_.GetOfflineClientPrivileges(folder_, "M100", "C7", a),
      cfg_.GetOfflineClientPosFeatures(folder_, "M100", "C7", a),
      cfg_.GetTransRefNumber(folder_, "M100", "C7", text),
      cfg_.GetReceiptInfo(folder_, "M100", "C7", text),
      cfg_.GetMaxOfflineLimits(folder_, "M100", "C7", a, b, c),
      cfg_.IncrementTransRefNumber(folder_, "M100", "C7"),
  };
  for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], 1) << names[i];
  EXPECT_EQ(cfg_.lErrorCode(), 30137);
  EXPECT_EQ(std::make_tuple(a, b, c, text), std::make_tuple(1, 2, 3, std::string("kept")));
  // UpdatePosFeatures writes only when the file exists, so the folder stays empty.
  cfg_.UpdatePosFeatures(folder_, "M100", "C7", 5);
  EXPECT_TRUE(std::filesystem::is_empty(folder_)) << "nothing created";
}

TEST_F(CardConfigurationTest, GeneralValues) {
  // The section name is in lower case and is still found. ClientPrivileges is absent and
  // PosFeatures is "abc"; both read as 0. ReceiptRules is stored with quotes and comes back
  // without them.
  Write({{"general",
          {{"PosFeatures", "abc"},
           {"ReceiptRules", "\"M1;C1\""},
           {"MaxValue", "5000"},
           {"MaxTransactions", "20"},
           {"MaxDays", "3"}}}});
  int32_t privileges = 77;
  int32_t features = 77;
  std::string rules;
  // Missing and non-numeric values read as 0.
  EXPECT_EQ(cfg_.GetOfflineClientPrivileges(folder_, "M100", "C7", privileges), 0);
  EXPECT_EQ(privileges, 0);
  EXPECT_EQ(cfg_.GetOfflineClientPosFeatures(folder_, "M100", "C7", features), 0);
  EXPECT_EQ(features, 0);
  EXPECT_EQ(cfg_.GetReceiptInfo(folder_, "M100", "C7", rules), 0);
  EXPECT_EQ(rules, "M1;C1");
  int32_t value = 0, count = 0, days = 0;
  EXPECT_EQ(cfg_.GetMaxOfflineLimits(folder_, "M100", "C7", value, count, days), 0);
  EXPECT_EQ(std::make_tuple(value, count, days), std::make_tuple(5000, 20, 3));

  // Written in place, read back; a folder given with a Windows separator.
  cfg_.UpdatePosFeatures(folder_ + "\\", "M100", "C7", 1234);
  EXPECT_EQ(cfg_.GetOfflineClientPosFeatures(folder_ + "/", "M100", "C7", features), 0);
  EXPECT_EQ(features, 1234);
  EXPECT_NE(FileText().find("PosFeatures=1234\r\n"), std::string::npos);

  // A file without the section gets it.
  Write({{"CARDRANGE", Numbered({"VISA,4,4,13,19,C,VISA"})}});
  cfg_.UpdatePosFeatures(folder_, "M100", "C7", 9);
  EXPECT_EQ(cfg_.GetOfflineClientPosFeatures(folder_, "M100", "C7", features), 0);
  EXPECT_EQ(features, 9);
}

TEST_F(CardConfigurationTest, MaxOfflineLimitsHandOverWhatConvertedBeforeAFailure) {
  // Conversion runs MaxValue, then MaxTransactions, then MaxDays, and stops at the first failure.
  // For "5000", "", "3", 5000 is handed over and the other two stay -1. 99999999999 exceeds 32
  // bits, so Overflow comes first and nothing is handed over.
  struct Case {
    const char* value;
    const char* transactions;
    const char* days;
    int32_t got_value, got_transactions, got_days;
    const char* description;
  } cases[] = {
      {"5000", "", "3", 5000, -1, -1, "Type mismatch"},
      {"5000", "10", "x1", 5000, 10, -1, "Type mismatch"},
      {"99999999999", "1", "1", -1, -1, -1, "Overflow"},
      {"", "1", "1", -1, -1, -1, "Type mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + std::string("/") + c.transactions + "/" + c.days);
    Write({{"GENERAL",
            {{"MaxValue", c.value}, {"MaxTransactions", c.transactions}, {"MaxDays", c.days}}}});
    int32_t value = -1, transactions = -1, days = -1;
    EXPECT_EQ(cfg_.GetMaxOfflineLimits(folder_, "M100", "C7", value, transactions, days), 1);
    EXPECT_EQ(std::make_tuple(value, transactions, days),
              std::make_tuple(c.got_value, c.got_transactions, c.got_days));
    EXPECT_EQ(cfg_.lErrorCode(), 30000);
    EXPECT_EQ(cfg_.strErrorMessage(),
              std::string("TQVCardConfiguration.GetMaxOfflineLimits() Failed - ") + c.description);
  }
}

TEST_F(CardConfigurationTest, EmptyFolder) {
  // The file exists, but an empty folder is still an unexpected failure (30000) for the GENERAL
  // operations rather than 30137.
  Write({{"GENERAL", {{"TransRefNo", "1"}}}});
  int32_t n = 0;
  std::string text;
  struct Case {
    int32_t status;
    const char* text;
  } cases[] = {
      {cfg_.GetOfflineClientPrivileges("", "M100", "C7", n),
       "TQVCardConfiguration.GetOfflineClientPrivileges() Failed - "},
      {cfg_.GetOfflineClientPosFeatures("", "M100", "C7", n),
       "TQVCardConfiguration.GetOfflineClientPosFeatures() Failed - "},
      {cfg_.GetTransRefNumber("", "M100", "C7", text),
       "TQVCardConfiguration.GetTransRefNumber() Failed - "},
      {cfg_.GetReceiptInfo("", "M100", "C7", text),
       "TQVCardConfiguration.GetReceiptInfo() Failed - "},
      {cfg_.GetMaxOfflineLimits("", "M100", "C7", n, n, n),
       "TQVCardConfiguration.GetMaxOfflineLimits() Failed - "},
      {cfg_.IncrementTransRefNumber("", "M100", "C7"),
       "TQVCardConfiguration.IncrementTransRefNumber () Failed - "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, 1) << c.text;
  EXPECT_EQ(cfg_.lErrorCode(), 30000);
  const std::string last = cases[std::size(cases) - 1].text;
  EXPECT_EQ(cfg_.strErrorMessage().substr(0, last.size()), last);

  // For the card lookups an empty folder leaves no file to read, so GetCardInfo reports 30137
  // instead.
  TQVCardConfiguration fresh;
  EXPECT_EQ(fresh.GetCardInfo("", "M100", "C7", "4761739001010119", "", false, false), 1);
  EXPECT_EQ(fresh.lErrorCode(), 30137);
}

// ---- Reading a section

TEST_F(CardConfigurationTest, SectionsEndAtAGapOrABadRecord) {
  // LIMITS uses keys 1, 2 and 4, so reading stops at the missing key 3. In ACQUIRER, the quoted
  // telephone field holds a comma and still counts as one field. Key 2 has only six fields, which
  // ends the section. In EXTRAFIELDS, key 2 has an unclosed quote and does not split.
  const std::string full = "VISA,GBP,1,1,100,0,0,0,0,0";
  const std::string quoted = "VISA,GBP,111,T1,\"0800 1, ext 2\",Call,1";
  Write({{"CARDRANGE", Numbered({"VISA,4,4,13,19,C,VISA"})},
         {"LIMITS", {{"1", full}, {"2", "VISA,EUR,1,1,100,0,0,0,0,0"}, {"4", full}}},
         {"ACQUIRER", {{"1", quoted}, {"2", "VISA,GBP,222,T2,,"}, {"3", "VISA,GBP,333,T3,,,1"}}},
         {"EXTRAFIELDS", {{"1", "VISA,1,1,1"}, {"2", "VISA,\"open,1,1"}, {"3", "VISA,3,1,1"}}},
         {"GENERAL", {{"ReceiptRules", std::string(10001, 'r')}}}});
  ASSERT_EQ(cfg_.GetLimitsRecord2("VISA", folder_, "M100", "C7"), 0);
  EXPECT_EQ(List(CARDCFG_TBL_LIMITS, CARDCFG_FLD_CURRENCYCODE),
            (std::vector<std::string>{"GBP", "EUR"}))
      << "key 4 after the gap is not read";

  // GetCardInfo empties the limits and other lists before loading, so the records from
  // GetLimitsRecord2 above do not pile up with these.
  ASSERT_EQ(Load("4761739001010119"), 0);
  EXPECT_EQ(cfg_.GetRecordCount(CARDCFG_TBL_ACQUIRER), 1) << "six fields at key 2 hide key 3";
  // Each field id picks its own position in ACQUIRER: REFERRALTELNO is the fifth field and
  // TRANSMODES the seventh.
  EXPECT_EQ(Field(CARDCFG_TBL_ACQUIRER, CARDCFG_FLD_REFERRALTELNO), "0800 1, ext 2");
  EXPECT_EQ(Field(CARDCFG_TBL_ACQUIRER, CARDCFG_FLD_TRANSMODES), "1");
  EXPECT_EQ(cfg_.GetRecordCount(CARDCFG_TBL_EXTRAFIELDS), 1) << "an unsplittable record ends";

  std::string rules;
  ASSERT_EQ(cfg_.GetReceiptInfo(folder_, "M100", "C7", rules), 0);
  EXPECT_EQ(rules, std::string(9999, 'r'));
}

// ---- Card lookups

TEST_F(CardConfigurationTest, CardRanges) {
  // A card matches when its leading digits fall between start and end and its length lies within
  // the inclusive bounds. "511234567890123" has 15 digits, below MC's 16. An empty end leaves the
  // start alone to match, so 34 matches and 37 does not. With both ends empty, any card of a
  // fitting length matches.
  struct Case {
    std::vector<std::string> ranges;
    std::string card;
    int32_t count;
    const char* scheme;
    const char* card_class;
  } cases[] = {
      {{"VISA,4,4,13,19,C,VISA", "MC,51,55,16,16,D,MC"}, "4761739001010119", 1, "VISA", "C"},
      {{"VISA,4,4,13,19,C,VISA", "MC,51,55,16,16,D,MC"}, "5312345678901234", 1, "MC", "D"},
      {{"VISA,4,4,13,19,C,VISA", "MC,51,55,16,16,D,MC"}, "511234567890123", 0, "", ""},
      {{"VISA,4,4,13,19,C,VISA"}, "4111111111111111111", 1, "VISA", "C"},  // 19 digits
      {{"VISA,4,4,13,19,C,VISA"}, "41111111111111111111", 0, "", ""},      // 20 digits
      {{"VISA,4,4,13,19,C,VISA"}, "411111111111", 0, "", ""},              // 12 digits
      {{"AMEX,34,,15,15,C,AMEX"}, "341234567890123", 1, "AMEX", "C"},      // empty range end
      {{"AMEX,34,,15,15,C,AMEX"}, "371234567890123", 0, "", ""},
      {{"ANY,,,13,19,P,ANY"}, "9991234567890123", 1, "ANY", "P"},  // both range fields empty
      {{"ANY,,,13,19,P,ANY"}, "999123456789", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card + " in " + c.ranges.front());
    Entries ranges;
    // The ranges are keyed 1, 2, ... in the order listed, so the ordered reading finds them all.
    for (const std::string& r : c.ranges) ranges.emplace_back(std::to_string(ranges.size() + 1), r);
    Write({{"CARDRANGE", ranges}, {"SCHEMERULES", Numbered({"*,1,1,1,0,0"})}});
    ASSERT_EQ(Load(c.card), 0);
    EXPECT_EQ(cfg_.GetRecordCount(CARDCFG_TBL_CARDRANGE), c.count);
    EXPECT_EQ(cfg_.strSchemeName(), c.scheme);
    EXPECT_EQ(Field(CARDCFG_TBL_CARDRANGE, CARDCFG_FLD_CARDCLASS), c.card_class);
    // The "*" scheme rules are loaded whether or not any range matched.
    EXPECT_EQ(cfg_.GetRecordCount(CARDCFG_TBL_SCHEMERULES), 1) << "the '*' rules apply";
  }
}

TEST_F(CardConfigurationTest, CardRangeLengthComparesSixDigits) {
  // A length is reported only when the range's minimum and maximum are equal, so 13 to 19 gives
  // status 1. The comparison uses six digits, so the one-digit start "4" never matches. An empty
  // end with start 476173 still matches.
  struct Case {
    const char* range;
    int32_t status;
    int32_t length;
  } cases[] = {
      {"VISA,476173,476180,16,16,C,VISA", 0, 16},
      {"VISA,476173,476180,13,19,C,VISA", 1, 0},
      {"VISA,4,4,16,16,C,VISA", 1, 0},  // shorter prefixes never match here
      {"VISA,476173,,16,16,C,VISA", 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    Write({{"CARDRANGE", Numbered({c.range})}});
    TQVCardConfiguration cfg;
    int32_t length = -1;
    // Before InitialiseMemberData there is no file to read.
    EXPECT_EQ(cfg.GetCardRangeLength("4761739001010119", length), 1) << "no file set yet";
    cfg.InitialiseMemberData(folder_, "M100", "C7");
    EXPECT_EQ(cfg.GetCardRangeLength("4761739001010119", length), c.status);
    // After status 1 the length reads 0.
    EXPECT_EQ(length, c.length);
    // Status 1 here sets no error code.
    EXPECT_EQ(cfg.lErrorCode(), 0) << "no message";
  }
}

TEST_F(CardConfigurationTest, SingleAndListLookupsWithWildcards) {
  // A single-record table keeps the last matching record in file order, with "*" matching every
  // scheme. VISA therefore gets its own rules record, which comes after the two "*" records, and
  // MC gets the later "*". A list takes the scheme's own records in order and then the last "*"
  // record.
  Write({{"CARDRANGE", Numbered({"VISA,4,4,13,19,C,VISA", "MC,51,55,16,16,D,MC"})},
         {"CARDTYPE", Numbered({"*,0,0,0,0,1", "*,0,0,0,0,3"})},
         {"SCHEMERULES", Numbered({"*,1,1,1,0,0", "*,2,1,1,0,0", "VISA,3,1,1,1,0"})},
         {"LIMITS", Numbered({"*,GBP,1,1,10,0,0,0,0,0", "VISA,GBP,1,1,20,0,0,0,0,0",
                              "VISA,EUR,1,1,30,0,0,0,0,0"})},
         {"EXTRAFIELDS", Numbered({"MC,5,1,1"})},
         {"CURRENCY", Numbered({"GBP,2,826", "EUR,2,978"})}});

  ASSERT_EQ(Load("4761739001010119"), 0);
  EXPECT_EQ(Field(CARDCFG_TBL_SCHEMERULES, CARDCFG_FLD_DATAENTRYMODES), "3")
      << "an exact match after '*' wins";
  EXPECT_EQ(Field(CARDCFG_TBL_CARDTYPE, CARDCFG_FLD_CARDCHECKS), "3") << "the later '*' record";
  EXPECT_EQ(cfg_.GetRecordCount(CARDCFG_TBL_CARDTYPE), 1);
  EXPECT_EQ(List(CARDCFG_TBL_LIMITS, CARDCFG_FLD_CURRENCYCODE),
            (std::vector<std::string>{"GBP", "EUR", "GBP"}));
  EXPECT_EQ(List(CARDCFG_TBL_LIMITS, CARDCFG_FLD_SCHEMENAME),
            (std::vector<std::string>{"VISA", "VISA", "*"}));
  EXPECT_EQ(cfg_.GetRecordCount(CARDCFG_TBL_EXTRAFIELDS), 0);
  EXPECT_EQ(List(CARDCFG_TBL_CURRENCY, CARDCFG_FLD_CURRENCYNUMERIC),
            (std::vector<std::string>{"826", "978"}));

  ASSERT_EQ(Load("5312345678901234"), 0);
  EXPECT_EQ(Field(CARDCFG_TBL_SCHEMERULES, CARDCFG_FLD_DATAENTRYMODES), "2")
      << "the later '*' record";
  EXPECT_EQ(List(CARDCFG_TBL_LIMITS, CARDCFG_FLD_SCHEMENAME), (std::vector<std::string>{"*"}));
  EXPECT_EQ(List(CARDCFG_TBL_EXTRAFIELDS, CARDCFG_FLD_DATAFIELDS), (std::vector<std::string>{"5"}));

  // Nothing matches: no failure, the '*' records only.
  ASSERT_EQ(Load("9999999999999999"), 0);
  EXPECT_EQ(cfg_.GetRecordCount(CARDCFG_TBL_CARDRANGE), 0);
  EXPECT_EQ(cfg_.strSchemeName(), "");
  EXPECT_EQ(List(CARDCFG_TBL_LIMITS, CARDCFG_FLD_SCHEMENAME), (std::vector<std::string>{"*"}));
}

TEST_F(CardConfigurationTest, ChipCardsByApplication) {
  // An application id matches when its first ten characters equal the RID and the rest begins with
  // the record's PIX prefix. The prefix is compared exactly, so an empty one never matches.
  Write({{"CARDRANGE", Numbered({"MC,51,55,16,16,D,MC"})},
         {"EMVAIDS", Numbered({"VISA,A000000003,1010", "AMEX,A000000025,"})},
         {"CARDTYPE", Numbered({"*,0,0,0,0,1"})},
         {"SCHEMERULES", Numbered({"VISA,1,1,1,0,0", "MC,2,1,1,0,0"})}});
  struct Case {
    const char* aid;
    int32_t count;
    const char* scheme;
  } cases[] = {
      {"A00000000", 0, ""},           // 9 characters
      {"A000000003", 0, ""},          // 10 characters: no PIX
      {"A0000000031010", 1, "VISA"},  // RID and PIX prefix
      {"A00000000310", 0, ""},        // PIX shorter than the prefix
      {"A00000002501", 0, ""},        // an empty PIX field never matches
      {"a0000000031010", 0, ""},      // compared exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aid);
    ASSERT_EQ(Load(c.aid, true), 0);
    EXPECT_EQ(cfg_.GetRecordCount(CARDCFG_TBL_EMVAIDS), c.count);
    EXPECT_EQ(cfg_.strSchemeName(), c.scheme);
    EXPECT_EQ(cfg_.GetRecordCount(CARDCFG_TBL_CARDTYPE), 0) << "no card type for a chip card";
  }

  // The card number's range belongs to another scheme: the range's scheme.
  ASSERT_EQ(Load("A0000000031010", true, "5312345678901234"), 0);
  EXPECT_EQ(Field(CARDCFG_TBL_EMVAIDS, CARDCFG_FLD_SCHEMENAME), "VISA");
  EXPECT_EQ(cfg_.strSchemeName(), "MC");
  EXPECT_EQ(Field(CARDCFG_TBL_SCHEMERULES, CARDCFG_FLD_DATAENTRYMODES), "2");
}

TEST_F(CardConfigurationTest, ChequeAndFieldValues) {
  Write({{"CARDRANGE", Numbered({"VISA,4,4,13,19,C"})},
         {"SCHEMERULES", Numbered({"cheque,256,1,256,0,0"})},
         {"LIMITS", Numbered({"VISA,GBP,1,1,10,0,0,0,0,0"})}});
  // A cheque gets the built-in range record, which counts as 0 records but still answers field
  // reads. Its rules are found under the name "cheque", yet strSchemeName stays empty.
  ASSERT_EQ(Load("", false, "", true), 0);
  EXPECT_EQ(cfg_.GetRecordCount(CARDCFG_TBL_CARDRANGE), 0);
  EXPECT_EQ(Field(CARDCFG_TBL_CARDRANGE, CARDCFG_FLD_CARDCLASS), "C");
  EXPECT_EQ(Field(CARDCFG_TBL_CARDRANGE, CARDCFG_FLD_SCHEMENAME), "cheque");
  EXPECT_EQ(cfg_.strSchemeName(), "");
  EXPECT_EQ(Field(CARDCFG_TBL_SCHEMERULES, CARDCFG_FLD_TRANSTYPES), "256");

  // This range record ends after the card class, so its card type field is absent.
  ASSERT_EQ(Load("4761739001010119"), 0);
  EXPECT_EQ(Field(CARDCFG_TBL_CARDRANGE, CARDCFG_FLD_CARDTYPE), "") << "past the sixth field";
  EXPECT_EQ(Field(CARDCFG_TBL_CARDRANGE, CARDCFG_FLD_FLOORLIMIT), "VISA") << "unlisted: first";
  EXPECT_EQ(Field(CARDCFG_TBL_LIMITS, CARDCFG_FLD_FLOORLIMIT, 0), "10");
  EXPECT_EQ(Field(CARDCFG_TBL_LIMITS, CARDCFG_FLD_FLOORLIMIT, 1), "") << "index equal to count";
  EXPECT_EQ(Field(CARDCFG_TBL_LIMITS, CARDCFG_FLD_FLOORLIMIT, -1), "");
  // 8 lies outside the tables, so both calls answer empty or 0.
  EXPECT_EQ(Field(static_cast<CARDCFG_TABLE>(8), CARDCFG_FLD_SCHEMENAME), "");
  EXPECT_EQ(cfg_.GetRecordCount(static_cast<CARDCFG_TABLE>(8)), 0);

  ASSERT_EQ(Load("9999999999999999"), 0);
  EXPECT_EQ(Field(CARDCFG_TBL_CARDRANGE, CARDCFG_FLD_SCHEMENAME), "") << "nothing loaded";

  // With the file gone, the next lookup fails even though earlier lookups on the same object
  // succeeded.
  std::filesystem::remove(folder_ + "/M100.cfg");
  EXPECT_EQ(Load("4761739001010119"), 1);
  EXPECT_EQ(cfg_.lErrorCode(), 30137);
  EXPECT_EQ(cfg_.strErrorMessage(), "Card Configuration file does not exist");
}

TEST_F(CardConfigurationTest, CurrencyNumericCodeAndExponent) {
  // The currency lookup reads the file on its own. The exponent "x" does not convert and gives
  // 30000 Type mismatch.
  Write({{"CARDRANGE", Numbered({"VISA,4,4,13,19,C,VISA"})},
         {"CURRENCY", Numbered({"GBP,2,826", "XAU,x,959"})}});
  ASSERT_EQ(Load("4761739001010119"), 0);

  std::string numeric = "kept";
  int32_t exponent = -1;
  EXPECT_EQ(
      cfg_.GetIsoCurrencyCodeNumericAndExponent(folder_, "M100", "C7", "GBP", numeric, exponent),
      0);
  EXPECT_EQ(numeric, "826");
  EXPECT_EQ(exponent, 2);

  numeric = "kept";
  EXPECT_EQ(
      cfg_.GetIsoCurrencyCodeNumericAndExponent(folder_, "M100", "C7", "XAU", numeric, exponent),
      1);
  EXPECT_EQ(cfg_.lErrorCode(), 30000);
  EXPECT_EQ(cfg_.strErrorMessage(),
            "TQVCardConfiguration.GetIsoCurrencyCodeNumericAndExponent() Failed - Type mismatch");

  EXPECT_EQ(
      cfg_.GetIsoCurrencyCodeNumericAndExponent(folder_, "M100", "C7", "JPY", numeric, exponent),
      1);
  EXPECT_EQ(cfg_.lErrorCode(), 30144);
  EXPECT_EQ(cfg_.strErrorMessage(), "Currency not found - JPY");
  EXPECT_EQ(numeric, "kept");
  // The exponent still holds the 2 from the GBP call: a currency that is not found leaves both out
  // arguments untouched.
  EXPECT_EQ(exponent, 2);
  EXPECT_EQ(cfg_.GetRecordCount(CARDCFG_TBL_CARDRANGE), 1) << "the card's records stay";
  EXPECT_EQ(cfg_.GetRecordCount(CARDCFG_TBL_CURRENCY), 2);
}

TEST_F(CardConfigurationTest, MerchantNumberAndTerminalId) {
  // Three ACQUIRER records are loaded: the two exact "VISA" ones and the "*" one. The answer comes
  // from the last loaded record that is not "*".
  Write({{"ACQUIRER", Numbered({"VISA,GBP,111,T1,,,1", "*,GBP,999,T9,,,1", "VISA,GBP,222,T2,,,1",
                                "visa,GBP,333,T3,,,1"})}});
  std::string number = "x", tid = "x";
  EXPECT_EQ(cfg_.GetMerchantNoAndTid(folder_, "M100", "C7", "VISA", number, tid), 0);
  EXPECT_EQ(number, "222") << "the last VISA record; 'visa' is not loaded";
  EXPECT_EQ(tid, "T2");
  EXPECT_EQ(cfg_.GetRecordCount(CARDCFG_TBL_ACQUIRER), 3);

  EXPECT_EQ(cfg_.GetMerchantNoAndTid(folder_, "M100", "C7", "MC", number, tid), 0);
  EXPECT_EQ(number, "") << "'*' never answers";
  EXPECT_EQ(tid, "");

  // An ordinary missing file answers empty with status 0, unlike the refused ids above.
  std::filesystem::remove(folder_ + "/M100.cfg");
  EXPECT_EQ(cfg_.GetMerchantNoAndTid(folder_, "M100", "C7", "VISA", number, tid), 0)
      << "a missing file reads as empty sections";
}

}  // namespace
}  // namespace qvclient
