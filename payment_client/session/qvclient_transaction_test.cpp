// The card transaction over the scripted controller: the authorisation's
// preconditions, answers, special codes, receipt-information rule and
// currency conversion; save, cancel and the PIN-bypass answer with their
// answer types and routes.
#include "payment_client/session/qvclient_transaction.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "payment_client/operations/request_frame_testing.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/payload_testing.h"

namespace qvclient::testing {
namespace {

// AuthAnswer writes kRef into lTransRefNo, and kAuthorisedLine ends with the same digits, so the
// two must change together.
constexpr int32_t kRef = 4321;
constexpr const char* kAuthorisedLine = "TRANSACTION WAS AUTHORISED. TransactionReference=4321";
// This line ends right after "=". ReceiptInformationRule compares only this prefix of the last
// info line, so any reference the receipt path produces may follow it.
constexpr const char* kDeclinedLine = "TRANSACTION WAS DECLINED. TransactionReference=";
// This is expected as the last info line in the failing (result 1) cases of the answer,
// precondition and receipt tables, and after the unexpected PIN-bypass reply.
constexpr const char* kFailedLine = "AUTHORISATION FAILED";

// The switch's authorisation answer with this response code.
std::string AuthAnswer(QVTRANSINFO_RESPONSECODE response) {
  // AuthAnswer starts from the dipped sale record and sets only the response code, kRef and
  // "AUTH01". AuthorisedOnline checks that the auth code comes back into record_.
  QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_DIPPED);
  t.lResponseCode = response;
  t.lTransRefNo = kRef;
  t.strAuthCode = "AUTH01";
  std::string payload;
  TQVPayLoadPacket packet;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. A build failure
  // is recorded on the calling test, and whatever payload was built is still returned.
  EXPECT_EQ(packet.BuildPacket(5, t, payload), 0) << packet.strErrorMessage();
  return payload;
}

// The receipt information of a transaction with this response letter.
std::string ReceiptAnswer(const char* letter) {
  // Only the field under 33 varies between cases. ReceiptInformationRule passes "A" or "D" and
  // expects the record's response code to become authorised or declined.
  return NumberedPayload(77, {{0, "20150305"}, {30, "654321"}, {33, letter}});
}

// The names of the record's properties that differ.
std::set<std::string> Changed(const QVClientTransInfo& a, const QVClientTransInfo& b) {
  // Changed compares every property listed by Properties() through GetProperty, so a field not
  // listed there is never reported. Equal records give an empty set. The DCC tests use it to prove
  // exactly which fields a conversion writes.
  std::set<std::string> names;
  for (const TransInfoProperty& p : QVClientTransInfo::Properties())
    if (a.GetProperty(p.name) != b.GetProperty(p.name)) names.insert(std::string(p.name));
  return names;
}

class TransactionTest : public RequestFrameTest {
 protected:
  // The constructor logs in first, so every precondition check passes unless a case undoes it. It
  // then blanks the DCC fields and the response code, so Changed in the DCC tests starts from
  // known empty values.
  TransactionTest() {
    LogIn();
    record_ = SaleRecord(QVTRANSINFO_DE_DIPPED);
    record_.lDccStatus = QVTRANSINFO_DCC_NOTAVAILABLE;
    record_.strDccCurrCode = record_.strDccAmount = record_.strExchangeRate = "";
    record_.lResponseCode = QVTRANSINFO_RC_NONE;
  }
  // Auth always uses the fixture's shared tx_. Table-driven tests build a fresh
  // QVClientTransaction per case instead, so one case's error code cannot be read by the next.
  int32_t Auth() { return tx_.AuthTransaction(record_); }
  std::vector<std::string> InfoLines() const { return LogLines(kInfoTag); }
  // When nothing was logged under kInfoTag this returns an empty string, so a comparison with an
  // expected line fails instead of reading past the end.
  std::string LastInfoLine() const {
    const std::vector<std::string> lines = InfoLines();
    return lines.empty() ? std::string() : lines.back();
  }

  QVClientTransaction tx_;
  QVClientTransInfo record_;
};

// This is the plain online path: one scripted answer, exactly one controller call, no retrying and
// no tallomax flag, and the request header carries the logged-in client id "C7".
TEST_F(TransactionTest, AuthorisedOnline) {
  Answer(3, AuthAnswer(QVTRANSINFO_RC_AUTHORISED));
  ASSERT_EQ(Auth(), 0) << tx_.strErrorMessage();
  EXPECT_EQ(record_.lResponseCode, QVTRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(record_.strAuthCode, "AUTH01");
  ASSERT_EQ(control_->calls.size(), 1u);
  const auto& call = control_->calls[0];
  EXPECT_FALSE(call.retrying);
  EXPECT_FALSE(call.tallomax);
  EXPECT_EQ(call.packet_type, 3);
  EXPECT_EQ(call.timeout_type, 13);
  EXPECT_EQ(call.header.packet_type, 3);
  EXPECT_EQ(call.header.client_id, "C7");
  // For a dipped card the request line carries no card or track field (compare
  // RequestLineMasksTheCard). The second line ends with kRef taken from the answer.
  EXPECT_EQ(InfoLines(), (std::vector<std::string>{
                             "ABOUT TO AUTHORISE TRANSACTION: TransactionMode=Customer present, "
                             "TransactionType=Sale, Amount=1250, Cash Amount=500, Currency=826, "
                             "Data Entry=Card insertion",
                             kAuthorisedLine}));
  EXPECT_TRUE(ErrorLines().empty());
}

// Only the tail after the first ", " is compared, so the leading field is not checked here. Keyed
// entry adds Card= with the middle digits masked. Swiped entry adds Track= with both the PAN and
// the data after "=" masked.
TEST_F(TransactionTest, RequestLineMasksTheCard) {
  struct Case {
    QVTRANSINFO_DATAENTRY entry;
    QVTRANSINFO_TRANSTYPES type;
    int32_t card_class;
    std::string tail;
  } cases[] = {
      {QVTRANSINFO_DE_KEYED, QVTRANSINFO_TT_FINALREFUND, 0,
       "TransactionType=Fiunal refund, Amount=1250, Cash Amount=500, Currency=826, Data "
       "Entry=Keyed, Card=492912******9012"},
      {QVTRANSINFO_DE_SWIPED, QVTRANSINFO_TT_PAYMENT, 0,
       "TransactionType=Payment, Amount=1250, Cash Amount=500, Currency=826, Data Entry=Swiped, "
       "Track=492912******9012=2712101**********"},
      {QVTRANSINFO_DE_NONE, static_cast<QVTRANSINFO_TRANSTYPES>(12), 1,
       "Amount=1250, Cash Amount=500, Currency=826, Data Entry=None, Fuel ProductInfo-P1"},
  };
  // record_ is reused, so each case sets entry, type and class. The petrol info is set every time,
  // but only the card-class-1 case shows it, as "Fuel ProductInfo-P1"; that case's tail starts at
  // Amount.
  for (const Case& c : cases) {
    record_.lDataEntry = c.entry;
    record_.lTransactionType = c.type;
    record_.lCardClass = static_cast<QVTRANSINFO_CARDCLASS>(c.card_class);
    record_.strPetrolProductInfo = "P1";
    const std::string line = QVClientTransaction::AuthorisationRequestLine(record_);
    // Because the line is static, it is built straight from the record without any exchange.
    EXPECT_EQ(line.substr(line.find(", ") + 2), c.tail);
  }
}

// The switch's codes for the till's next step, and the other answers.
TEST_F(TransactionTest, AnswersAndSpecialCodes) {
  // Each case gives the scripted answer (type, error code, payload), whether an external reader is
  // set, the expected return, error code and text, and the expected last info line. An empty line
  // means only the request line is added.
  struct Case {
    const char* why;
    int32_t type;
    int32_t error_code;
    std::string payload;
    bool external_swipe;
    int32_t result, code;
    std::string text, line;
  } cases[] = {
      {"swipe on the till", 7, 12100, "Swipe", false, 2, 12100, "Swipe",
       "Authorisation Response: Swipe card on till"},
      {"swipe even with an external reader", 7, 12100, "Swipe", true, 2, 12100, "Swipe",
       "Authorisation Response: Swipe card on till"},
      {"smart card silent", 7, 15000, "Silent", false, 2, 15000, "Silent",
       "Authorisation Response: Swipe card on till"},
      {"smart card silent, external reader", 7, 15000, "Silent", true, 1, 15000, "Silent",
       kFailedLine},
      {"insert the card", 7, 16800, "Insert", false, 4, 16800, "Insert",
       "Authorisation Response: Card must be inserted"},
      {"fall forward", 7, 25600, "Forward", false, 5, 25600, "Forward",
       "Authorisation Response: Fall forward"},
      {"the link closed", 18, 0, "", false, 1, 30001, "Connection to Quorvane closed", kFailedLine},
      {"another packet", 9, 0, "", false, 1, 30002, "Got unexpected packet from Quorvane",
       kFailedLine},
      {"no response code", 3, 0, AuthAnswer(QVTRANSINFO_RC_NONE), false, 1, 30254,
       "Failed processing transaction (ResponseCode=None)", kFailedLine},
      {"the PIN-bypass question", 39, 0, "", false, 3, 0, "", ""},
      {"response code 6", 3, 0, AuthAnswer(QVTRANSINFO_RC_FALLFORWARD), false, 0, 0, "",
       "TRANSACTION IS IN AN UNKOWN STATE. TransactionReference=4321"},
  };
  // Worked mapping from the table: error 12100 returns 2 with or without an external reader. Error
  // 15000 returns 2, but 1 with an external reader. 16800 returns 4, 25600 returns 5, type 39
  // returns 3, and type 18 or 9 fail with 30001 or 30002.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // bExternalSwipe persists in parms_, so every case sets it rather than inheriting the previous
    // row.
    parms_->bExternalSwipe = c.external_swipe;
    QVClientTransaction tx;
    Answer(c.type, c.payload, c.error_code);
    // The count is taken before the call, so the PIN-bypass row can prove it adds exactly one
    // line: the request line.
    const size_t info_lines = InfoLines().size();
    EXPECT_EQ(tx.AuthTransaction(record_), c.result);
    EXPECT_EQ(tx.lErrorCode(), c.code);
    EXPECT_EQ(tx.strErrorMessage(), c.text);
    if (c.line.empty())
      EXPECT_EQ(InfoLines().size(), info_lines + 1) << "the request line alone";
    else
      EXPECT_EQ(LastInfoLine(), c.line);
  }
  // Across all rows only the missing-response-code failure writes an error line. The special
  // codes, the closed link and the unexpected packet do not.
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{ErrorLine(
                              30254, "Failed processing transaction (ResponseCode=None)")});
}

// Each row passes every check before its own, which proves the order. "not logged in" also has a
// broken link yet gets 30006. The keyed-token row uses card class 1 yet gets 30258, not 30232. The
// lowercase "tok:" is still caught.
TEST_F(TransactionTest, PreconditionsAndRoutesInOrder) {
  struct Case {
    const char* why;
    bool started, logged_in, intact, offline;
    std::string pan;
    QVTRANSINFO_DATAENTRY entry;
    int32_t card_class;
    int32_t code;
    std::string text;
  } cases[] = {
      {"not started", false, false, false, true, "TOK:1", QVTRANSINFO_DE_KEYED, 1, 30003,
       "Communications object not created. Must start client"},
      {"not logged in", true, false, false, true, "TOK:1", QVTRANSINFO_DE_KEYED, 1, 30006,
       "Client not currently logged into Quorvane"},
      {"link closed", true, true, false, false, "TOK:1", QVTRANSINFO_DE_KEYED, 1, 30001,
       "Connection to Quorvane closed"},
      {"keyed token offline", true, true, true, true, "tok:1", QVTRANSINFO_DE_KEYED, 1, 30258,
       "Token transaction not allowed in offline mode"},
      {"fuel before offline", true, true, true, true, "TOK:1", QVTRANSINFO_DE_SWIPED, 1, 30232,
       "Client not enabled for fuel processing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A "not started" row clears the shared connection control. Later rows put control_ back, so
    // the row order matters.
    QVClient::State().oConnectionControl = c.started ? control_ : nullptr;
    control_->logged_in = c.logged_in;
    control_->still_connected = c.intact;
    control_->offline = c.offline;
    record_.strPAN = c.pan;
    record_.lDataEntry = c.entry;
    record_.lCardClass = static_cast<QVTRANSINFO_CARDCLASS>(c.card_class);
    QVClientTransaction tx;
    EXPECT_EQ(tx.AuthTransaction(record_), 1);
    EXPECT_EQ(tx.lErrorCode(), c.code);
    EXPECT_EQ(tx.strErrorMessage(), c.text);
    EXPECT_EQ(LastInfoLine(), kFailedLine);
  }
  // No row reaches the controller: every precondition failure ends before any exchange.
  EXPECT_TRUE(control_->calls.empty());

  // Online a keyed token goes out like any card number.
  control_->offline = false;
  // The card class is reset from the fuel class of the last row, and only the offline flag
  // changes, so the keyed "TOK:1" left in record_ is authorised online.
  record_.lCardClass = QVTRANSINFO_CC_CREDITDEBIT;
  record_.lDataEntry = QVTRANSINFO_DE_KEYED;
  Answer(3, AuthAnswer(QVTRANSINFO_RC_AUTHORISED));
  EXPECT_EQ(Auth(), 0) << tx_.strErrorMessage();
}

// With "121" listed, a failure 121xx asks the switch for the transaction's
// receipt information, which decides whether it stands.
TEST_F(TransactionTest, ReceiptInformationRule) {
  // The listed codes are matched against five-digit failures. 12100 and 12150 start with 121 and
  // ask for the receipt, while 1215 and 121500 do not, even with the same digits.
  parms_->strReceiptInfoErrorCodes = "99,121";
  struct Case {
    const char* why;
    int32_t error_code;
    const char* receipt;  // null: the request fails
    bool asked;
    int32_t result;
    QVTRANSINFO_RESPONSECODE response;
    std::string line;
  } cases[] = {
      {"swipe on the till after the receipt", 12100, nullptr, true, 2, QVTRANSINFO_RC_DECLINED,
       "Authorisation Response: Swipe card on till"},
      {"declined at the switch", 12150, "D", true, 0, QVTRANSINFO_RC_DECLINED, kDeclinedLine},
      {"charged at the switch", 12150, "A", true, 0, QVTRANSINFO_RC_AUTHORISED,
       "TRANSACTION WAS AUTHORISED. TransactionReference="},
      {"receipt request failed", 12150, nullptr, true, 0, QVTRANSINFO_RC_DECLINED, kDeclinedLine},
      {"four digits", 1215, "A", false, 1, QVTRANSINFO_RC_NONE, kFailedLine},
      {"six digits", 121500, "A", false, 1, QVTRANSINFO_RC_NONE, kFailedLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The response code and the calls are reset per row, because record_ and control_ carry over.
    // The retry script is cleared at the end of each row for the same reason.
    record_.lResponseCode = QVTRANSINFO_RC_NONE;
    control_->calls.clear();
    Answer(7, "Timed out", c.error_code);
    if (c.receipt)
      RetryAnswer(40, ReceiptAnswer(c.receipt));
    else
      RetryFailure(30020, "Timed out waiting for response");
    QVClientTransaction tx;
    EXPECT_EQ(tx.AuthTransaction(record_), c.result);
    // Whatever the receipt decides, the error code and text stay those of the timed-out
    // authorisation. With a failed receipt request the record is declined, and 12100 still returns
    // 2.
    EXPECT_EQ(tx.lErrorCode(), c.error_code) << "the failure stays";
    EXPECT_EQ(tx.strErrorMessage(), "Timed out");
    EXPECT_EQ(record_.lResponseCode, c.response);
    // Only the expected prefix is compared, since the authorised and declined lines end with
    // whatever reference follows "=".
    EXPECT_EQ(LastInfoLine().substr(0, c.line.size()), c.line);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.error_code, "Timed out"));
    ASSERT_EQ(control_->calls.size(), c.asked ? 2u : 1u);
    if (c.asked) {
      // The second call is the receipt request, and its payload is the same fixed string in every
      // asking row.
      EXPECT_EQ(control_->calls[1].payload, "C7,-1,");
    }
    control_->retrying.clear();
  }
}

// The standin check before the online request: a swiped card's data go to
// the switch; in standin the controller moves the link, and its failure
// ends the authorisation with its code and text.
TEST_F(TransactionTest, StandinCheck) {
  // The standin check sends a swiped card's data, so the entry is switched to swiped before the
  // record is copied at 279.
  parms_->bStandinCheck = true;
  record_.lDataEntry = QVTRANSINFO_DE_SWIPED;
  struct Case {
    const char* why;
    const char* answer;  // null: the check's exchange fails
    int32_t reconnect;   // what the move answers
    int32_t result, code;
    std::string text;
    int moves;
    bool standin_line;
  } cases[] = {
      {"not in standin", "A", 0, 0, 0, "", 0, false},
      {"in standin, moved", "S", 0, 0, 0, "", 1, true},
      {"in standin, no address left", "S", 1, 1, 30020, "Cannot reconnect", 1, true},
      {"the check failed", nullptr, 0, 1, 30056, "Timed out", 0, false},
  };
  // This copy is restored at the start of each row, because an authorisation writes its answer
  // into record_.
  const QVClientTransInfo swiped = record_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    record_ = swiped;
    control_->calls.clear();
    control_->standin_reconnect_calls = 0;
    if (c.answer)
      Answer(64, c.answer);
    else
      AnswerFailure(c.code, c.text);
    // A failing move is scripted only when the row gives one. It carries the row's code and text,
    // which then become the authorisation's error.
    if (c.reconnect != 0) control_->standin_reconnects.push_back({1, {}, {}, c.code, c.text});
    // The authorisation answer is scripted only for rows that succeed, so a failed check or a
    // failed move leaves exactly one call.
    if (c.result == 0) Answer(3, AuthAnswer(QVTRANSINFO_RC_AUTHORISED));
    const std::vector<std::string> before = InfoLines();
    QVClientTransaction tx;
    EXPECT_EQ(tx.AuthTransaction(record_), c.result);
    EXPECT_EQ(tx.lErrorCode(), c.code);
    EXPECT_EQ(tx.strErrorMessage(), c.text);
    ASSERT_FALSE(control_->calls.empty());
    EXPECT_EQ(control_->calls[0].packet_type, 64);
    EXPECT_EQ(control_->calls[0].payload, swiped.strTrack2Data + "," + swiped.strPAN);
    EXPECT_EQ(control_->calls.size(), c.result == 0 ? 2u : 1u);
    EXPECT_EQ(control_->standin_reconnect_calls, c.moves);
    const std::vector<std::string> after = InfoLines();
    // Only the lines added by this row are counted, so a standin line from an earlier row is not
    // counted again.
    EXPECT_EQ(std::count(after.begin() + static_cast<long>(before.size()), after.end(),
                         "Quorvane is in standin"),
              c.standin_line ? 1 : 0);
    if (!c.answer) {
      EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    }
  }
}

class DccTest : public TransactionTest {
 protected:
  // Automatic DCC is on for every test of this fixture.
  DccTest() { parms_->bAutomaticDcc = true; }
  // The enquiry's answer; the prompt's, when given; the authorisation fails
  // so that the record holds what the conversion wrote.
  void Script(const char* prompt_answer) {
    // The enquiry's 978, 2, 0.8642, 1157 and "Disclaimer" reappear in the record after an accepted
    // conversion. Its "3.5:ECB" is sent back in the prompt as "ECB,3.5".
    RetryAnswer(14, "978,2,0.8642,1157,S,,Disclaimer,Euro,TX1,Narrative,3.5:ECB");
    if (prompt_answer) Answer(67, prompt_answer);
    AnswerFailure(30020, "Timed out waiting for response");
  }
};

// After acceptance the original currency 826 moves to strDccCurrCode and 978 takes strISOCode. The
// combined 1825 becomes strDccAmount, and the sale becomes 1157 with cash and gratuity zeroed. The
// authorisation sends 978,826,0.8642,1157,0,0,1825.
TEST_F(DccTest, AcceptedConversionChangesTheListedFields) {
  Script("A");
  const QVClientTransInfo before = record_;
  EXPECT_EQ(Auth(), 1);
  EXPECT_EQ(
      Changed(before, record_),
      (std::set<std::string>{"lDccStatus", "strDccCurrCode", "strISOCode", "lCurrencyExponent",
                             "strExchangeRate", "strDccAmount", "strSaleAmount", "strDccTrailor",
                             "strCashAmount", "strGratuity"}));
  EXPECT_EQ(record_.lDccStatus, QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER);
  EXPECT_EQ(record_.strDccCurrCode, "826");
  EXPECT_EQ(record_.strISOCode, "978");
  EXPECT_EQ(record_.lCurrencyExponent, 2);
  EXPECT_EQ(record_.strExchangeRate, "0.8642");
  EXPECT_EQ(record_.strDccAmount, "1825") << "sale, cash and gratuity";
  EXPECT_EQ(record_.strSaleAmount, "1157");
  EXPECT_EQ(record_.strDccTrailor, "Disclaimer");
  EXPECT_EQ(record_.strCashAmount, "0") << "converted with the sale";
  EXPECT_EQ(record_.strGratuity, "0") << "converted with the sale";
  ASSERT_EQ(control_->calls.size(), 3u);
  EXPECT_EQ(control_->calls[0].payload.substr(control_->calls[0].payload.size() - 15),
            "D,826,1825,A,,0")
      << "a chip sale of the whole amount";
  EXPECT_EQ(control_->calls[1].payload, "A,826,978,0.8642,1825,1157,ECB,3.5");
  EXPECT_NE(control_->calls[2].payload.find(",978,826,0.8642,1157,0,0,1825,"), std::string::npos)
      << "the converted amount is authorised, holding cash and gratuity";
}

// After a rejection only the status changes, so the authorisation goes out in the original
// currency and amounts.
TEST_F(DccTest, DeclinedConversionSetsOnlyTheStatus) {
  Script("D");
  const QVClientTransInfo before = record_;
  EXPECT_EQ(Auth(), 1);
  EXPECT_EQ(Changed(before, record_), std::set<std::string>{"lDccStatus"});
  EXPECT_EQ(record_.lDccStatus, QVTRANSINFO_DCC_REJECTEDBYCUSTOMER);
}

// Each row fails one condition: serial link, tapped card, cancelled, or sale with cash. Each
// yields a single call, the authorisation itself, with no enquiry or prompt before it.
TEST_F(DccTest, NotOffered) {
  struct Case {
    const char* why;
    QVPARMS_OPERATINGMODE mode;
    QVTRANSINFO_DATAENTRY entry;
    bool cancelled;
    QVTRANSINFO_TRANSTYPES type;
  } cases[] = {
      {"serial link", QVPARMS_OM_SERIALCOMMS, QVTRANSINFO_DE_DIPPED, false, QVTRANSINFO_TT_SALE},
      {"tapped card", QVPARMS_OM_TCPIPCOMMS, QVTRANSINFO_DE_TAPPED, false, QVTRANSINFO_TT_SALE},
      {"cancelled", QVPARMS_OM_TCPIPCOMMS, QVTRANSINFO_DE_DIPPED, true, QVTRANSINFO_TT_SALE},
      {"sale with cash", QVPARMS_OM_TCPIPCOMMS, QVTRANSINFO_DE_DIPPED, false, QVTRANSINFO_TT_SWC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    parms_->lOperatingMode = c.mode;
    record_.lDataEntry = c.entry;
    record_.bTransactionCancelled = c.cancelled;
    record_.lTransactionType = c.type;
    control_->calls.clear();
    AnswerFailure(30020, "Timed out waiting for response");
    EXPECT_EQ(Auth(), 1);
    ASSERT_EQ(control_->calls.size(), 1u);
    EXPECT_EQ(control_->calls[0].packet_type, 3);
  }
}

// Compared with the accepted sale, whose enquiry ends "D,826,1825,A,,0" and whose prompt starts
// "A,", a pre-authorisation refund puts "F" in both places.
TEST_F(DccTest, PreAuthorisationRefundIsEnquiredAndPromptedAsARefund) {
  record_.lTransactionType = QVTRANSINFO_TT_PREAUTHREFUND;
  Script("A");
  EXPECT_EQ(Auth(), 1);
  ASSERT_EQ(control_->calls.size(), 3u);
  EXPECT_NE(control_->calls[0].payload.find(",1825,F,"), std::string::npos);
  EXPECT_EQ(control_->calls[1].payload.substr(0, 2), "F,");
}

// Save and cancel, by card class and answer type.
TEST_F(TransactionTest, SaveAndCancelAnswers) {
  struct Case {
    const char* why;
    bool cancel;
    int32_t card_class;
    int32_t answer_type;
    int32_t header_type, exchange_type, timeout;
    int32_t result;
  } cases[] = {
      {"save", false, 0, 10, 10, 10, 14, 0},
      {"save answered as a cancel", false, 0, 22, 10, 10, 14, 1},
      {"cancel", true, 0, 22, 22, 22, 15, 0},
      {"cancel answered as a save", true, 0, 10, 22, 22, 15, 1},
      {"fuel save", false, 1, 45, 45, 45, 26, 0},
      {"fuel cancel answered as a fuel save", true, 1, 45, 46, 22, 15, 0},
      {"fuel cancel answered as itself", true, 1, 46, 46, 22, 15, 0},
      {"fuel cancel answered as a cancel", true, 1, 22, 46, 22, 15, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    record_.lCardClass = static_cast<QVTRANSINFO_CARDCLASS>(c.card_class);
    // The reference and message are cleared so that a success proves the answer was parsed. A save
    // takes 4321 from "4321,,", and a cancel takes the third field, "Cancelled".
    record_.lTransRefNo = 0;
    record_.strMessage.clear();
    RetryAnswer(c.answer_type, c.cancel ? "Y,0800 123,Cancelled" : "4321,,");
    QVClientTransaction tx;
    EXPECT_EQ(c.cancel ? tx.CancelTransaction(record_) : tx.SaveTransaction(record_), c.result);
    const auto& call = control_->calls.back();
    EXPECT_TRUE(call.retrying);
    EXPECT_EQ(call.header.packet_type, c.header_type);
    EXPECT_EQ(call.packet_type, c.exchange_type);
    EXPECT_EQ(call.timeout_type, c.timeout);
    if (c.result == 0) {
      EXPECT_EQ(c.cancel ? record_.strMessage : std::to_string(record_.lTransRefNo),
                c.cancel ? "Cancelled" : "4321");
    } else {
      EXPECT_EQ(tx.lErrorCode(), 30002);
      EXPECT_EQ(ErrorLines().back(), ErrorLine(30002, "Got unexpected packet from Quorvane"));
    }
  }
}

// A fuel request fails with 30095 whether the client was already offline or goes offline during
// the retry (RetryOffline). A keyed token fails with 30258 in any letter case.
TEST_F(TransactionTest, SaveAndCancelOffline) {
  struct Case {
    const char* why;
    bool cancel, offline_before;
    int32_t card_class;
    std::string pan;
    QVTRANSINFO_DATAENTRY entry;
    int32_t code;
    std::string text;
  } cases[] = {
      {"fuel save offline", false, true, 1, "4929", QVTRANSINFO_DE_DIPPED, 30095,
       "Offline mode not supported for this request type"},
      {"fuel cancel gone offline", true, false, 1, "4929", QVTRANSINFO_DE_DIPPED, 30095,
       "Offline mode not supported for this request type"},
      {"keyed token save offline", false, true, 0, "Tok:12", QVTRANSINFO_DE_KEYED, 30258,
       "Token transaction not allowed in offline mode"},
      {"keyed token cancel offline", true, true, 0, "TOK:12", QVTRANSINFO_DE_KEYED, 30258,
       "Token transaction not allowed in offline mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    control_->offline = c.offline_before;
    if (!c.offline_before) RetryOffline();
    record_.lCardClass = static_cast<QVTRANSINFO_CARDCLASS>(c.card_class);
    record_.strPAN = c.pan;
    record_.lDataEntry = c.entry;
    QVClientTransaction tx;
    EXPECT_EQ(c.cancel ? tx.CancelTransaction(record_) : tx.SaveTransaction(record_), 1);
    EXPECT_EQ(tx.lErrorCode(), c.code);
    EXPECT_EQ(tx.strErrorMessage(), c.text);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
  }
}

// In the shown rows bypass 0 sends "A" and both 1 and 7 send "D". The response code in the answer
// decides the line; a NONE code gives the "'NONE' STATE" line.
TEST_F(TransactionTest, PinBypassAnswer) {
  struct Case {
    int32_t bypass;
    const char* letter;
    QVTRANSINFO_RESPONSECODE response;
    std::string line;
  } cases[] = {
      {0, "A", QVTRANSINFO_RC_AUTHORISED, kAuthorisedLine},
      {1, "D", QVTRANSINFO_RC_DECLINED, "TRANSACTION WAS DECLINED. TransactionReference=4321"},
      {7, "D", QVTRANSINFO_RC_NONE, "TRANSACTION IS IN A 'NONE' STATE. TransactionReference=4321"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bypass);
    RetryAnswer(3, AuthAnswer(c.response));
    QVClientTransaction tx;
    EXPECT_EQ(tx.PinEntryBypass(static_cast<QVTRANS_PINBYPASS>(c.bypass), record_), 0);
    EXPECT_EQ(record_.lResponseCode, c.response);
    EXPECT_EQ(LastInfoLine(), c.line);
    const auto& call = control_->calls.back();
    EXPECT_EQ(call.payload, c.letter);
    EXPECT_EQ(call.header.packet_type, 39);
    // The answer goes out with header type 39 and direction 1, is made with timeout 13, and is not
    // allowed to resend.
    EXPECT_EQ(call.header.direction, 1) << "an answer to the switch's question";
    EXPECT_EQ(call.timeout_type, 13);
    EXPECT_FALSE(call.may_resend);
  }
  EXPECT_TRUE(ErrorLines().empty());

  // An answer of type 39 instead of an authorisation answer makes the bypass fail with 30002, an
  // error line and kFailedLine.
  RetryAnswer(39, "");
  EXPECT_EQ(tx_.PinEntryBypass(QVTRANS_PB_ALLOWPINBYPASS, record_), 1);
  EXPECT_EQ(ErrorLines().back(), ErrorLine(30002, "Got unexpected packet from Quorvane"));
  EXPECT_EQ(LastInfoLine(), kFailedLine);
}

}  // namespace
}  // namespace qvclient::testing
