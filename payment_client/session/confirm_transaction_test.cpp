// Confirmations over the scripted controller: the pending record that an
// answered authorisation leaves in the local confirmation file, the internal
// confirmation's choice between sending now, keeping for later and the
// offline processing, the public confirmation with its PIN-pad notice and
// fallback counter, and the notify-confirm request alone. The confirmation
// file is read back through TQVConfirmFile.
#include <optional>
#include <string>
#include <vector>

#include "payment_client/link/ip_controller.h"
#include "payment_client/offline/confirm_file.h"
#include "payment_client/offline/internal_confirm.h"
#include "payment_client/offline/notify_confirm.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/operations/request_frame_testing.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/payload_testing.h"
#include "payment_client/session/qvclient_confirm_transaction.h"
#include "payment_client/session/qvclient_transaction.h"
#include "platform/format.h"

namespace qvclient::testing {
namespace {

// Reference shared by the answers, the records and the confirmations. The log prints it inside
// "[C7,0,4321]".
constexpr int32_t kRef = 4321;

// Builds the payload of an answered authorisation for kRef, with the case's response code and auth
// code "AUTH01". The tests hand it to AuthTransaction as an answer of packet type 3.
std::string AuthAnswer(QVTRANSINFO_RESPONSECODE response) {
  QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_DIPPED);
  t.lResponseCode = response;
  t.lTransRefNo = kRef;
  t.strAuthCode = "AUTH01";
  std::string payload;
  TQVPayLoadPacket packet;
  EXPECT_EQ(packet.BuildPacket(5, t, payload), 0) << packet.strErrorMessage();
  return payload;
}

// One record of the confirmation file as TQVConfirmFile reads it back.
struct Stored {
  int32_t index = -1;
  std::string type;
  std::string auth_code;
  bool operator==(const Stored&) const = default;
};

// Confirmations over RequestFrameTest's scripted controller, logged in by default. The confirm and
// offline files each get a temporary folder, and record_ is the dipped sale each confirmation
// carries.
class ConfirmTest : public RequestFrameTest {
 protected:
  ConfirmTest() {
    LogIn();
    parms_->bLocalConfirmEnabled = true;
    parms_->strConfirmFileLocation = confirm_.path();
    parms_->strOfflineTransFileLocation = offline_.path();
    record_ = SaleRecord(QVTRANSINFO_DE_DIPPED);
  }

  // Looks a record up by merchant M100, client and reference in the given folder, or in the test's
  // folder when none is given. Only a GetRecord result of 2 counts as found; any other result
  // gives nullopt.
  std::optional<Stored> Find(int32_t ref, const std::string& client = "C7",
                             const std::string& folder = {}) {
    TQVConfirmFile file;
    EXPECT_EQ(file.InitTransactionFile(folder.empty() ? confirm_.path() : folder, "", false), 0)
        << file.strErrorMessage();
    int32_t index = -1;
    std::string request;
    if (file.GetRecord(index, "M100", client, ref, request) != 2) return std::nullopt;
    QVClientTransInfo t;
    TQvConfirmPacket packet;
    packet.oTxInfo = &t;
    EXPECT_EQ(packet.BreakOutRequestPacket(request), 0) << request;
    return Stored{index, TQvConfirmPacket::ConfirmTypeLetter(packet.lConfirmType),
                  packet.strAuthCode};
  }
  // The records of the file, by its header.
  int Records() const {
    // Reads the count from the file's header: text starting "H,1" gives 1, because stoi stops at
    // the first non-digit. Text not starting with "H," gives -1.
    const std::string text =
        testsupport::ReadText(confirm_ / std::string(TQVConfirmFile::kFileName));
    return text.rfind("H,", 0) == 0 ? std::stoi(text.substr(2)) : -1;
  }
  // A record as the authorisation leaves it, or as a till's confirmation
  // rewrites it.
  void WriteRecord(int32_t index, int32_t ref, int32_t type = TQvConfirmPacket::kPendingConfirmType,
                   const std::string& client = "C7") {
    QVClientTransInfo t = record_;
    TQvConfirmPacket packet;
    packet.lConfirmType = type;
    packet.strClientID = client;
    packet.lTransRefNo = ref;
    packet.oTxInfo = &t;
    std::string request;
    ASSERT_EQ(packet.BuildRequestPacket(request, true, false), 0);
    TQVConfirmFile file;
    ASSERT_EQ(file.InitTransactionFile(confirm_.path(), "", false), 0);
    ASSERT_EQ(file.AddTransaction(index, "M100", client, request), 0) << file.strErrorMessage();
  }
  // Internal confirmation of kRef for till C7 with record_. stored marks a confirmation taken from
  // a store (see StoredConfirmation).
  int32_t Confirm(int32_t type = QVCONFIRMTRANS_CT_AUTHORISE, const std::string& code = "",
                  bool stored = false) {
    return confirm_tx_.ConfirmTransaction("C7", kRef, type, code, false, record_, stored, "", "",
                                          false);
  }
  std::vector<std::string> InfoLines() const { return LogLines(kInfoTag); }
  // Matches a substring of any log line, not a whole line.
  bool Logged(const std::string& line) const {
    for (const std::string& l : LogLines())
      if (l.find(line) != std::string::npos) return true;
    return false;
  }

  testsupport::TempFolder confirm_;
  testsupport::TempFolder offline_;
  QVClientTransInfo record_;
  TQVInternalConfirmTransaction confirm_tx_;
};

// The pending record of an answered authorisation, by the settings and the
// answer.
TEST_F(ConfirmTest, PendingRecordOfAnAuthorisation) {
  // referrals and declines set bSaveConfirmsForReferrals and bSaveConfirmsForDeclines. A client
  // ending in "-TM" keeps no record even with both on, while "A-TMX" keeps one. Each expected
  // record is "H" with no auth code, filed under link_index.
  struct Case {
    const char* why;
    std::string client;
    QVTRANSINFO_RESPONSECODE response;
    bool referrals, declines;
    int32_t link_index;
    std::optional<Stored> stored;
  } cases[] = {
      {"authorised on the first address", "C7", QVTRANSINFO_RC_AUTHORISED, false, false, 1,
       Stored{1, "H", ""}},
      {"on the second address", "C7", QVTRANSINFO_RC_AUTHORISED, false, false, 2,
       Stored{2, "H", ""}},
      {"a till that keeps none", "ABC-TM", QVTRANSINFO_RC_AUTHORISED, true, true, 1, std::nullopt},
      {"-TM not at the end", "A-TMX", QVTRANSINFO_RC_AUTHORISED, false, false, 1,
       Stored{1, "H", ""}},
      {"referral not kept", "C7", QVTRANSINFO_RC_REFERRED, false, true, 1, std::nullopt},
      {"referral kept", "C7", QVTRANSINFO_RC_REFERRED, true, false, 1, Stored{1, "H", ""}},
      {"decline not kept", "C7", QVTRANSINFO_RC_DECLINED, true, false, 1, std::nullopt},
      {"decline kept", "C7", QVTRANSINFO_RC_DECLINED, false, true, 1, Stored{1, "H", ""}},
  };
  // Each case gets a fresh folder, so a record left by an earlier case cannot satisfy or spoil a
  // later Find.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testsupport::TempFolder folder;
    parms_->strConfirmFileLocation = folder.path();
    parms_->bSaveConfirmsForReferrals = c.referrals;
    parms_->bSaveConfirmsForDeclines = c.declines;
    // The controller's switch index becomes the index the pending record is filed under.
    control_->quorvane_index = c.link_index;
    LogIn("M100", c.client);
    Answer(3, AuthAnswer(c.response));
    QVClientTransInfo sale = record_;
    QVClientTransaction tx;
    ASSERT_EQ(tx.AuthTransaction(sale), 0) << tx.strErrorMessage();
    EXPECT_EQ(Find(kRef, c.client, folder.path()), c.stored);
    // Writing the record left no error on the transaction.
    EXPECT_EQ(tx.lErrorCode(), 0);
  }
}

// A backup folder gets its copy; a missing folder fails the record, never
// the authorisation; the PIN-bypass question leaves no record.
TEST_F(ConfirmTest, PendingRecordFilesAndOtherAnswers) {
  testsupport::TempFolder backup;
  // With a backup folder set, the same pending record is written to both folders.
  parms_->strBackupConfirmFileLocation = backup.path();
  Answer(3, AuthAnswer(QVTRANSINFO_RC_AUTHORISED));
  QVClientTransInfo sale = record_;
  QVClientTransaction tx;
  ASSERT_EQ(tx.AuthTransaction(sale), 0) << tx.strErrorMessage();
  EXPECT_EQ(Find(kRef), (Stored{1, "H", ""}));
  EXPECT_EQ(Find(kRef, "C7", backup.path()), (Stored{1, "H", ""}));

  parms_->strBackupConfirmFileLocation.clear();
  // When the folder does not exist, AuthTransaction still returns 0 and the sale keeps its
  // authorised response. Only lErrorCode and the error log carry kMissingLocationError.
  parms_->strConfirmFileLocation = confirm_ / "missing";
  Answer(3, AuthAnswer(QVTRANSINFO_RC_AUTHORISED));
  QVClientTransaction missing;
  EXPECT_EQ(missing.AuthTransaction(sale), 0);
  EXPECT_EQ(missing.lErrorCode(), TQVConfirmFile::kMissingLocationError);
  EXPECT_EQ(ErrorLines().back(), ErrorLine(TQVConfirmFile::kMissingLocationError,
                                           std::string(TQVConfirmFile::kMissingLocationText)));
  EXPECT_EQ(sale.lResponseCode, QVTRANSINFO_RC_AUTHORISED);

  parms_->strConfirmFileLocation = confirm_.path();
  // Answer type 39 makes AuthTransaction return kPinBypassQuestion. The new reference 99 would
  // show up as a second record, but Records stays at 1.
  Answer(39, "");
  sale.lTransRefNo = 99;
  EXPECT_EQ(QVClientTransaction().AuthTransaction(sale), QVClientTransaction::kPinBypassQuestion);
  EXPECT_EQ(Records(), 1) << "only the first sale's";
}

// An approval that the receipt information recovers is pending like any
// other; a forced decline is not.
TEST_F(ConfirmTest, PendingRecordAfterTheReceiptInformation) {
  // First comes an error packet with code 12150. The retry's answer of type 40 carries the outcome
  // letter in field 33: "A" leaves a pending record and "D" leaves none.
  parms_->strReceiptInfoErrorCodes = "121";
  for (const char* letter : {"A", "D"}) {
    SCOPED_TRACE(letter);
    testsupport::TempFolder folder;
    parms_->strConfirmFileLocation = folder.path();
    Answer(7, "Timed out", 12150);
    RetryAnswer(40, NumberedPayload(77, {{0, "20150305"}, {30, "654321"}, {33, letter}}));
    QVClientTransInfo sale = record_;
    sale.lTransRefNo = kRef;
    EXPECT_EQ(QVClientTransaction().AuthTransaction(sale), 0);
    const bool authorised = std::string(letter) == "A";
    EXPECT_EQ(Find(sale.lTransRefNo, "C7", folder.path()).has_value(), authorised);
    // Drops the retry answer so the next case queues its own.
    control_->retrying.clear();
  }
}

// The pending record's switch index decides whether the till's
// confirmation goes now; either way the record carries the till's type.
TEST_F(ConfirmTest, ConfirmationFollowsItsRecordsAddress) {
  // The record is filed under index 2 while the controller is on index 1. So nothing is sent and
  // the result is local, but the record is rewritten in place with type "A" and auth code AC1,
  // keeping index 2.
  WriteRecord(2, kRef);
  EXPECT_EQ(Confirm(QVCONFIRMTRANS_CT_AUTHORISE, "AC1"), 0) << confirm_tx_.strErrorMessage();
  EXPECT_TRUE(control_->calls.empty()) << "nothing sent to address 1";
  EXPECT_EQ(confirm_tx_.lOnlineIndicator(), QVCONFIRMTRANS_OI_LOCAL);
  EXPECT_EQ(Find(kRef), (Stored{2, "A", "AC1"}));
  EXPECT_TRUE(
      Logged("Confirm request [C7,0,4321] is not associated with current "
             "QuorvaneIndex(1). Confirm request will be processed at a later time."));

  // With the controller on index 2 the confirmation goes out at once, and answer types 50 and 53
  // both succeed. "O,0800 1,THANK YOU" gives the phone "0800 1" and the message "THANK YOU". The
  // record is removed and the header count drops to 0.
  for (int32_t answer : {50, 53}) {
    SCOPED_TRACE(answer);
    control_->calls.clear();
    control_->quorvane_index = 2;
    WriteRecord(2, kRef);
    Answer(answer, "O,0800 1,THANK YOU");
    TQVInternalConfirmTransaction confirm;
    ASSERT_EQ(
        confirm.ConfirmTransaction("C7", kRef, 0, "AC1", false, record_, false, "", "", false), 0)
        << confirm.strErrorMessage();
    ASSERT_EQ(control_->calls.size(), 1u);
    EXPECT_EQ(control_->calls[0].packet_type, 50);
    EXPECT_EQ(control_->calls[0].timeout_type, 30);
    EXPECT_EQ(control_->calls[0].header.packet_type, 50);
    EXPECT_FALSE(control_->calls[0].tallomax);
    EXPECT_EQ(confirm.lOnlineIndicator(), QVCONFIRMTRANS_OI_ONLINE);
    EXPECT_EQ(confirm.strReferralPhoneNumber(), "0800 1");
    EXPECT_EQ(confirm.strMessage(), "THANK YOU");
    EXPECT_EQ(Find(kRef), std::nullopt);
    EXPECT_EQ(Records(), 0);
  }
}

// What a confirmation that cannot be sent returns, and what stays.
TEST_F(ConfirmTest, ConfirmationThatCannotBeSent) {
  // None of these cases has a record to find. local sets bLocalConfirmEnabled, and folder names a
  // subfolder that is never created. result and code are the call's return and error code, and
  // stored is what the file holds afterwards.
  struct Case {
    const char* why;
    bool local;
    std::string client;
    std::string folder;  // empty: the test's
    int32_t result, code;
    std::optional<Stored> stored;
  } cases[] = {
      {"kept for the replay", true, "C7", "", 0, 0, Stored{1, "A", ""}},
      {"without local confirmation", false, "C7", "", 1, 30001, std::nullopt},
      {"a till that keeps none", true, "T1-TM", "", 1, 30001, std::nullopt},
      {"held back but not written", true, "C7", "missing", 1, TQVConfirmFile::kMissingLocationError,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testsupport::TempFolder folder;
    parms_->strConfirmFileLocation = c.folder.empty() ? folder.path() : folder / c.folder;
    parms_->bLocalConfirmEnabled = c.local;
    LogIn("M100", c.client);
    // The link is reported down in the first three cases. In the missing-folder case it is up and
    // the failure comes from the file instead; nothing is sent in either case.
    control_->still_connected = c.folder.empty() ? false : true;
    // Without a file the lookup fails and holds the confirmation back.
    TQVInternalConfirmTransaction confirm;
    EXPECT_EQ(confirm.ConfirmTransaction("C7", kRef, 0, "", false, record_, false, "", "", false),
              c.result);
    if (c.result != 0) {
      EXPECT_EQ(confirm.lErrorCode(), c.code);
    }
    EXPECT_EQ(confirm.lOnlineIndicator(), QVCONFIRMTRANS_OI_LOCAL);
    // The missing-folder case has no file to read back.
    if (c.folder.empty()) {
      EXPECT_EQ(Find(kRef, "C7", folder.path()), c.stored);
    }
    EXPECT_TRUE(control_->calls.empty());
  }
}

// A till whose id ends in "-TM" sends directly and keeps nothing; a
// confirmation without a record is recorded, sent and removed.
TEST_F(ConfirmTest, DirectConfirmations) {
  // An unrelated record (index 3, reference 7777) that must survive both confirmations. The "-TM"
  // till sends directly: one call, and the count stays at 1.
  WriteRecord(3, 7777, QVCONFIRMTRANS_CT_DECLINE);
  LogIn("M100", "T1-TM");
  Answer(50, "O,,");
  EXPECT_EQ(Confirm(), 0) << confirm_tx_.strErrorMessage();
  EXPECT_EQ(control_->calls.size(), 1u);
  EXPECT_EQ(Records(), 1) << "only the unrelated record";

  // Back to C7, with no record for kRef. The confirmation is added, sent and removed, so the count
  // ends at 1 again.
  LogIn();
  control_->calls.clear();
  Answer(50, "O,,");
  EXPECT_EQ(Confirm(), 0) << confirm_tx_.strErrorMessage();
  EXPECT_EQ(control_->calls.size(), 1u);
  EXPECT_TRUE(
      Logged("Confirm request [C7,0,4321] not found in local confirm file - confirm "
             "request will be pushed to current QuorvaneIndex(1)"));
  EXPECT_EQ(Find(kRef), std::nullopt);
  EXPECT_EQ(Records(), 1);
}

// A confirmation taken from a store: no login needed, packet 53, either
// answer taken, the header's ids when given, and no bookkeeping.
TEST_F(ConfirmTest, StoredConfirmation) {
  // Even without a login the stored confirmations succeed. The call is made as type 50, but its
  // header says 53 and carries the given M9/C9 ids.
  control_->logged_in = false;
  WriteRecord(1, kRef, QVCONFIRMTRANS_CT_AUTHORISE);
  for (int32_t answer : {50, 53}) {
    SCOPED_TRACE(answer);
    control_->calls.clear();
    Answer(answer, "O,,");
    TQVInternalConfirmTransaction confirm;
    ASSERT_EQ(confirm.ConfirmTransaction("C7", kRef, 0, "", true, record_, true, "M9", "C9", false),
              0)
        << confirm.strErrorMessage();
    ASSERT_EQ(control_->calls.size(), 1u);
    EXPECT_EQ(control_->calls[0].packet_type, 50);
    EXPECT_EQ(control_->calls[0].header.packet_type, 53);
    EXPECT_EQ(control_->calls[0].header.merchant_id, "M9");
    EXPECT_EQ(control_->calls[0].header.client_id, "C9");
  }
  // A stored confirmation leaves its record untouched.
  EXPECT_EQ(Find(kRef), (Stored{1, "A", ""})) << "the replay removes it";

  // An error packet's code and text become the call's error.
  Answer(7, "REFUSED", 4100);
  TQVInternalConfirmTransaction refused;
  EXPECT_EQ(refused.ConfirmTransaction("C7", kRef, 0, "", false, record_, true, "", "", false), 1);
  EXPECT_EQ(refused.lErrorCode(), 4100);
  EXPECT_EQ(refused.strErrorMessage(), "REFUSED");

  // Without the stored flag the login check applies, giving 30006.
  TQVInternalConfirmTransaction not_logged_in;
  EXPECT_EQ(
      not_logged_in.ConfirmTransaction("C7", kRef, 0, "", false, record_, false, "", "", false), 1);
  EXPECT_EQ(not_logged_in.lErrorCode(), 30006);
  EXPECT_EQ(not_logged_in.strErrorMessage(), "Client not currently logged into Quorvane");
}

// The switch's other answers to a confirmation.
TEST_F(ConfirmTest, SwitchAnswers) {
  // Local confirmation is off, so each failure is returned rather than kept. Each one is also
  // logged as an error line with its code and text.
  parms_->bLocalConfirmEnabled = false;
  struct Case {
    int32_t type;
    std::string payload;
    int32_t code;
    std::string text;
  } cases[] = {
      {18, "", 30001, "Connection to Quorvane closed"},
      {9, "", 30002, "Got unexpected packet from Quorvane"},
      {50, "O,", TQvConfirmPacket::kResponseShortError,
       std::string(TQvConfirmPacket::kResponseShortText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Answer(c.type, c.payload);
    TQVInternalConfirmTransaction confirm;
    EXPECT_EQ(confirm.ConfirmTransaction("C7", kRef, 1, "", false, record_, false, "", "", false),
              1);
    EXPECT_EQ(confirm.lErrorCode(), c.code);
    EXPECT_EQ(confirm.strErrorMessage(), c.text);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
  }
  // With no client started the confirmation fails with 30003.
  NotStarted();
  TQVInternalConfirmTransaction no_client;
  EXPECT_EQ(no_client.ConfirmTransaction("C7", kRef, 1, "", false, record_, false, "", "", false),
            1);
  EXPECT_EQ(no_client.lErrorCode(), 30003);
}

// Offline, the confirmation goes to the offline processing: its request
// line by type, and its failure kept for the replay only with local
// confirmation.
TEST_F(ConfirmTest, OfflineConfirmation) {
  // Offline with no offline store, the processing fails with kFileNotFound. The INFO line names
  // the request: type 0 with an auth code is a voice authorisation, type 0 without one is
  // authorise, 1 is decline and 2 is cancel.
  control_->offline = true;
  struct Case {
    int32_t type;
    const char* code;
    const char* line;
  } cases[] = {
      {0, "123456", "[OFFLINE CONFIRM VOICE AUTH REQ : "},
      {0, "", "[OFFLINE CONFIRM AUTHORISE REQ : "},
      {1, "", "[OFFLINE CONFIRM DECLINE REQ : "},
      {2, "", "[OFFLINE CONFIRM CANCEL REQ : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    parms_->bLocalConfirmEnabled = false;
    TQVInternalConfirmTransaction confirm;
    EXPECT_EQ(confirm.ConfirmTransaction("C7", kRef, c.type, c.code, false, record_, false, "", "",
                                         false),
              1);
    EXPECT_EQ(confirm.lErrorCode(), TQVOfflineTransaction::kFileNotFound);
    EXPECT_EQ(InfoLines().back().rfind(c.line, 0), 0u) << InfoLines().back();
  }
  // With local confirmation on, the same failure is kept instead: the result is 0, and the record
  // is filed under index 0 with the auth code.
  parms_->bLocalConfirmEnabled = true;
  EXPECT_EQ(Confirm(0, "123456"), 0);
  EXPECT_EQ(Find(kRef), (Stored{0, "A", "123456"})) << "kept under the offline index";
  EXPECT_TRUE(control_->calls.empty());
}

// Offline with the notice on, the PIN pad hears the outcome first, in the
// form its protocol version knows; its answer changes nothing.
TEST_F(ConfirmTest, PinPadNotice) {
  // Each notice payload depends on the protocol version. Version 44 sends only "A,". Version 45
  // adds a text, "AUTH CODE:" plus the code or "AUTHORISED", except that a cancel gets none.
  // Version 46 gives "D,X1,DECLINED" for a decline.
  control_->offline = true;
  parms_->bNotifyConfirm = true;
  parms_->bLocalConfirmEnabled = false;
  struct Case {
    QVCONFIRMTRANS_CONFIRMTYPE type;
    const char* code;
    PROTOCOL_VERSION version;
    std::string payload;
  } cases[] = {
      {QVCONFIRMTRANS_CT_AUTHORISE, "123456", PROTOCOLVER_45, "A,123456,AUTH CODE:123456"},
      {QVCONFIRMTRANS_CT_AUTHORISE, "", PROTOCOLVER_45, "A,,AUTHORISED"},
      {QVCONFIRMTRANS_CT_DECLINE, "X1", PROTOCOLVER_46, "D,X1,DECLINED"},
      {QVCONFRIMTRANS_CT_CANCEL, "X1", PROTOCOLVER_45, "C,X1,"},
      {QVCONFIRMTRANS_CT_AUTHORISE, "", PROTOCOLVER_44, "A,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    parms_->lTallomaxProtocolVersion = c.version;
    control_->calls.clear();
    // Any payload of type 66 answers the notice. The confirmation itself then fails in the offline
    // processing, which is why the result is 1.
    Answer(66, "anything");
    QVClientConfirmTransaction confirm;
    EXPECT_EQ(confirm.ConfirmTransaction("C7", kRef, c.type, c.code, false, record_), 1)
        << "no offline store";
    ASSERT_EQ(control_->calls.size(), 1u);
    EXPECT_EQ(control_->calls[0].packet_type, 66);
    EXPECT_EQ(control_->calls[0].timeout_type, 21);
    EXPECT_TRUE(control_->calls[0].tallomax);
    EXPECT_EQ(control_->calls[0].payload, c.payload);
    EXPECT_EQ(confirm.lErrorCode(), TQVOfflineTransaction::kFileNotFound);
  }
  // A refused notice does not change the result: the error is still the offline processing's.
  Answer(7, "NO", 1234);
  QVClientConfirmTransaction refused;
  EXPECT_EQ(refused.ConfirmTransaction("C7", kRef, QVCONFIRMTRANS_CT_AUTHORISE, "", false, record_),
            1);
  EXPECT_EQ(refused.lErrorCode(), TQVOfflineTransaction::kFileNotFound) << "the notice's is not";

  // With the notice off, nothing at all is sent to the controller.
  parms_->bNotifyConfirm = false;
  control_->calls.clear();
  QVClientConfirmTransaction quiet;
  quiet.ConfirmTransaction("C7", kRef, QVCONFIRMTRANS_CT_AUTHORISE, "", false, record_);
  EXPECT_TRUE(control_->calls.empty());
}

// The public confirmation's lines and answer properties: a failure keeps
// the previous answer.
TEST_F(ConfirmTest, PublicConfirmation) {
  parms_->bLocalConfirmEnabled = false;
  QVClientConfirmTransaction confirm;
  Answer(50, "O,0800 1,THANK YOU");
  ASSERT_EQ(
      confirm.ConfirmTransaction("C7", kRef, QVCONFIRMTRANS_CT_DECLINE, "AC1", false, record_), 0)
      << confirm.strErrorMessage();
  EXPECT_EQ(InfoLines().front(),
            "ABOUT TO CONFIRM TRANSACTION: ConfirmType=Confirm as declined , ClientId=C7, "
            "TransactionReference=4321, AuthCode=AC1");
  EXPECT_EQ(InfoLines().back(), "TRANSACTION CONFIRMATION SUCCEEDED. TransactionReference=4321");

  // Cast type 7 is logged as "Confirm as cancelled". The failed call keeps the online indicator,
  // phone and message of the earlier success.
  AnswerFailure(30020, "Timed out");
  EXPECT_EQ(confirm.ConfirmTransaction("C7", kRef, static_cast<QVCONFIRMTRANS_CONFIRMTYPE>(7), "",
                                       false, record_),
            1);
  EXPECT_EQ(confirm.lErrorCode(), 30020);
  EXPECT_EQ(confirm.strErrorMessage(), "Timed out");
  EXPECT_EQ(confirm.lOnlineIndicator(), QVCONFIRMTRANS_OI_ONLINE);
  EXPECT_EQ(confirm.strReferralPhoneNumber(), "0800 1");
  EXPECT_EQ(confirm.strMessage(), "THANK YOU");
  EXPECT_TRUE(Logged("ConfirmType=Confirm as cancelled , ClientId=C7"));
  EXPECT_EQ(InfoLines().back(), "TRANSACTION CONFIRMATION FAILED. TransactionReeference=4321");

  // A failure of its own steps is the call's result.
  QVClient::State().oParms.reset();
  // Once the parms are gone the call fails in its own steps, with 30000 and a message beginning
  // with the method's name.
  EXPECT_EQ(confirm.ConfirmTransaction("C7", kRef, QVCONFIRMTRANS_CT_AUTHORISE, "", false, record_),
            1);
  EXPECT_EQ(confirm.lErrorCode(), 30000);
  EXPECT_EQ(confirm.strErrorMessage().rfind(
                "QVClientConfirmTransaction.ConfirmTransaction() Failed - ", 0),
            0u);
}

// A fuel card is confirmed with the fuel flag unless the settings confirm
// it like a credit card; leaving the class out means credit or debit.
TEST_F(ConfirmTest, FuelFlag) {
  parms_->bLocalConfirmEnabled = false;
  // Returns the payload of the one call made, or an empty string if none was made.
  const auto sent = [&](bool auth_packet, std::optional<QVCONFIRMTRANS_CARDCLASS> card_class) {
    parms_->bUseAuthPacketForFuel = auth_packet;
    control_->calls.clear();
    Answer(50, "O,,");
    QVClientConfirmTransaction confirm;
    QVClientTransInfo t = record_;
    if (card_class)
      confirm.ConfirmTransaction("C7", kRef, QVCONFIRMTRANS_CT_AUTHORISE, "", true, t, *card_class);
    else
      confirm.ConfirmTransaction("C7", kRef, QVCONFIRMTRANS_CT_AUTHORISE, "", true, t);
    EXPECT_EQ(control_->calls.size(), 1u);
    return control_->calls.empty() ? std::string() : control_->calls[0].payload;
  };
  const std::string credit = sent(false, QVCONFIRMTRANS_CC_CREDITDEBIT);
  EXPECT_NE(sent(false, QVCONFIRMTRANS_CC_FUELTRANSACTION), credit);
  EXPECT_EQ(sent(true, QVCONFIRMTRANS_CC_FUELTRANSACTION), credit);
  EXPECT_EQ(sent(false, std::nullopt), credit);
}

// The fallback counter counts every confirmation made online over TCP/IP,
// failed or not, and none over a serial link or offline.
TEST_F(ConfirmTest, FallbackCounter) {
  parms_->bLocalConfirmEnabled = false;
  // Fallback is enabled with MaxTransactions 10. CurrentTransactionCount is read back from this
  // config file.
  testsupport::WriteText(config_folder_ / kConfigFile,
                         "[IP FALLBACK]\r\nEnabled=TRUE\r\nMaxTransactions=10\r\n");
  auto& fallback = QVClient::State().oIPController;
  fallback = std::make_unique<TQvClientIPController>();
  fallback->InitialiseController("10.0.0.1", "10.0.0.2", "10.0.0.3", 1, 2, 3, config_folder_.path(),
                                 kConfigFile, 0, false);
  // The current address is the second of the three.
  fallback->SetConnectionDetails("10.0.0.2");
  struct Case {
    const char* why;
    int32_t mode;
    bool offline;
    int count;
  } cases[] = {
      {"failed online over TCP/IP", QVPARMS_OM_TCPIPCOMMS, false, 1},
      {"serial link", QVPARMS_OM_SERIALCOMMS, false, 1},
      {"offline", QVPARMS_OM_TCPIPCOMMS, true, 1},
      {"online again", QVPARMS_OM_TCPIPCOMMS, false, 2},
  };
  // The first TCP/IP confirmation makes the count 1 even though it failed. The serial and offline
  // cases leave it at 1, and the next TCP/IP one makes it 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    parms_->lOperatingMode = static_cast<QVPARMS_OPERATINGMODE>(c.mode);
    control_->offline = c.offline;
    AnswerFailure(30020, "Timed out");
    QVClientConfirmTransaction().ConfirmTransaction("C7", kRef, QVCONFIRMTRANS_CT_AUTHORISE, "",
                                                    false, record_);
    // Drops any answer a case left unused, so the next case starts with only its own.
    control_->answers.clear();
    EXPECT_NE(testsupport::ReadText(config_folder_ / kConfigFile)
                  .find("CurrentTransactionCount=" + std::to_string(c.count)),
              std::string::npos);
  }
  // Clears the process-wide fallback controller so that later tests do not inherit it.
  fallback.reset();
}

// The notice alone: its checks and the PIN pad's answers.
TEST_F(ConfirmTest, NotifyAlone) {
  struct Case {
    const char* why;
    int32_t type;
    std::string payload;
    int32_t error_code;
    int32_t result, code;
  } cases[] = {
      {"any 66 answer", 66, "whatever,it,says", 0, 0, 0},
      {"error packet", 7, "PED BUSY", 4200, 1, 4200},
      {"closed", 18, "", 0, 1, 30001},
      {"another type", 9, "", 0, 1, 30002},
  };
  // On a serial link the notice goes through the switch link, not the PIN-pad link.
  parms_->lOperatingMode = QVPARMS_OM_SERIALCOMMS;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    control_->calls.clear();
    // A type-66 answer succeeds whatever it says. An error packet gives its own code (4200), a
    // closed link gives 30001 and any other type gives 30002.
    Answer(c.type, c.payload, c.error_code);
    TQvClientNotifyConfirm notify;
    EXPECT_EQ(notify.Notify(0, "", "AUTHORISED"), c.result);
    if (c.result != 0) {
      EXPECT_EQ(notify.lErrorCode(), c.code);
      EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, notify.strErrorMessage()));
    }
    ASSERT_EQ(control_->calls.size(), 1u);
    EXPECT_FALSE(control_->calls[0].tallomax) << "through the switch link on a serial link";
  }
  control_->calls.clear();
  // Without a login the notice fails with 30006 and nothing is sent.
  control_->logged_in = false;
  TQvClientNotifyConfirm not_logged_in;
  EXPECT_EQ(not_logged_in.Notify(0, "", ""), 1);
  EXPECT_EQ(not_logged_in.lErrorCode(), 30006);
  EXPECT_TRUE(control_->calls.empty());
}

}  // namespace
}  // namespace qvclient::testing
