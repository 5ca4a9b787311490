// The offline card rules, card checks, transaction checks and completions,
// run through the state machine against a card configuration written per
// case. Keyed and swiped cards need no PIN pad: without its own link to it,
// the client allows every fallback. The tests that ask the PIN pad answer
// from a queue of its packets.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/csv_record.h"
#include "common/qvclient_log.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/offline/offline_seq_no.h"
#include "payment_client/offline/offline_testing.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/offline/transaction_file.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/stored_form_testing.h"
#include "platform/atomic_file.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testing::OfflineConfig;
using testing::ScriptedConnectionControl;
using testsupport::ReadText;

// The test card number; Tx puts it in strPAN for keyed entry and inside kTrack for swiped entry.
constexpr char kCard[] = "4444333322221111";
constexpr char kTrack[] = "4444333322221111=3012";
constexpr char kPetrolCard[] = "7000000000000002";

// The machine with access to its card rules; a step named in `stubs`
// answers that result instead of running.
class Probe : public TQVOfflineTransaction {
 public:
  using TQVOfflineTransaction::GetAllowedCurrencies;
  using TQVOfflineTransaction::GetAllowedTransactionTypesBitmap;
  using TQVOfflineTransaction::GetDataFieldRequirementsBitmap;
  using TQVOfflineTransaction::SetNotSupportedError;

  // Maps a step name to its forced result; a step that is not listed runs the real code.
  std::map<std::string, int32_t> stubs;
  // Every overridden step that is reached, in call order, whether it was stubbed or not.
  std::vector<std::string> steps;

 private:
  // Records the step first, then reports whether it is stubbed. A stubbed 1 also sets 31000 with
  // "<name> failed", so a test can tell a stub's failure from a real one.
  bool Stubbed(const std::string& name, int32_t& result) {
    steps.push_back(name);
    if (!stubs.count(name)) return false;
    result = stubs[name];
    if (result == 1) SetError(31000, name + " failed");
    return true;
  }
  int32_t DoTransactionChecks(int32_t type, QVClientTransInfo& t,
                              TQVExtraPacketData& extra) override {
    int32_t result = 0;
    // Returns the stubbed value when the step is listed, otherwise the base class's checks with
    // the same arguments.
    return Stubbed("DoTransactionChecks", result)
               ? result
               : TQVOfflineTransaction::DoTransactionChecks(type, t, extra);
  }
  int32_t CompleteNonChippedTransaction(int32_t type, QVClientTransInfo& t,
                                        TQVExtraPacketData& extra) override {
    int32_t result = 0;
    return Stubbed("CompleteNonChippedTransaction", result)
               ? result
               : TQVOfflineTransaction::CompleteNonChippedTransaction(type, t, extra);
  }
};

class OfflineRulesTest : public testing::StoredFormTest {
 protected:
  void SetUp() override {
    StoredFormTest::SetUp();
    // Every file location the client reads or writes points into this test's temporary folders, so
    // no case touches real settings or another test's files.
    parms_->strOfflineConfigFileLocation = config_.path();
    parms_->strConfigFileLocation = config_.path();
    parms_->strOfflineTransFileLocation = store_.path();
    parms_->strFilterErrorFilePath = config_.path();
    // These ids match the merchant and client that Load passes to GetCardInfo.
    control_->merchant_id = "M1";
    control_->client_id = "C1";
    std::filesystem::create_directories(logs_.path());
    // A fresh log inside logs_, so Log() can read QvClient.log; the "an error line" assertions
    // depend on it.
    QVClient::State().oLog = std::make_unique<common::TQVClientLog>();
    QVClient::State().oLog->InitialiseLogging(logs_.path(), "QvClient.log", true, false, false,
                                              false);
    // Writes the default card configuration; a case that changes cfg_ must write it again before
    // it takes effect.
    cfg_.Write(config_);
  }
  void TearDown() override {
    // Clears any publish hook a test set, so it cannot block the files of later tests.
    platform::SetBeforePublishHook(nullptr);
    QVClient::State().oLog.reset();
    StoredFormTest::TearDown();
  }

  // Builds a sale of 500 in GBP with the customer present. Swiped entry carries only track 2;
  // every other entry carries the card number with expiry 3012.
  static QVClientTransInfo Tx(QVTRANSINFO_DATAENTRY entry,
                              QVTRANSINFO_TRANSTYPES type = QVTRANSINFO_TT_SALE,
                              const std::string& sale = "500", const std::string& cash = "") {
    QVClientTransInfo t;
    t.InitFields();
    t.lDataEntry = entry;
    t.lTransactionType = type;
    t.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
    t.strSaleAmount = sale;
    t.strCashAmount = cash;
    t.strISOCode = "GBP";
    if (entry == QVTRANSINFO_DE_SWIPED) {
      t.strTrack2Data = kTrack;
    } else {
      t.strPAN = kCard;
      t.strExpiryDate = "3012";
    }
    return t;
  }
  // Loads the records of a card for the card rules.
  void Load(TQVCardConfiguration& config, const std::string& pan = kCard) {
    // The ASSERT returns only from this helper on failure, and the calling test goes on with an
    // unloaded configuration.
    ASSERT_EQ(config.GetCardInfo(config_.path(), "M1", "C1", pan, pan, false, false), 0)
        << config.strErrorMessage();
  }
  static ScriptedConnectionControl::Answer Packet(int32_t type, const std::string& payload) {
    return testing::PinPadAnswer(type, payload);
  }
  // The fields of the fallback requests sent to the PIN pad.
  std::vector<std::vector<std::string>> SentFallbacks() const {
    // Strips the header from each packet sent through the scripted control and splits its CSV
    // payload, giving one field list per packet in sending order.
    std::vector<std::vector<std::string>> out;
    for (const auto& call : control_->calls) {
      std::string head, payload;
      int32_t length = 0;
      EXPECT_EQ(TQVHeaderPkt::CheckForCSVHeader(call.packet, head, payload, length), 0);
      std::vector<std::string> fields;
      int16_t count = 0;
      common::CSVRecord().BreakOutFields(fields, count, payload);
      out.push_back(fields);
    }
    return out;
  }
  // The stored records, in file order.
  std::vector<QVClientTransInfo> Stored() { return testing::StoredRecords(store_.path(), false); }
  // After reference n is stored this reads n + 1, as KeyedAndSwipedOutcomes checks.
  int32_t SequenceNumber() {
    return TQVClientOfflineSeqNo().GetOfflineSequenceNumber(config_.path());
  }
  std::string Log() const { return ReadText(logs_ / "QvClient.log"); }

  // A fixed clock, so the date and time the machine fills in are known in advance.
  testsupport::FixedLocalTime time_{testsupport::kLogTime};  // 2015-03-05 14:07:09
  testsupport::TempFolder config_, store_, logs_;
  OfflineConfig cfg_;
};

// ---- The card rules of a card enquiry's answer.

TEST_F(OfflineRulesTest, AllowedTransactionTypes) {
  struct Case {
    const char* reason;
    std::string rules;
    std::vector<std::string> limits;
    QVTRANSINFO_DATAENTRY entry;
    int32_t bitmap, code;
    const char* text;
  };
  // In the first case the GBP and EUR records allow 1 and 34. The expected 33 equals the scheme's
  // 33 ANDed with 1 OR 34, so a record of another currency still counts. The second case gives 33
  // AND 2 = 0, which leads to 14800.
  const Case cases[] = {
      {"the scheme's types that a limits record allows",
       "VISA,31,15,33,1,0",
       {"VISA,GBP,31,1,0,0,0,0,0,0", "VISA,EUR,31,34,0,0,0,0,0,0"},
       QVTRANSINFO_DE_KEYED,
       33,
       0,
       ""},
      {"no type both allow",
       "VISA,31,15,33,1,0",
       {"VISA,GBP,31,2,0,0,0,0,0,0"},
       QVTRANSINFO_DE_KEYED,
       0,
       14800,
       "TRANSACTION NOT SUPPORTED ON THIS CARD"},
      {"a limits record of another entry does not count",
       "VISA,31,15,33,1,0",
       {"VISA,GBP,1,1,0,0,0,0,0,0", "VISA,GBP,2,32,0,0,0,0,0,0"},
       QVTRANSINFO_DE_SWIPED,
       32,
       0,
       ""},
      {"only chip and keyed: swiped refused",
       "VISA,5,15,33,1,0",
       {"VISA,GBP,31,33,0,0,0,0,0,0"},
       QVTRANSINFO_DE_SWIPED,
       0,
       14500,
       "MAGSTRIPE ENTRY NOT SUPPORTED ON THIS CARD"},
      {"only chip and keyed: tapped refused with its own text",
       "VISA,5,15,33,1,0",
       {"VISA,GBP,31,33,0,0,0,0,0,0"},
       QVTRANSINFO_DE_TAPPED,
       0,
       14500,
       "TAPPED ENTRY NOT SUPPORTED ON THIS CARD"},
      {"mail order not among the scheme's modes",
       "VISA,31,1,33,1,0",
       {"VISA,GBP,31,33,0,0,0,0,0,0"},
       QVTRANSINFO_DE_KEYED,
       0,
       14700,
       "MAILORDER TRANSACTIONS NOT SUPPORTED ON THIS CARD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Each case rewrites the configuration and loads a fresh TQVCardConfiguration, so no records
    // carry over from the previous case.
    cfg_.rules = {c.rules};
    cfg_.limits = c.limits;
    cfg_.Write(config_);
    TQVCardConfiguration config;
    Load(config);
    QVClientTransInfo t = Tx(c.entry);
    t.strScheme = "VISA";
    // Only the mail-order case changes the mode; every other case stays customer present, which
    // the scheme's modes allow.
    if (c.code == 14700) t.lTransactionMode = QVTRANSINFO_TM_MAILORDER;
    Probe probe;
    // -1 seeds the bitmap, so a passing call must write it; a failing case checks only the code
    // and the text.
    int32_t bitmap = -1;
    EXPECT_EQ(probe.GetAllowedTransactionTypesBitmap(t, config, bitmap), c.code == 0 ? 0 : 1);
    if (c.code == 0) {
      EXPECT_EQ(bitmap, c.bitmap);
    } else {
      EXPECT_EQ(probe.lErrorCode(), c.code);
      EXPECT_EQ(probe.strErrorMessage(), c.text);
    }
  }
}

TEST_F(OfflineRulesTest, DataFieldRequirements) {
  struct Case {
    const char* reason;
    std::string card_type;
    std::vector<std::string> extra_fields;
    QVTRANSINFO_DATAENTRY entry;
    int32_t bitmap;
  };
  // With the same flags, keyed entry reads the card type's flags and swiped entry gives 0.
  // Extra-field records count only for a matching entry, and the scheme's own record beats the one
  // for every scheme.
  const Case cases[] = {
      {"keyed: expiry date, issue number and start date flags, one-digit issue number",
       "VISA,0,1,0,0,22",
       {},
       QVTRANSINFO_DE_KEYED,
       2 + 32 + 8 + 64},
      {"keyed: two-digit issue number", "VISA,0,2,0,0,0", {}, QVTRANSINFO_DE_KEYED, 128},
      {"swiped: the card type is not read", "VISA,0,2,0,0,22", {}, QVTRANSINFO_DE_SWIPED, 0},
      {"the scheme's own record, loaded before the one for every scheme; 770 = CV2 required, "
       "postcode optional",
       "VISA,0,0,0,0,0",
       {"*,1,31,15", "VISA,770,31,15"},
       QVTRANSINFO_DE_SWIPED,
       512 + 16384},
      {"a record of another entry is passed over",
       "VISA,0,0,0,0,0",
       {"VISA,770,1,15", "*,1,31,15"},
       QVTRANSINFO_DE_SWIPED,
       256},
      {"the first flag of each group wins",
       "VISA,0,0,0,0,0",
       {"VISA,1037,31,15"},  // 1 + 4 + 8 + 1024
       QVTRANSINFO_DE_SWIPED,
       256 + 1024 + 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    cfg_.types = {c.card_type};
    cfg_.extra_fields = c.extra_fields;
    cfg_.Write(config_);
    TQVCardConfiguration config;
    Load(config);
    QVClientTransInfo t = Tx(c.entry);
    t.strScheme = "VISA";
    Probe probe;
    int32_t bitmap = -1;
    EXPECT_EQ(probe.GetDataFieldRequirementsBitmap(t, config, bitmap), 0)
        << probe.strErrorMessage();
    EXPECT_EQ(bitmap, c.bitmap);
  }

  // Flags that are no number fail unexpectedly.
  cfg_.types = {"VISA,0,0,0,0,x"};
  cfg_.Write(config_);
  TQVCardConfiguration config;
  Load(config);
  Probe probe;
  int32_t bitmap = 0;
  EXPECT_EQ(probe.GetDataFieldRequirementsBitmap(Tx(QVTRANSINFO_DE_KEYED), config, bitmap), 1);
  EXPECT_EQ(probe.strErrorMessage(),
            "TQVOfflineTransaction.GetDataFieldRequirementsBitmap() Failed - Type mismatch");
}

TEST_F(OfflineRulesTest, AllowedCurrencies) {
  struct Case {
    const char* reason;
    std::vector<std::string> limits;
    const char* answer;  // empty: 30123
  };
  // An answer lists each currency code followed by its exponent, with no separator, such as
  // GBP2EUR2.
  const Case cases[] = {
      {"each currency with its exponent",
       {"VISA,GBP,31,1,0,0,0,0,0,0", "VISA,EUR,31,1,0,0,0,0,0,0"},
       "GBP2EUR2"},
      {"a currency of two records once",
       {"VISA,GBP,31,1,0,0,0,0,0,0", "VISA,GBP,31,32,0,0,0,0,0,0"},
       "GBP2"},
      {"a currency without its record dropped",
       {"VISA,USD,31,1,0,0,0,0,0,0", "VISA,GBP,31,1,0,0,0,0,0,0"},
       "GBP2"},
      {"none left", {"VISA,USD,31,1,0,0,0,0,0,0"}, ""},
      {"none for the entry", {"VISA,GBP,1,1,0,0,0,0,0,0"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    cfg_.limits = c.limits;
    cfg_.Write(config_);
    TQVCardConfiguration config;
    Load(config);
    QVClientTransInfo t = Tx(QVTRANSINFO_DE_SWIPED);
    t.strScheme = "VISA";
    Probe probe;
    std::string answer = "unchanged";
    // An empty expected answer marks a case that must fail with 30123; the seeded "unchanged" is
    // not checked then.
    const bool ok = std::string(c.answer).size() > 0;
    EXPECT_EQ(probe.GetAllowedCurrencies(t, config, answer), ok ? 0 : 1);
    if (ok) {
      EXPECT_EQ(answer, c.answer);
    } else {
      EXPECT_EQ(probe.lErrorCode(), 30123);
      EXPECT_EQ(probe.strErrorMessage(), "No currencies configured for this card scheme");
    }
  }
}

TEST_F(OfflineRulesTest, NotSupportedTexts) {
  struct Case {
    int32_t kind;
    QVTRANSINFO_DATAENTRY entry;
    QVTRANSINFO_TRANSTYPES type;
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {4, QVTRANSINFO_DE_KEYED, QVTRANSINFO_TT_REFUND, 13900,
       "KEYED REFUND NOT PERMITTED FOR GBP VISA"},
      {4, QVTRANSINFO_DE_DIPPED, QVTRANSINFO_TT_SWC, 13900,
       "CHIPPED SALE WITH CASH NOT PERMITTED FOR GBP VISA"},
      // Tapped entry and payments have no words.
      {4, QVTRANSINFO_DE_TAPPED, QVTRANSINFO_TT_PAYMENT, 13900, "NOT PERMITTED FOR GBP VISA"},
      {3, QVTRANSINFO_DE_SWIPED, QVTRANSINFO_TT_SALE, 13800,
       "SWIPED DATA ENTRY NOT PERMITTED FOR VISA"},
      {0, QVTRANSINFO_DE_DIPPED, QVTRANSINFO_TT_SALE, 14600,
       "CHIP ENTRY NOT SUPPORTED ON THIS CARD"},
      // No text of its own for a card without entry: the error stays.
      {0, QVTRANSINFO_DE_NONE, QVTRANSINFO_TT_SALE, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QVClientTransInfo t = Tx(c.entry, c.type);
    // The scheme is in mixed case; the expected texts show it upper-cased.
    t.strScheme = "Visa";
    Probe probe;
    // kind picks the text. Kind 4 names entry, type, currency and scheme; kind 3 names entry and
    // scheme; kind 0 names the entry alone. Entry NONE under kind 0 leaves code 0 and an empty
    // text.
    probe.SetNotSupportedError(c.kind, t);
    EXPECT_EQ(probe.lErrorCode(), c.code);
    EXPECT_EQ(probe.strErrorMessage(), c.text);
  }
}

// ---- Card checks.

TEST_F(OfflineRulesTest, KeyedEnquiryChecksOnlyTheCardNumber) {
  QVClientTransInfo expired = Tx(QVTRANSINFO_DE_KEYED);
  // This expiry is earlier than the fixed clock's time.
  expired.strExpiryDate = "1401";
  TQVExtraPacketData extra;
  Probe enquiry;
  // Request 0 passes despite the expiry and still fills the scheme and the card class from the
  // card range.
  EXPECT_EQ(enquiry.ProcessRequest(0, expired, extra), 0) << enquiry.strErrorMessage();
  EXPECT_EQ(expired.strScheme, "VISA");
  EXPECT_EQ(extra.strCardClass, "C");

  Probe authorisation;
  // The same card on request 1 is checked for expiry and fails with 2900.
  EXPECT_EQ(authorisation.ProcessRequest(1, expired, extra), 1);
  EXPECT_EQ(authorisation.lErrorCode(), 2900);

  QVClientTransInfo wrong = Tx(QVTRANSINFO_DE_KEYED);
  // Changing the last digit breaks the check digit, which even an enquiry rejects, with 2800.
  wrong.strPAN = "4444333322221112";
  Probe luhn;
  EXPECT_EQ(luhn.ProcessRequest(0, wrong, extra), 1);
  EXPECT_EQ(luhn.lErrorCode(), 2800);
}

TEST_F(OfflineRulesTest, CardsTheConfigurationDoesNotKnow) {
  struct Case {
    const char* reason;
    std::function<void(OfflineConfig&)> change;
    QVTRANSINFO_DATAENTRY entry;
    int32_t code;
  };
  const Case cases[] = {
      {"no card range", [](OfflineConfig& c) { c.ranges = {"AMEX,3,3,13,19,C,AMEX"}; },
       QVTRANSINFO_DE_KEYED, 11900},
      {"a dipped card without its application", [](OfflineConfig& c) { c.applications.clear(); },
       QVTRANSINFO_DE_DIPPED, 11900},
      {"no scheme rules", [](OfflineConfig& c) { c.rules = {"AMEX,31,15,66047,1,0"}; },
       QVTRANSINFO_DE_KEYED, 14800},
      {"no card type", [](OfflineConfig& c) { c.types = {"AMEX,0,0,0,0,3"}; },
       QVTRANSINFO_DE_SWIPED, 14800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // A fresh OfflineConfig for each case, so each change starts from the defaults rather than
    // from the previous case.
    OfflineConfig cfg;
    c.change(cfg);
    cfg.Write(config_);
    QVClientTransInfo t = Tx(c.entry);
    // Only the dipped case needs this application id; its cleared application list can no longer
    // match it.
    t.strEmvApplicationIdentifier = "A0000000031010";
    TQVExtraPacketData extra;
    Probe probe;
    // A save: a dipped card goes straight to the checks.
    EXPECT_EQ(probe.ProcessRequest(2, t, extra), 1);
    // 11900 means the card itself is unknown. 14800 means the card is known but its rules or card
    // type are missing. Each has its own text.
    EXPECT_EQ(probe.lErrorCode(), c.code) << probe.strErrorMessage();
    EXPECT_EQ(probe.strErrorMessage(),
              c.code == 11900 ? "CARD NOT SUPPORTED" : "TRANSACTION NOT SUPPORTED ON THIS CARD");
  }
}

TEST_F(OfflineRulesTest, ChequeNeedsNoCardNumber) {
  // Wildcard rules and a wildcard card type let a transaction with no card number find its
  // records.
  cfg_.rules.push_back("*,31,15,66047,1,0");
  cfg_.types.push_back("*,0,0,0,0,0");
  cfg_.Write(config_);
  QVClientTransInfo t = Tx(QVTRANSINFO_DE_NONE, QVTRANSINFO_TT_CHEQUEAUTH);
  t.strPAN.clear();
  TQVExtraPacketData extra;
  Probe probe;
  // Reaching this stubbed failure with 31000 proves the card checks accepted an empty PAN.
  probe.stubs["DoTransactionChecks"] = 1;
  EXPECT_EQ(probe.ProcessRequest(1, t, extra), 1);
  EXPECT_EQ(probe.lErrorCode(), 31000) << "the card checks passed";
  EXPECT_EQ(t.strScheme, "cheque");
  EXPECT_EQ(extra.strCardClass, "C");
}

// Swiped cards: the PIN pad is asked whether the stripe may be used, or
// told to forget it when the card fails.
TEST_F(OfflineRulesTest, FallbackQuestionsOfSwipedCards) {
  // Turns on the internal PIN-pad link; only then are the fallback requests sent and recorded in
  // control_->calls.
  parms_->bInternalTallomaxComms = true;
  struct Case {
    const char* reason;
    int32_t request;
    const char* track;
    int32_t result;
    std::vector<std::string> last_fields;  // of each request sent
  };
  const Case cases[] = {
      {"an authorisation asks", 1, kTrack, 31000, {"A"}},
      {"a save asks nothing", 2, kTrack, 31000, {}},
      {"an expired card clears the fallback first", 1, "4444333322221111=1401", 2900, {"W"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    control_->calls.clear();
    control_->answers.clear();
    // A single queued PIN-pad answer, packet 41 with "A", serves whichever request is sent first.
    control_->answers.push_back(Packet(41, "A"));
    QVClientTransInfo t = Tx(QVTRANSINFO_DE_SWIPED);
    t.strTrack2Data = c.track;
    TQVExtraPacketData extra;
    Probe probe;
    // The checks after the fallback question fail with 31000, so seeing that code shows the
    // fallback step passed.
    probe.stubs["DoTransactionChecks"] = 1;
    EXPECT_EQ(probe.ProcessRequest(c.request, t, extra), 1);
    EXPECT_EQ(probe.lErrorCode(), c.result) << probe.strErrorMessage();
    std::vector<std::string> last;
    // Compares only the last field of each request sent; "A" asks for fallback and "W" is sent
    // before the expiry failure.
    for (const auto& fields : SentFallbacks()) last.push_back(fields.back());
    EXPECT_EQ(last, c.last_fields);
  }
}

// ---- Transaction checks.

TEST_F(OfflineRulesTest, AmountsAgainstTheLimits) {
  struct Case {
    const char* reason;
    QVTRANSINFO_TRANSTYPES type;
    const char *sale, *cash;
    int32_t code;  // 0: passed
    bool under;
  };
  // The default limits are standin floor 1000, maximum 10000, cash standin floor 500 and cash
  // maximum 2000, as LimitsEnquiry reads them. So 1000 is under and 1001 over, 1000.5 rounds to
  // 1000, 10001 gives 2600 and cash of 2001 gives 2602.
  const Case cases[] = {
      {"at the standin floor limit", QVTRANSINFO_TT_SALE, "1000", "", 0, true},
      {"one unit over it", QVTRANSINFO_TT_SALE, "1001", "", 0, false},
      {"a fraction rounds half to even", QVTRANSINFO_TT_SALE, "1000.5", "", 0, true},
      {"the maximum", QVTRANSINFO_TT_SALE, "10000", "", 0, false},
      {"over the maximum", QVTRANSINFO_TT_SALE, "10001", "", 2600, false},
      {"cash at its standin floor", QVTRANSINFO_TT_SWC, "100", "500", 0, true},
      {"cash over its standin floor", QVTRANSINFO_TT_SWC, "100", "501", 0, false},
      {"cash over its maximum on a small sale", QVTRANSINFO_TT_SWC, "100", "2001", 2602, false},
      {"cash advance under", QVTRANSINFO_TT_CASHADV, "", "400", 0, true},
      {"cash advance over its maximum", QVTRANSINFO_TT_CASHADV, "0", "2001", 2602, false},
      {"cash advance with a sale", QVTRANSINFO_TT_CASHADV, "5", "400", 30131, false},
      {"negative sale", QVTRANSINFO_TT_SALE, "-5", "", 30131, false},
      {"negative cash", QVTRANSINFO_TT_SWC, "100", "-5", 30132, false},
      {"a sale that is no number", QVTRANSINFO_TT_SALE, "abc", "", 30131, false},
      {"cash that is no number", QVTRANSINFO_TT_SWC, "100", "", 30132, false},
      {"a refund over the floor limit stays allowed", QVTRANSINFO_TT_REFUND, "5000", "", 0, false},
  };
  const std::map<int32_t, std::string> texts = {
      {2600, "Transaction amount exceeds permitted limit"},
      {2602, "Transaction amount exceeds permitted limit"},
      {30131, "Invalid amount field value"},
      {30132, "Invalid cash field value"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    QVClientTransInfo t = Tx(QVTRANSINFO_DE_KEYED, c.type, c.sale, c.cash);
    TQVExtraPacketData extra;
    Probe probe;
    // Completion is stubbed to 0, so only the transaction checks decide the result.
    probe.stubs["CompleteNonChippedTransaction"] = 0;
    EXPECT_EQ(probe.ProcessRequest(1, t, extra), c.code == 0 ? 0 : 1) << probe.strErrorMessage();
    if (c.code == 0) {
      EXPECT_EQ(extra.bUnderFloorLimit, c.under);
      // Every passing case selects the first limits record and the first acquirer record.
      EXPECT_EQ(extra.lLimitRecID, 1);
      EXPECT_EQ(extra.lAcquirerRecID, 1);
    } else {
      EXPECT_EQ(probe.lErrorCode(), c.code);
      EXPECT_EQ(probe.strErrorMessage(), texts.at(c.code));
      // Each of these errors also writes its text to the log, unlike the overflow failure below.
      EXPECT_NE(Log().find(texts.at(c.code)), std::string::npos) << "an error line";
    }
  }

  // A number beyond 32 bits is an unexpected failure, not logged.
  const std::string before = Log();
  // 99999999999 does not fit in 32 bits.
  QVClientTransInfo huge = Tx(QVTRANSINFO_DE_KEYED, QVTRANSINFO_TT_SALE, "99999999999");
  TQVExtraPacketData extra;
  Probe probe;
  EXPECT_EQ(probe.ProcessRequest(1, huge, extra), 1);
  EXPECT_EQ(probe.strErrorMessage(),
            "TQVOfflineTransaction.DoTransactionChecks() Failed - Overflow");
  EXPECT_EQ(Log(), before);
}

TEST_F(OfflineRulesTest, WhatTheCardSpentOfflineCounts) {
  // An earlier offline sale of 800 on the same card.
  QVClientTransInfo earlier = Tx(QVTRANSINFO_DE_KEYED, QVTRANSINFO_TT_SALE, "800");
  earlier.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  earlier.lAuthSource = QVTRANSINFO_AS_OFFLINEDEVGEN;
  earlier.lTransRefNo = 900;
  TQVExtraPacketData stored;
  Probe store;
  // Stores the earlier sale directly, so it is already in the transaction file when the checks add
  // up the card's offline spending.
  ASSERT_EQ(store.SaveTransactionToFile(earlier, stored), 0) << store.strErrorMessage();

  // Request 1 authorises and request 2 saves; both must pass.
  for (int32_t request : {1, 2}) {
    SCOPED_TRACE(request);
    QVClientTransInfo t = Tx(QVTRANSINFO_DE_KEYED, QVTRANSINFO_TT_SALE, "300");
    TQVExtraPacketData extra;
    Probe probe;
    probe.stubs["CompleteNonChippedTransaction"] = 0;
    ASSERT_EQ(probe.ProcessRequest(request, t, extra), 0) << probe.strErrorMessage();
    // 300 alone is under 1000; with the 800 before it is not. A save never
    // looks at the totals.
    EXPECT_EQ(extra.bUnderFloorLimit, request == 2);
  }
  // Another card's spending does not count.
  QVClientTransInfo other = Tx(QVTRANSINFO_DE_KEYED, QVTRANSINFO_TT_SALE, "300");
  // Another valid card number, while only the first card's 800 was stored.
  other.strPAN = "4111111111111111";
  TQVExtraPacketData extra;
  Probe probe;
  probe.stubs["CompleteNonChippedTransaction"] = 0;
  ASSERT_EQ(probe.ProcessRequest(1, other, extra), 0) << probe.strErrorMessage();
  EXPECT_TRUE(extra.bUnderFloorLimit);
}

TEST_F(OfflineRulesTest, FieldsOfTheRecord) {
  struct Case {
    const char* reason;
    std::function<void(QVClientTransInfo&)> change;
    int32_t code;
    const char* text;
  };
  // Each case breaks one field of an otherwise valid keyed sale. The code, from 30124 to 30134,
  // and its text show which field check caught it.
  const Case cases[] = {
      {"a date of 7 digits", [](QVClientTransInfo& t) { t.strTransactionDate = "2015030"; }, 30124,
       "Invalid date field"},
      {"a date that is no number", [](QVClientTransInfo& t) { t.strTransactionDate = "2015O305"; },
       30124, "Invalid date field"},
      {"a time of 4 digits", [](QVClientTransInfo& t) { t.strTransactionTime = "1407"; }, 30125,
       "Invalid time field"},
      {"an unknown type",
       [](QVClientTransInfo& t) { t.lTransactionType = QVTRANSINFO_TRANSTYPES(11); }, 30126,
       "Invalid transaction type field"},
      {"an unknown entry", [](QVClientTransInfo& t) { t.lDataEntry = QVTRANSINFO_DATAENTRY(7); },
       30127, "Invalid data entry field"},
      {"an unknown mode",
       [](QVClientTransInfo& t) { t.lTransactionMode = QVTRANSINFO_TRANSMODE(5); }, 30128,
       "Invalid transaction mode field"},
      {"an unknown force-online reason",
       [](QVClientTransInfo& t) { t.lForceOnline = QVTRANSINFO_FORCEONLINE(14); }, 30129,
       "Invalid force online field"},
      {"a CV2 status beyond 4",
       [](QVClientTransInfo& t) { t.lCV2Status = QVTRANSINFO_CV2STATUS(5); }, 30133,
       "Invalid CV2 status field"},
      {"a CV2 provided that is no number",
       [](QVClientTransInfo& t) {
         // With CV2 status provided the CV2 must be numeric: both "12a" and an empty value fail
         // with 30134.
         t.lCV2Status = QVTRANSINFO_CV2STATUS_PROVIDED;
         t.strCVV = "12a";
       },
       30134, "Invalid CV2 field value"},
      {"a CV2 provided empty",
       [](QVClientTransInfo& t) { t.lCV2Status = QVTRANSINFO_CV2STATUS_PROVIDED; }, 30134,
       "Invalid CV2 field value"},
      {"a currency of 2 letters", [](QVClientTransInfo& t) { t.strISOCode = "GB"; }, 30130,
       "Invalid currency code field"},
  };
  // Limits and acquirer records for the two-letter currency.
  cfg_.limits.push_back("VISA,GB,31,66047,5000,1000,0,500,10000,2000");
  cfg_.acquirers.push_back("VISA,GB,MN100,TID200,0800 123 456,CALL AUTH CENTRE,15");
  cfg_.Write(config_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    QVClientTransInfo t = Tx(QVTRANSINFO_DE_KEYED);
    c.change(t);
    TQVExtraPacketData extra;
    Probe probe;
    EXPECT_EQ(probe.ProcessRequest(1, t, extra), 1);
    EXPECT_EQ(probe.lErrorCode(), c.code);
    EXPECT_EQ(probe.strErrorMessage(), c.text);
    EXPECT_NE(Log().find(c.text), std::string::npos) << "an error line";
  }

  // Empty date and time come from the local clock.
  QVClientTransInfo t = Tx(QVTRANSINFO_DE_KEYED);
  TQVExtraPacketData extra;
  Probe probe;
  probe.stubs["CompleteNonChippedTransaction"] = 0;
  // Tx leaves the date and time empty, so the machine fills both from the fixed clock.
  ASSERT_EQ(probe.ProcessRequest(1, t, extra), 0) << probe.strErrorMessage();
  EXPECT_EQ(t.strTransactionDate, "20150305");
  EXPECT_EQ(t.strTransactionTime, "140709");
}

TEST_F(OfflineRulesTest, LimitsAndAcquirerRecords) {
  struct Case {
    const char* reason;
    std::vector<std::string> limits, acquirers;
    const char* currency;
    int32_t limit_record, code;
    const char* text;
  };
  // One acquirer record for every scheme in GBP. Its last field, 15, must cover the transaction's
  // mode; the case with 2 there is refused.
  const std::vector<std::string> acquirer = {"*,GBP,MN100,TID200,TEL,MSG,15"};
  // limit_record is the 1-based position of the chosen limits record, or 0 when none matched. A
  // missing acquirer still leaves the limits record chosen before 30122 is set.
  const Case cases[] = {
      {"the first match wins",
       {"VISA,GBP,31,66047,0,1000,0,0,10000,0", "VISA,GBP,31,66047,0,2000,0,0,10000,0"},
       acquirer,
       "GBP",
       1,
       0,
       ""},
      {"a record of another entry is passed over",
       {"VISA,GBP,2,66047,0,1000,0,0,10000,0", "VISA,GBP,1,66047,0,2000,0,0,10000,0"},
       acquirer,
       "GBP",
       2,
       0,
       ""},
      {"a record for every scheme",
       {"*,GBP,31,66047,0,1000,0,0,10000,0"},
       acquirer,
       "GBP",
       1,
       0,
       ""},
      {"none for the currency",
       {"VISA,GBP,31,66047,0,1000,0,0,10000,0"},
       acquirer,
       "EUR",
       0,
       13900,
       "KEYED SALE NOT PERMITTED FOR EUR VISA"},
      {"no acquirer for the currency",
       {"VISA,EUR,31,66047,0,1000,0,0,10000,0"},
       acquirer,
       "EUR",
       1,
       30122,
       "Failure. Check offline configuration file settings"},
      {"no acquirer for the mode",
       {"VISA,GBP,31,66047,0,1000,0,0,10000,0"},
       {"*,GBP,MN100,TID200,TEL,MSG,2"},
       "GBP",
       1,
       30122,
       "Failure. Check offline configuration file settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    cfg_.limits = c.limits;
    cfg_.acquirers = c.acquirers;
    cfg_.Write(config_);
    QVClientTransInfo t = Tx(QVTRANSINFO_DE_KEYED);
    t.strISOCode = c.currency;
    TQVExtraPacketData extra;
    Probe probe;
    probe.stubs["CompleteNonChippedTransaction"] = 0;
    EXPECT_EQ(probe.ProcessRequest(1, t, extra), c.code == 0 ? 0 : 1);
    EXPECT_EQ(probe.lErrorCode(), c.code);
    EXPECT_EQ(probe.strErrorMessage(), c.text);
    EXPECT_EQ(extra.lLimitRecID, c.limit_record);
  }
}

TEST_F(OfflineRulesTest, LimitsEnquiry) {
  QVClientTransInfo t = Tx(QVTRANSINFO_DE_SWIPED);
  t.strScheme = "VISA";
  TQVExtraPacketData extra;
  Probe probe;
  // Request 5 reads the limits for the scheme, entry and currency without sending anything to the
  // PIN pad.
  ASSERT_EQ(probe.ProcessRequest(5, t, extra), 0) << probe.strErrorMessage();
  EXPECT_EQ(extra.lLimitRecID, 1);
  EXPECT_EQ(std::vector<int32_t>({extra.lFloorLimit, extra.lStandInFloorLimit,
                                  extra.lCashFloorLimit, extra.lStandInCashFloorLimit,
                                  extra.lMaxTransactionAmount, extra.lMaxCashAmount}),
            std::vector<int32_t>({5000, 1000, 0, 500, 10000, 2000}));
  EXPECT_TRUE(control_->calls.empty()) << "no PIN pad";

  t.strISOCode = "EUR";
  Probe other;
  EXPECT_EQ(other.ProcessRequest(5, t, extra), 1);
  EXPECT_EQ(other.lErrorCode(), 13900);
  EXPECT_EQ(other.strErrorMessage(), "SWIPED SALE NOT PERMITTED FOR EUR VISA");
  // extra is reused from the first call; the failed enquiry sets its floor limit from 5000 back to
  // 0.
  EXPECT_EQ(extra.lFloorLimit, 0);
}

// ---- Completion of keyed and swiped transactions.

TEST_F(OfflineRulesTest, KeyedAndSwipedOutcomes) {
  struct Case {
    const char* reason;
    QVTRANSINFO_DATAENTRY entry;
    QVTRANSINFO_TRANSTYPES type;
    const char *sale, *cash;
    bool referrals, petrol;
    QVTRANSINFO_RESPONSECODE outcome;
    const char* message;  // "AUTH CODE:" and "AUTH CODE: " are followed by the code
  };
  const Case cases[] = {
      {"keyed sale under the floor", QVTRANSINFO_DE_KEYED, QVTRANSINFO_TT_SALE, "500", "", true,
       false, QVTRANSINFO_RC_AUTHORISED, "AUTH CODE:"},
      {"keyed sale with cash is never approved", QVTRANSINFO_DE_KEYED, QVTRANSINFO_TT_SWC, "100",
       "100", true, false, QVTRANSINFO_RC_REFERRED, "CALL AUTH CENTRE"},
      {"without referrals declined", QVTRANSINFO_DE_KEYED, QVTRANSINFO_TT_SWC, "100", "100", false,
       false, QVTRANSINFO_RC_DECLINED, "DECLINED"},
      {"a petrol card is not referred", QVTRANSINFO_DE_KEYED, QVTRANSINFO_TT_SWC, "100", "100",
       true, true, QVTRANSINFO_RC_DECLINED, "DECLINED"},
      {"swiped refund over the floor", QVTRANSINFO_DE_SWIPED, QVTRANSINFO_TT_REFUND, "5000", "",
       true, false, QVTRANSINFO_RC_AUTHORISED, "REFUND ACCEPTED"},
      {"swiped payment", QVTRANSINFO_DE_SWIPED, QVTRANSINFO_TT_PAYMENT, "5000", "", true, false,
       QVTRANSINFO_RC_AUTHORISED, "AUTH CODE: "},
      {"swiped sale over the floor", QVTRANSINFO_DE_SWIPED, QVTRANSINFO_TT_SALE, "2000", "", true,
       false, QVTRANSINFO_RC_REFERRED, "CALL AUTH CENTRE"},
      {"swiped sale over the floor without referrals", QVTRANSINFO_DE_SWIPED, QVTRANSINFO_TT_SALE,
       "2000", "", false, false, QVTRANSINFO_RC_DECLINED, "DECLINED"},
  };
  int32_t reference = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // The fifth rules field is the referral setting: 1 refers, and 0 declines instead.
    cfg_.rules = {std::string("VISA,31,15,66047,") + (c.referrals ? "1" : "0") + ",0"};
    cfg_.Write(config_);
    QVClientTransInfo t = Tx(c.entry, c.type, c.sale, c.cash);
    // A seeded code that an approval replaces with a generated one and a referral clears.
    t.strAuthCode = "00000";
    if (c.petrol) t.lCardClass = QVTRANSINFO_CC_PETROL;
    TQVExtraPacketData extra;
    // The real machine, not Probe, so completion and storing both run.
    TQVOfflineTransaction offline;
    ASSERT_EQ(offline.ProcessRequest(1, t, extra), 0) << offline.strErrorMessage();
    EXPECT_EQ(t.lResponseCode, c.outcome);
    // One record is stored per case, so the reference and the count of stored records grow
    // together from 1.
    EXPECT_EQ(t.lTransRefNo, reference) << "consecutive references";
    EXPECT_EQ(t.strMerchantNo, "MN100");
    EXPECT_EQ(t.strTerminalID, "TID200");
    EXPECT_EQ(t.lCustomerVerification, QVTRANSINFO_CV_SIGNATURE);
    EXPECT_TRUE(t.bPrintMerchantReceipt);
    if (c.outcome == QVTRANSINFO_RC_AUTHORISED) {
      EXPECT_EQ(t.lAuthSource, QVTRANSINFO_AS_OFFLINEDEVGEN);
      ASSERT_EQ(t.strAuthCode.size(), 5u);
      EXPECT_EQ(t.strAuthCode, TQVOfflineTransaction::GenerateLocalAuthCode(t));
      // Refund acceptance carries no code; every other approval appends the generated
      // five-character code to its message.
      const std::string expected = std::string(c.message) == "REFUND ACCEPTED"
                                       ? std::string(c.message)
                                       : c.message + t.strAuthCode;
      EXPECT_EQ(t.strMessage, expected);
    } else {
      EXPECT_EQ(t.strMessage, c.message);
    }
    if (c.outcome == QVTRANSINFO_RC_REFERRED) {
      EXPECT_EQ(t.strRefTelNo, "0800 123 456");
      EXPECT_EQ(t.strAuthCode, "");
    }
    const std::vector<QVClientTransInfo> stored = Stored();
    ASSERT_EQ(stored.size(), static_cast<size_t>(reference));
    EXPECT_EQ(stored.back().lResponseCode, c.outcome);
    EXPECT_EQ(stored.back().lTransRefNo, reference);
    EXPECT_EQ(stored.back().strAuthCode, t.strAuthCode);
    ++reference;
    // The sequence number stays one ahead of the last reference stored.
    EXPECT_EQ(SequenceNumber(), reference);
  }
}

TEST_F(OfflineRulesTest, FailedStoreKeepsTheReferenceForTheNext) {
  // The transaction file is not published.
  platform::SetBeforePublishHook(
      [](const std::string& target) { return !target.ends_with("QvClientOfflineTrans.csv"); });
  // Publishing of the transaction file is refused, so the authorisation fails yet keeps its
  // outcome, and the sequence number does not advance.
  QVClientTransInfo t = Tx(QVTRANSINFO_DE_KEYED);
  TQVExtraPacketData extra;
  TQVOfflineTransaction refused;
  EXPECT_EQ(refused.ProcessRequest(1, t, extra), 1);
  EXPECT_EQ(t.lResponseCode, QVTRANSINFO_RC_AUTHORISED) << "the decision stays";
  EXPECT_EQ(SequenceNumber(), 1);

  platform::SetBeforePublishHook(nullptr);
  QVClientTransInfo next = Tx(QVTRANSINFO_DE_KEYED);
  TQVOfflineTransaction stored;
  ASSERT_EQ(stored.ProcessRequest(1, next, extra), 0) << stored.strErrorMessage();
  // The next transaction gets reference 1, which the failed store never used.
  EXPECT_EQ(next.lTransRefNo, 1);
  EXPECT_EQ(SequenceNumber(), 2);

  // A reference already stored (the sequence number was set back) is
  // refused like any failed store.
  ASSERT_TRUE(platform::WriteFileAtomically(
                  config_ / "OfflineSeqNo.ini",
                  "[OFFLINE SEQ NO]\r\nStartSeqNo=1\r\nCurrentSeqNo=1\r\nMaxSeqNo=9999999\r\n")
                  .ok());
  // The sequence file now gives out 1 again, which is already stored. The result is 30290, no
  // advance and still one record.
  QVClientTransInfo again = Tx(QVTRANSINFO_DE_KEYED);
  TQVOfflineTransaction duplicate;
  EXPECT_EQ(duplicate.ProcessRequest(1, again, extra), 1);
  EXPECT_EQ(duplicate.lErrorCode(), 30290);
  EXPECT_EQ(SequenceNumber(), 1);
  EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(OfflineRulesTest, SaveOfAReferral) {
  // A swiped sale over the floor limit is referred and stored.
  QVClientTransInfo referred = Tx(QVTRANSINFO_DE_SWIPED, QVTRANSINFO_TT_SALE, "2000");
  TQVExtraPacketData extra;
  TQVOfflineTransaction first;
  ASSERT_EQ(first.ProcessRequest(1, referred, extra), 0) << first.strErrorMessage();
  ASSERT_EQ(referred.lResponseCode, QVTRANSINFO_RC_REFERRED);

  // The voice authorisation of the same transaction updates it.
  QVClientTransInfo voice = Tx(QVTRANSINFO_DE_SWIPED, QVTRANSINFO_TT_SALE, "2000");
  voice.strAuthCode = "98765";
  voice.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  TQVOfflineTransaction save;
  // Request 2 after the referral finds the first call's referred record and updates it in place,
  // so no record is added.
  ASSERT_EQ(save.ProcessRequest(2, voice, extra), 0) << save.strErrorMessage();
  std::vector<QVClientTransInfo> stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(stored[0].strAuthCode, "98765");
  EXPECT_EQ(stored[0].lAuthSource, QVTRANSINFO_AS_OFFLINEVOICE);
  // The update takes no new reference, so the sequence number stays at 2.
  EXPECT_EQ(SequenceNumber(), 2);

  // One that was never referred here is stored with the next reference.
  QVClientTransInfo unknown = Tx(QVTRANSINFO_DE_SWIPED, QVTRANSINFO_TT_SALE, "3000");
  unknown.strAuthCode = "55555";
  unknown.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  TQVOfflineTransaction other;
  // Saving an approval that has no referred record adds a record with the next reference, 2, and
  // advances the sequence number to 3.
  ASSERT_EQ(other.ProcessRequest(2, unknown, extra), 0) << other.strErrorMessage();
  stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].lTransRefNo, 2);
  EXPECT_EQ(stored[1].lAuthSource, QVTRANSINFO_AS_OFFLINEVOICE);
  EXPECT_EQ(stored[1].strAuthCode, "55555");
  EXPECT_EQ(SequenceNumber(), 3);
}

TEST_F(OfflineRulesTest, CompletionWithoutItsConfiguration) {
  // Receipt rules come from a file the completion reads again.
  QVClientTransInfo t = Tx(QVTRANSINFO_DE_KEYED);
  TQVExtraPacketData extra;
  Probe probe;
  probe.stubs["DoTransactionChecks"] = 0;  // so no acquirer record is chosen
  // The completion fails generically with "Subscript out of range", and nothing is stored.
  EXPECT_EQ(probe.ProcessRequest(1, t, extra), 1);
  EXPECT_EQ(
      probe.strErrorMessage(),
      "TQVOfflineTransaction.CompleteNonChippedTransaction() Failed - Subscript out of range");
  EXPECT_TRUE(Stored().empty());
}

}  // namespace
}  // namespace qvclient
