// One run of every public request class of the payment client, end to end:
// a client started over TCP against the simulated switch, which agrees a
// session key with it so that every packet after travels wrapped at
// encryption level 2, and the simulated PIN pad on a TCP port of its own.
// A table holds one row per class and method; each row runs its happy path
// and then meets an error packet of its own from its peer. Afterwards the
// switch's script has run whole, each of its requests arrived wrapped and
// once, and the packet log, read back whole, shows the fixture's card
// numbers masked and none of its secrets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "payment_client/cards/card_config_test_file.h"
#include "payment_client/operations/client_batch.h"
#include "payment_client/operations/client_report.h"
#include "payment_client/operations/qvclient_activation.h"
#include "payment_client/operations/qvclient_archive.h"
#include "payment_client/operations/qvclient_card_token.h"
#include "payment_client/operations/qvclient_dcc_enquiry.h"
#include "payment_client/operations/qvclient_dcc_prompt.h"
#include "payment_client/operations/qvclient_evoucher.h"
#include "payment_client/operations/qvclient_fuel_card_balance.h"
#include "payment_client/operations/qvclient_giftcard_admin.h"
#include "payment_client/operations/qvclient_gratuity.h"
#include "payment_client/operations/qvclient_login.h"
#include "payment_client/operations/qvclient_password_update.h"
#include "payment_client/operations/qvclient_pin_verification.h"
#include "payment_client/operations/qvclient_pinpad_requests.h"
#include "payment_client/operations/qvclient_preauth_info.h"
#include "payment_client/operations/qvclient_receipt_info.h"
#include "payment_client/operations/qvclient_termination.h"
#include "payment_client/operations/qvclient_tfs.h"
#include "payment_client/operations/qvclient_tfs_testing.h"
#include "payment_client/operations/qvclient_topup.h"
#include "payment_client/operations/qvclient_topup_testing.h"
#include "payment_client/operations/qvclient_transaction_limits.h"
#include "payment_client/record/payload/payload_testing.h"
#include "payment_client/record/trans_info.h"
#include "payment_client/session/client_session_testing.h"
#include "payment_client/session/qvclient_card_enquiry.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

// Fixture values, long and distinctive, so that no time stamp or process id
// can match one of them in the log.
constexpr const char* kMerchant = "8830417265593";
// The client id is the one short fixture value; it is not among the secrets checked at the end, so
// a time stamp or process id matching it does no harm.
constexpr const char* kClient = "C7";
// The login password: both logins send it, and the last check of the test requires that neither it
// nor the login hashes taken from the opened "L" requests appear anywhere in the log.
constexpr const char* kPassword = "Quillon-Marram-58213-Vetch";
// The old and new passwords go to UpdatePassword, whose request payload holds the new one before
// the old, and again to StartQuorvane on the till.
constexpr const char* kOldPassword = "Bracken-Oriel-74120-Sorrel";
constexpr const char* kNewPassword = "Tamarisk-Wold-36951-Ember";
// Sent by the activation row inside its "#" request; it must be absent from the log.
constexpr const char* kActivationCode = "ZQ7V-KESTREL-4418-PLOVER";
constexpr const char* kTourist = "Mr Peregrine Alcott-Whinfell";
// The PIN check sends this digest to the PIN pad in the clear; its logged line shows "****" in its
// place, which the test counts twice, once for the happy request and once for the one that meets
// an error.
constexpr const char* kPinDigest = "C3F1A9077E42B5D86A0193FE27CB4D5A8E60F71B";
constexpr const char* kPreAuthPan = "4929504817263941";
constexpr const char* kTokenPan = "5404372819465023";
constexpr const char* kDccPan = "4485913027468352";
// The discretionary data after "=" carries the card's verification digits.
constexpr const char* kDccDiscretionary = "25121018374650291837";
// Sent as the report's filter in the "R" request, while the separate report card number below
// comes back in the report's lines, once in full and once masked.
constexpr const char* kReportFilterPan = "6331017264950387";
constexpr const char* kReportPan = "4716283950172648";
// Each remaining constant is used by one row, and each appears in the secrets list checked against
// the log.
constexpr const char* kFuelCard = "7002591836470219";
constexpr const char* kEnquiryPan = "4539618207354916";
constexpr const char* kPinPadCurrency = "826";
constexpr const char* kGiftCard = "6339870152468013579";
constexpr const char* kTopupPan = "9826417305928461";
constexpr const char* kTopupDiscretionary = "27081019384756102938";

// A swiped track: card number, "=", then discretionary data; the whole track and both of its
// halves are all checked separately against the log.
std::string DccTrack() {
  return std::string(kDccPan) + "=" + kDccDiscretionary;
}

// Built the same way as the DCC track, for the top-up enquiry and authorisation rows.
std::string TopupTrack() {
  return std::string(kTopupPan) + "=" + kTopupDiscretionary;
}

// The card number as the log shows it: its first six and last four digits.
std::string Masked(const std::string& pan) {
  // Keeps six digits in front and four behind and puts one asterisk per hidden digit, so
  // "4716283950172648" becomes "471628******2648"; the report's second line and its expected file
  // use this form.
  return pan.substr(0, 6) + std::string(pan.size() - 10, '*') + pan.substr(pan.size() - 4);
}

// What a call gave: its status and the error it left.
struct Outcome {
  // The status the call returned, as the row's expected succeeded, failed or mapped status is
  // compared against it.
  int32_t result = 0;
  // The object's lErrorCode after the call, compared with the code the peer's error packet
  // carried.
  int32_t code = 0;
  // The object's strErrorMessage after the call, compared with the row's error text.
  std::string text;
};
template <class C>
Outcome Of(const C& object, int32_t result) {
  // The request call is an argument, so it has run before this body reads the error code and
  // message left on the object.
  return {result, object.lErrorCode(), object.strErrorMessage()};
}

// Decides which script a row's exchanges are appended to and whether its requests count toward
// what the switch opened.
enum class Peer { kSwitch, kPinPad };

// One class and method: the happy exchange, the error packet of the row's
// own that the peer answers next, and where the class maps an error of the
// switch to a status of its own, that case too.
struct Row {
  // Both the scoped trace label and a part of the row's error text, which keeps every error line
  // in the log distinct.
  std::string name;
  Peer peer = Peer::kSwitch;
  // The packet type code; the switch expects it on the happy request and again on the error and
  // mapped requests, and the opened-request counts are keyed by it.
  std::string code;     // of the request
  std::string request;  // the happy request's payload holds this
  // Empty where the class needs nothing from the answer.
  std::string answer;   // the happy answer's payload
  // The call; with `happy`, it checks what the answer set.
  std::function<Outcome(bool happy)> call;
  // Rows are brace-initialised in field order, so a row that sets a later field must also spell
  // out these two defaults.
  int32_t succeeded = 0;  // the status of the happy call
  int32_t failed = 1;     // and of a failed one
  // Further steps of the happy path (a report's lines).
  std::function<void(SwitchScript&)> more = nullptr;
  // A switch error that the class maps: its code, the status it gives and
  // what else the call checks.
  long mapped_code = 0;
  int32_t mapped_result = 0;
  // A separate call because a mapped error can leave a status and object state of their own, which
  // this call checks.
  std::function<Outcome()> mapped_call = nullptr;
};

class AllClassesTest : public SessionTest {
 protected:
  // Row i's error packet carries this code plus i, the login's error one less and the logout's 900
  // more, so every error code in the run is distinct.
  static constexpr long kFirstErrorCode = 41001;

  // The base SetUp runs first, then these settings override its parameters before any peer or
  // client starts.
  void SetUp() override {
    SessionTest::SetUp();
    // Level 2 is the wrapping that the final check expects on every switch packet after the
    // session key.
    parms_.lEncryptionType = QVPARMS_EC_LEVEL2;
    // The test reads the packet log back in full, so packet logging must be on.
    parms_.bLogProcessingPackets = true;
    parms_.bFilterErrors = false;
    parms_.bInternalTallomaxComms = false;
    // A single loop over pointers to members sets every request timeout to 10, so a class that
    // receives no answer fails within the run instead of hanging.
    for (int32_t QVClientParms::*timeout :
         {&QVClientParms::lLoginTimeout,          &QVClientParms::lLogoutTimeout,
          &QVClientParms::lChangePasswordTimeout, &QVClientParms::lArchiveTimeout,
          &QVClientParms::lBatchTimeout,          &QVClientParms::lBatchEnquiryTimeout,
          &QVClientParms::lCardEnquiryTimeout,    &QVClientParms::lDccEnquiryTimeout,
          &QVClientParms::lGratuityTimeout,       &QVClientParms::lGenerateReportTimeout,
          &QVClientParms::lReportRecordTimeout,   &QVClientParms::lAuthTransactionTimeout,
          &QVClientParms::lFetchFileTimeout,      &QVClientParms::lEndSessionTimeout,
          &QVClientParms::lPreAuthInfoTimeout,    &QVClientParms::lTallomaxGeneralTimeout,
          &QVClientParms::lReceiptInfoTimeout,    &QVClientParms::lCardReaderStatusTimeout,
          &QVClientParms::lLimitsEnquiryTimeout,  &QVClientParms::lTerminateServerTimeout,
          &QVClientParms::lGiftCardAdminTimeout,  &QVClientParms::lTopupEnquiryTimeout,
          &QVClientParms::lTopupAuthTimeout,      &QVClientParms::lTfsTimeout,
          &QVClientParms::lCardTokenTimeout})
      parms_.*timeout = 10;
    // The offline card configuration and the e-voucher file.
    std::filesystem::create_directories(parms_.strOfflineConfigFileLocation);
    // The offline configuration file is named after the merchant; its single VISA acquirer line
    // supplies the merchant number 70412 and terminal T58 that the scheme lookup on the till later
    // reads.
    testsupport::WriteText(parms_.strOfflineConfigFileLocation + "/" + kMerchant + ".cfg",
                           CfgText({{"ACQUIRER", Numbered({"VISA,GBP,70412,T58,,,1"})}}));
    // The e-voucher file holds one card; the test reads it and then deletes it to see the no-file
    // error.
    testsupport::WriteText(dir_ / std::string(QVClientEVoucher::kFileName),
                           "[EVOUCHER INFO]\r\nNumPANs=1\r\n"
                           "EVoucherInfo1=9826000011112222,Vodaphone,10 GBP,A\r\n");
  }
  void TearDown() override {
    // The base teardown runs before the PIN pad is stopped.
    SessionTest::TearDown();
    pad_.Stop();
  }

  // Both peers and the client started: the key file written for the
  // switch's key, the session key agreed at the start.
  void Start(const SwitchScript& script, const SwitchScript& pad_script) {
    // The key options reuse SwitchSession's key index and expiry, so the key file written for the
    // client describes the same key the switch holds.
    sim::SwitchOptions keys;
    keys.rsa = SwitchRsaKey();
    keys.rsa_key_index = SwitchSession::kKeyIndex;
    keys.rsa_expiry = SwitchSession::kExpiry;
    std::string error;
    // Written before the client starts, as Start's own comment says the key file is for the
    // switch's key.
    ASSERT_TRUE(sim::WriteClientKeyFile(parms_.strEncryptionKeyFileLocation, keys, &error))
        << error;
    sim::PinPadOptions pad;
    // The PIN pad is simulated on a TCP port of its own, in plain transport, which is why its
    // packets show in the log unwrapped.
    pad.transport = sim::PinPadOptions::Transport::kTcpPlain;
    ASSERT_TRUE(pad_.Start(pad, pad_script, &error)) << error;
    parms_.lTallomaxOperatingMode = QVPARMS_OM_TCPIPCOMMS;
    parms_.strTallomaxIPAddress = "127.0.0.1";
    // The client reaches the PIN pad through the simulator's port, which is known only after the
    // simulator has started.
    parms_.lTallomaxPortNo = pad_.Port();
    // One attempt with a five-second timeout, so a pad that fails to answer makes the start fail
    // quickly.
    parms_.lTallomaxConnectionAttempts = 1;
    parms_.lTallomaxConnectionTimeout = 5;
    StartSwitch(script, {1});
    // Both scripts have been handed to their peers by now, and the client must come up online for
    // any row to run.
    ASSERT_EQ(session_.StartClient(parms_, false, false), QVClientSession::kOnline)
        << session_.strErrorMessage();
    // Exactly one session key agreed, of 128 bits, at the start.
    EXPECT_EQ(AcceptedKeys(), std::vector<std::string>{"128 bits"});
  }

  // The requests the switch opened, in order.
  std::vector<std::string> Opened() const {
    std::vector<std::string> opened;
    // The switch records each request it unwraps as an event starting with "opened "; the seven
    // characters of that prefix are cut off to leave the packet.
    for (const std::string& e : sw_->Events())
      if (e.rfind("opened ", 0) == 0) opened.push_back(e.substr(7));
    return opened;
  }
  // Field `index` (from 0) of the payload of each opened request of `code`.
  std::vector<std::string> OpenedFields(const std::string& code, size_t index) const {
    std::vector<std::string> values;
    // Packets that fail to parse or carry another code are skipped rather than failing the test.
    for (const std::string& packet : Opened()) {
      sim::SwitchHeader h;
      std::string payload;
      if (!sim::ParsePacket(packet, &h, &payload) || h.code != code) continue;
      std::vector<std::string> fields;
      // Splits on every comma, keeping empty fields: "a,,b" gives "a", "", "b"; the last field is
      // taken with npos as its length.
      for (size_t at = 0;;) {
        const size_t comma = payload.find(',', at);
        fields.push_back(payload.substr(at, comma == std::string::npos ? comma : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      // A packet with too few fields adds nothing, so the caller checks the count of values it
      // gets back.
      if (index < fields.size()) values.push_back(fields[index]);
    }
    return values;
  }

  // Includes the row's name so each row's error line can be counted once in the log.
  static std::string ErrorText(const Row& row) { return "Refused for " + row.name + " today"; }
  // The form of an error packet's line in the log; code 41001 with text T gives "Error Code=41001,
  // Error Message=T" ended by CRLF.
  static std::string ErrorLine(long code, const std::string& text) {
    return "Error Code=" + std::to_string(code) + ", Error Message=" + text + "\r\n";
  }

  sim::SimulatedPinPad pad_;
};

// Builds the table in script order; the report row writes its CSV into report_folder.
std::vector<Row> SwitchAndPinPadRows(const std::string& report_folder) {
  // Shared by the row's happy call and its mapped call, so both send identical requests: a swiped
  // VISA pre-auth sale in GBP.
  const auto limits = [] {
    QVClientTransactionLimits r;
    r.lDataEntry = QVTRANSLIMITS_DE_SWIPED;
    r.strScheme = "VISA";
    r.strCurrencyCode = "GBP";
    r.lTransactionType = QVTRANSLIMITS_TT_PREAUTHSALE;
    const Outcome o = Of(r, r.LimitsEnquiry());
    // The maximum amount is returned with the outcome because the object does not outlive the
    // lambda.
    return std::make_pair(o, r.lMaxTransactionAmount());
  };
  const auto dcc = [] {
    QVClientDccEnquiry r;
    r.strTrackData = DccTrack();
    r.strCardNumber = kDccPan;
    r.lDataEntry = QVDCCENQUIRY_DE_SWIPED;
    r.strDccCurrencyCode = "826";
    r.strDccAmount = "1000";
    r.lTransactionType = QVDCCENQUIRY_TT_SALE;
    const Outcome o = Of(r, r.DccEnquiry());
    // The happy call checks that the answer allowed DCC.
    return std::make_pair(o, r.bDccAllowed());
  };
  const auto card_enquiry = [] {
    QVClientCardEnquiry r;
    const Outcome o = Of(r, r.CardEnquiry(QVCARDENQUIRY_TM_CUSTOMERPRESENT, kEnquiryPan, "",
                                          QVCARDENQUIRY_DE_KEYED, QVCARDENQUIRY_CC_CREDIT));
    // The enquiry asks about a keyed credit card of the enquiry number; the happy call checks that
    // a sale is allowed afterwards.
    return std::make_pair(o, r.IsTransactionTypeAllowed(QVCARDENQUIRY_AT_SALE));
  };
  const auto fuel = [] {
    QVClientFuelCardBalance r;
    const Outcome o = Of(r, r.FuelCardBalance(kFuelCard, "826"));
    // Returns the object itself so that the happy call can read its balance and the mapped call
    // its response code.
    return std::make_pair(o, r);
  };
  return {
      {"QVClientPasswordUpdate.UpdatePassword", Peer::kSwitch, "p",
       std::string(kNewPassword) + "," + kOldPassword, "A",
       [](bool) {
         QVClientPasswordUpdate r;
         return Of(r, r.UpdatePassword(kMerchant, kClient, kOldPassword, kNewPassword));
       },
       QVPASSUPDATE_RC_ACCEPTED, QVPASSUPDATE_RC_ERROR},
      {"QVClientActivation.SetClientActivationCode", Peer::kSwitch, "#",
       std::string(kMerchant) + ",C9," + kActivationCode, "D",
       [](bool happy) {
         QVClientActivation r;
         const Outcome o = Of(r, r.SetClientActivationCode(kMerchant, "C9", kActivationCode));
         if (happy) {
           // The answer refuses the activation through lResponseCode, yet the call's status is
           // still the row's success value 0.
           EXPECT_EQ(r.lResponseCode(), QVCLIENTACTIVATION_RC_INSUFFICIENTPRIVILEGE);
         }
         return o;
       }},
      {"QVClientTerminateClient.TerminateClient", Peer::kSwitch, "e", ",C9", "A,done",
       [](bool happy) {
         QVClientTerminateClient r;
         const Outcome o = Of(r, r.TerminateClient(kMerchant, kClient, kPassword, "C9"));
         if (happy) {
           EXPECT_EQ(r.lResponseType(), QVTERMINATECLIENT_RT_SUCCEEDED);
         }
         return o;
       }},
      {"QVClientTerminateServer.TerminateServer", Peer::kSwitch, "T", "0", "",
       [](bool) {
         QVClientTerminateServer r;
         return Of(r, r.TerminateServer(QVTERMINATESERVER_TT_REBOOT));
       }},
      {"QVClientRemoveCard.RemoveCard", Peer::kSwitch, "&", "0", "",
       [](bool) {
         QVClientRemoveCard r;
         return Of(r, r.RemoveCard());
       }},
      {"QVClientClearFallback.ClearFallback", Peer::kSwitch, "x", "0,,,,W", "",
       [](bool) {
         QVClientClearFallback r;
         return Of(r, r.ClearFallback());
       }},
      {"QVClientArchive.ArchiveTransactions", Peer::kSwitch, "M", "O,30,P", "",
       [](bool) {
         QVClientArchive r;
         return Of(r, r.ArchiveTransactions(QVARCHIVE_BM_CLIENTMERCHTRANSACTIONS, 30,
                                            QVARCHIVE_CC_FUELTRANSACTION));
       }},
      {"QVClientFetchFile.FetchFile", Peer::kSwitch, "H", "0,3", "2,1500",
       [](bool happy) {
         QVClientFetchFile r;
         r.lFileType = QVFETCHFILE_FT_EXCHANGERATE;
         const Outcome o = Of(r, r.FetchFile());
         if (happy) {
           // The answer's second field, 1500, becomes the number of records processed.
           EXPECT_EQ(r.lNoRecordsProcessed(), 1500);
         }
         return o;
       }},
      {"QVClientBatch.Batch", Peer::kSwitch, "B", "O,SVC,*,0,0,0,,",
       "12,3,4500,1,250,20151124235959,2",
       [](bool happy) {
         QVClientBatch r;
         r.strBatchService = "SVC";
         r.lBatchMode = QVBATCH_BM_CLIENTMERCHTRANSACTIONS;
         const Outcome o = Of(r, r.Batch());
         if (happy) {
           // The last answer field, 2, is read back as the shift number.
           EXPECT_EQ(r.lShiftNumber(), 2);
         }
         return o;
       }},
      {"QVClientBatch.BatchEnquiry", Peer::kSwitch, "Q", "A,SVC", "12,3,4500,1,250",
       [](bool happy) {
         QVClientBatch r;
         r.strBatchService = "SVC";
         const Outcome o = Of(r, r.BatchEnquiry());
         if (happy) {
           // The third answer field, 4500, is read back as the credit record value.
           EXPECT_EQ(r.lCreditRecordValue(), 4500);
         }
         return o;
       }},
      {"QVClientReport.GenerateReport", Peer::kSwitch, "R", kReportFilterPan,
       "RPT1,2,20151124235959",
       [report_folder](bool happy) {
         // A detail report of transaction type and card number, filtered on one card; with true
         // the lines are fetched and written to report.csv in the report folder.
         QVClientReport r;
         r.lReportType = QVREPORT_RPT_DETAIL;
         r.strCardNumber = kReportFilterPan;
         for (auto field : {QVREPORT_RF_TRANSTYPE, QVREPORT_RF_CARDNUMBER})
           r.AddReportFieldToBitmap(field);
         const Outcome o = Of(r, r.GenerateReport(true, report_folder, "report.csv"));
         if (happy) {
           // The file gets a header naming the merchant and client ids and the two bitmap fields,
           // then one line per record fetched, quotes removed: the full card number as received
           // and the masked one.
           EXPECT_EQ(testsupport::ReadText(report_folder + "/report.csv"),
                     "Merchant ID,Client ID,Transaction Type,Card Number\r\nA," +
                         std::string(kReportPan) + "\r\nF," + Masked(kReportPan) + "\r\n");
         }
         return o;
       },
       0, 1,
       [](SwitchScript& s) {
         // Two extra "I" exchanges for records 0 and 1 of report RPT1, which is why the "I" count
         // gets two more than the table gives it.
         s.Expect("I", "RPT1,0")
             .Send("I", "\"A," + std::string(kReportPan) + "\"")
             .Expect("I", "RPT1,1")
             .Send("I", "\"F," + Masked(kReportPan) + "\"");
       }},
      {"QVClientReport.GetReportRecord", Peer::kSwitch, "I", "RPT1,1", "\"A,B\"",
       [](bool happy) {
         QVClientReport r;
         const Outcome o = Of(r, r.GetReportRecord("RPT1", 1));
         if (happy) {
           EXPECT_EQ(r.strReportRecord(), "A,B");
         }
         return o;
       }},
      {"QVClientReceiptInfo.ReceiptInfo", Peer::kSwitch, "z", "C100,-1,",
       NumberedPayload(77, {{0, "20150305"}, {30, "654321"}, {33, "A"}}),
       [](bool happy) {
         QVClientReceiptInfo r;
         QVClientTransInfo record;
         const Outcome o = Of(r, r.ReceiptInfo("C100", -1, record));
         if (happy) {
           // The answer sets its values at the given positions; the one at 30 is the auth code the
           // record receives.
           EXPECT_EQ(record.strAuthCode, "654321");
         }
         return o;
       }},
      {"QVClientDccEnquiry.DccEnquiry", Peer::kSwitch, "N",
       DccTrack() + "," + kDccPan + ",S,826,1000,A,,0",
       "978,2,0.8642,1157,S,,Disclaimer,Euro,TX1,Narrative,3.5:ECB",
       [dcc](bool happy) {
         const auto [o, allowed] = dcc();
         if (happy) {
           EXPECT_TRUE(allowed);
         }
         return o;
       },
       0, 1, nullptr, QVClientDccEnquiry::kInsertInPinPadError, QVClientDccEnquiry::kInsertInPinPad,
       [dcc] { return dcc().first; }},
      {"QVClientCardEnquiry.CardEnquiry", Peer::kSwitch, "C",
       "P,K," + std::string(kEnquiryPan) + ",,C",
       "1,0," + std::string(kEnquiryPan) + ",2812,,,C,VISA,,826,,0,,,,,K,,,,",
       [card_enquiry](bool happy) {
         const auto [o, sale_allowed] = card_enquiry();
         if (happy) {
           EXPECT_TRUE(sale_allowed);
         }
         return o;
       },
       0, 1, nullptr, QVClientCardEnquiry::kInsertOnPinPadError,
       QVClientCardEnquiry::kInsertOnPinPad, [card_enquiry] { return card_enquiry().first; }},
      {"QVClientPreAuthInfo.PreAuthInfo", Peer::kSwitch, "w", std::string(kPreAuthPan) + ",GBP,3",
       "15000,10000,AB12,1,0.8642,3,EUR,15000",
       [](bool happy) {
         QVClientPreAuthInfo r;
         const Outcome o = Of(r, r.PreAuthInfo(kPreAuthPan, "GBP", 3));
         if (happy) {
           // The third answer field, AB12, becomes the pre-auth's auth code.
           EXPECT_EQ(r.strAuthCode(), "AB12");
         }
         return o;
       }},
      {"QVClientGratuity.Gratuity", Peer::kSwitch, "G", "C7,57,250,2000,AB12", "Thanks,A",
       [](bool happy) {
         QVClientGratuity r;
         r.strTransactionClientID = "C7";
         r.lTransactionRefNo = 57;
         r.strGratuityAmount = "250";
         r.strTransactionAmount = "2000";
         r.strAuthCode = "AB12";
         const Outcome o = Of(r, r.Gratuity());
         if (happy) {
           // The answer's "A" comes back as an authorised response code.
           EXPECT_EQ(r.lResponseCode(), QVGRATUITY_RC_AUTHORISED);
         }
         return o;
       }},
      {"QVClientTransactionLimits.LimitsEnquiry", Peer::kSwitch, "2", "S,VISA,GBP,D",
       "5000,10000,0,0,25000,0,R,0",
       [limits](bool happy) {
         const auto [o, most] = limits();
         if (happy) {
           // 25000 is the fifth value of the answer and the maximum amount the enquiry reports.
           EXPECT_EQ(most, 25000);
         }
         return o;
       },
       0, 1, nullptr, QVClientTransactionLimits::kSwipeOnTillError,
       QVClientTransactionLimits::kSwipeOnTill, [limits] { return limits().first; }},
      {"QVClientCardToken.TokenAction", Peer::kSwitch, "F", std::string(kTokenPan) + ",2512,L",
       "TOK1",
       [](bool happy) {
         QVClientCardToken r;
         const Outcome o = Of(r, r.TokenAction(kTokenPan, "2512", QVCARDTOKEN_ACT_LOOKUPCARD));
         if (happy) {
           EXPECT_EQ(r.strToken(), "TOK1");
         }
         return o;
       }},
      {"QVClientTfsSave.SaveTransaction", Peer::kSwitch, ";", kTourist, "U,F0001234",
       [](bool happy) {
         QVClientTfsSave r;
         r.strTransactionDate = "20240105";
         r.strTransactionTime = "101500";
         r.strTouristName = kTourist;
         const Outcome o = Of(r, r.SaveTransaction());
         if (happy) {
           EXPECT_EQ(r.strFormNumber, "F0001234");
         }
         return o;
       }},
      {"QVClientTfsReceiptInfo.ReceiptInfo", Peer::kSwitch, ":", "F0001234,C01",
       TfsReceiptAnswer({.tourist_name = kTourist}),
       [](bool happy) {
         QVClientTfsReceiptInfo r;
         const Outcome o = Of(r, r.ReceiptInfo("C01", "F0001234"));
         if (happy) {
           EXPECT_EQ(r.strTouristName(), kTourist);
         }
         return o;
       }},
      {"QVClientTfsConfirm.ConfirmTransaction", Peer::kSwitch, "~", "F0001234,C01,A",
       "F0001234,C01,5521",
       [](bool happy) {
         QVClientTfsConfirm r;
         const Outcome o =
             Of(r, r.ConfirmTransaction(QVTFSCONFIRM_CT_AUTHORISE, "C01", "F0001234"));
         if (happy) {
           EXPECT_EQ(r.lTransactionReference(), 5521);
         }
         return o;
       }},
      {"QVClientTfsRefundData.RefundData", Peer::kSwitch, "(", "12000,R1", "0,X,250,20",
       [](bool happy) {
         QVClientTfsRefundData r;
         const Outcome o = Of(r, r.RefundData("12000", "R1"));
         if (happy) {
           // The answer's "X" is read as calculation type 01.
           EXPECT_EQ(r.lCalculationType(), QVTFSREFUNDDATA_CT_TYPE01);
         }
         return o;
       }},
      {"QVClientGiftCardAdmin.GiftcardAdmin", Peer::kSwitch, "g",
       std::string(kGiftCard) + ",,N,826,5000,R7", "a,5000",
       [](bool happy) {
         QVClientGiftCardAdmin r;
         const Outcome o =
             Of(r, r.GiftcardAdmin(QVGIFTCARD_AF_ISSUENEWCARD, kGiftCard, "", "826", 5000, "R7"));
         if (happy) {
           EXPECT_EQ(r.lResponseCode(), QVGIFTCARD_RC_AUTHORISED);
           // The balance, 5000, is the answer's second field.
           EXPECT_EQ(r.lCardBalance(), 5000);
         }
         return o;
       }},
      {"QVClientTopUpEnquiry.TopupEnquiry", Peer::kSwitch, "?",
       "S," + std::string(kTopupPan) + "," + TopupTrack() + ",P",
       TopupEnquiryAnswer{.card_number = kTopupPan, .track_data = TopupTrack()}.Payload(),
       [](bool happy) {
         QVClientTopUpEnquiry r;
         const Outcome o = Of(r, r.TopupEnquiry(kTopupPan, TopupTrack(), QVTOPUP_DE_SWIPED,
                                                QVTOPUPENQUIRY_TP_PAYPOINT));
         if (happy) {
           EXPECT_EQ(r.lOptionCount(), 3);
         }
         return o;
       }},
      // The pound sign is the authorisation's type code.
      {"QVClientTopupAuthorisation.TopupAuth", Peer::kSwitch, "\xA3",
       "S,F," + std::string(kTopupPan) + ",2708," + TopupTrack() + ",826,1000,2,Z,01,REF9",
       TopupAuthAnswer{.card_number = kTopupPan}.Payload(),
       [](bool happy) {
         QVClientTopupAuthorisation r;
         const Outcome o = Of(
             r, r.TopupAuth(kTopupPan, TopupTrack(), "2708", QVTOPUP_DE_SWIPED, QVTOPUP_AT_REFUND,
                            "826", 1000, 2, QVTOPUPAUTH_TP_PAYZONE, QVTOPUPAUTH_PM_EFT, "REF9"));
         if (happy) {
           // The helper's answer yields PayPoint reference 99.
           EXPECT_EQ(r.lPayPointRefNo(), 99);
         }
         return o;
       }},
      {"QVClientFuelCardBalance.FuelCardBalance", Peer::kSwitch, "g",
       std::string(kFuelCard) + ",,Q,826,0,", "A,2500,,,,123",
       [fuel](bool happy) {
         const auto [o, r] = fuel();
         if (happy) {
           EXPECT_EQ(r.lCardBalance(), 2500);
         }
         return o;
       },
       0, 1, nullptr, 16000, 0,
       [fuel] {
         const auto [o, r] = fuel();
         EXPECT_EQ(r.lResponseCode(), QVFUELCARD_RC_CARDNOTSUPPORTED);
         return o;
       }},
      // Operating mode 0 sends these to the PIN pad.
      {"QVClientCardReaderStatus.GetCardReaderStatus", Peer::kPinPad, "1", "0,", "I,2",
       [](bool happy) {
         QVClientCardReaderStatus r;
         const Outcome o = Of(r, r.GetCardReaderStatus());
         if (happy) {
           EXPECT_EQ(r.lCurrentStatus(), QVCARDREADERSTATUS_CS_CARDINSERTED);
         }
         return o;
       }},
      {"QvClientDccPrompt.DccPrompt", Peer::kPinPad, "d",
       std::string("A,826,978,0.8642,1000,1157,ECB,3.5"), "A",
       [](bool happy) {
         QvClientDccPrompt r;
         // The base currency, 826, is the second value of the prompt's request after the "A".
         r.strBaseCurrencyCode = kPinPadCurrency;
         r.strForeignCurrencyCode = "978";
         r.dExchangeRate = 0.8642;
         r.strBaseAmount = "1000";
         r.strForeignAmount = "1157";
         r.strRateSource = "ECB";
         r.strMargin = "3.5";
         const Outcome o = Of(r, r.DccPrompt());
         if (happy) {
           EXPECT_EQ(r.lResponseCode(), QVDCCPROMPT_RC_AUTHORISED);
         }
         return o;
       }},
      {"QVClientPinVerification.VerifyPin", Peer::kPinPad, "*",
       std::string("3,4,4,") + kPinDigest + ",Y,30", "B",
       [](bool happy) {
         QVClientPinVerification r;
         // The PIN check's digest goes in the clear; the log check later finds it masked.
         const Outcome o = Of(r, r.VerifyPin(3, 4, 4, kPinDigest, true, 30));
         if (happy) {
           EXPECT_EQ(r.lResponseCode(), QVPINVERIFY_RC_PINBYPASSED);
         }
         return o;
       }},
  };
}

TEST_F(AllClassesTest, EveryRequestClassEndToEnd) {
  // The report CSV is written into the fixture's own folder.
  const std::vector<Row> rows = SwitchAndPinPadRows(dir_.path());
  // 41000 and 41901 lie outside the rows' codes, which start at 41001 and count up by one per row.
  const long login_error = kFirstErrorCode - 1, logout_error = kFirstErrorCode + 900;
  const std::string login_text = "Login refused today", logout_text = "Logout refused today";

  // The peers' scripts, from the table: the login's error first, then the
  // login; each row's happy exchange, its own error and its mapped error;
  // the logout's error, then the logout.
  SwitchScript script, pad_script;
  // The switch first agrees a session key and wraps at level 2, then refuses the first login with
  // its error and accepts the second.
  script.SessionKey().Wrap(2).Expect("L").Error(login_error, login_text).Login(kPassword);
  // Every request the switch should open, by code: two logins and two logouts to start, then each
  // switch row's.
  std::map<std::string, size_t> requests = {{"L", 2}, {"o", 2}};
  // The login's and logout's error packets; each switch row adds its own, and a mapped row one
  // more.
  size_t switch_errors = 2;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SwitchScript& s = row.peer == Peer::kSwitch ? script : pad_script;
    s.Expect(row.code, row.request).Send(row.code, row.answer);
    if (row.more) row.more(s);
    // The row's error code is its index over the first code, the same sum the test loop computes,
    // so the two stay paired.
    s.Expect(row.code).Error(kFirstErrorCode + static_cast<long>(i), ErrorText(row));
    if (row.mapped_code) s.Expect(row.code).Error(row.mapped_code, "Mapped for " + row.name);
    if (row.peer == Peer::kSwitch) {
      // A happy and an error request per switch row, and a third for a mapped error.
      requests[row.code] += row.mapped_code ? 3 : 2;
      switch_errors += row.mapped_code ? 2 : 1;
    }
  }
  // The report row's two record fetches, added outside the loop because its lines step is not
  // counted there.
  requests["I"] += 2;  // the report's lines
  script.Expect("o").Error(logout_error, logout_text).Expect("o").Send("o");
  // The scripts must be complete before Start, which hands them to the peers.
  Start(script, pad_script);

  QVClientLogin login;
  // The first login meets the switch's error; status, code, message and exactly one log line are
  // checked.
  EXPECT_EQ(login.Login(kMerchant, kClient, kPassword, QVSESSION_CT_PAYTERMINAL), QVLOGIN_LR_ERROR);
  EXPECT_EQ(login.lErrorCode(), login_error);
  EXPECT_EQ(login.strErrorMessage(), login_text);
  EXPECT_EQ(Count(Log(), ErrorLine(login_error, login_text)), 1u);
  // Fatal on failure, since every row below needs a logged-in session.
  ASSERT_EQ(login.Login(kMerchant, kClient, kPassword, QVSESSION_CT_PAYTERMINAL),
            QVLOGIN_LR_LOGGEDIN)
      << login.strErrorMessage();

  // Calls must run in the order the scripts were built: happy, then the error, then any mapped
  // error, row by row.
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const Outcome happy = row.call(true);
    EXPECT_EQ(happy.result, row.succeeded) << happy.text;
    const long code = kFirstErrorCode + static_cast<long>(i);
    const Outcome failed = row.call(false);
    EXPECT_EQ(failed.result, row.failed);
    EXPECT_EQ(failed.code, code);
    EXPECT_EQ(failed.text, ErrorText(row));
    // Each error packet is logged once; its unique text keeps this count per row.
    EXPECT_EQ(Count(Log(), ErrorLine(code, ErrorText(row))), 1u);
    if (row.mapped_code) {
      const Outcome mapped = row.mapped_call();
      EXPECT_EQ(mapped.result, row.mapped_result);
      EXPECT_EQ(mapped.code, row.mapped_code);
    }
  }

  // The rows that stay on the till.
  QVClientStartQuorvane start;
  EXPECT_EQ(start.StartQuorvane(parms_, kMerchant, kClient, kPassword, "dbuser", kOldPassword,
                                kNewPassword),
            0);
  EXPECT_EQ(start.lResponseType(), QVSTARTQUORVANE_RT_SUCCEEDED);
  QVClientEVoucher vouchers;
  ASSERT_EQ(vouchers.FillEVoucherPANs(), 0) << vouchers.strErrorMessage();
  std::string pan, company, product, option;
  EXPECT_EQ(vouchers.GetEVoucherInfo(1, pan, company, product, option), 0);
  EXPECT_EQ(company, "Vodaphone");
  // With the file gone, the next fill returns 1 and kNoFileCode.
  std::filesystem::remove(dir_ / std::string(QVClientEVoucher::kFileName));
  EXPECT_EQ(vouchers.FillEVoucherPANs(), 1);
  EXPECT_EQ(vouchers.lErrorCode(), QVClientEVoucher::kNoFileCode);
  QVClientSchemeInfo scheme;
  ASSERT_EQ(
      scheme.GetMidAndTidForScheme(parms_.strOfflineConfigFileLocation, kMerchant, kClient, "VISA"),
      0)
      << scheme.strErrorMessage();
  EXPECT_EQ(scheme.strMerchantNumber(), "70412");
  EXPECT_EQ(scheme.strTerminalID(), "T58");
  // A merchant of "../x" makes the lookup fail with status 1 and error 30137.
  EXPECT_EQ(
      scheme.GetMidAndTidForScheme(parms_.strOfflineConfigFileLocation, "../x", kClient, "VISA"),
      1);
  EXPECT_EQ(scheme.lErrorCode(), 30137);

  // The logout meets its error first, then the second succeeds, ending the switch script.
  EXPECT_EQ(login.Logout(), 1);
  EXPECT_EQ(login.lErrorCode(), logout_error);
  EXPECT_EQ(login.strErrorMessage(), logout_text);
  EXPECT_EQ(Count(Log(), ErrorLine(logout_error, logout_text)), 1u);
  EXPECT_EQ(login.Logout(), 0) << login.strErrorMessage();

  // Both peers ran their scripts to the end.
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  EXPECT_TRUE(pad_.Peer().WaitScriptDone());
  EXPECT_EQ(pad_.Peer().Mismatches(), std::vector<std::string>{});

  // Every request after the session key came wrapped, each of them once.
  std::map<std::string, size_t> opened;
  // Counted by code so that a request sent twice or missing shows against the expected map.
  for (const std::string& packet : Opened()) {
    sim::SwitchHeader h;
    std::string payload;
    ASSERT_TRUE(sim::ParsePacket(packet, &h, &payload)) << packet;
    ++opened[h.code];
  }
  EXPECT_EQ(opened, requests);
  // Every packet the switch received is either the session key exchange or a wrapped one, so
  // nothing travelled unwrapped.
  for (const std::string& packet : sw_->Received()) {
    sim::SwitchHeader h;
    std::string payload;
    ASSERT_TRUE(sim::ParsePacket(packet, &h, &payload)) << packet;
    EXPECT_TRUE(h.code == sim::kSessionKeyCode || h.code == sim::kEncryptedCode) << packet;
  }

  // The packet log, read back whole: a request line and an answer line for
  // every exchange. The switch's packets are logged as they travel, wrapped;
  // the PIN pad's go in the clear, except the card reader status, which the
  // till polls for and which is not logged.
  const std::string log = Log();
  size_t switch_requests = 0;
  // The sum of every expected switch request, e.g. the two logins and two logouts plus each row's.
  for (const auto& [code, count] : requests) switch_requests += count;
  std::map<std::string, size_t> lines;
  // Lines end in CRLF; a last line without one runs to the end of the log, and stepping two past
  // the end ends the loop.
  for (size_t at = 0; at < log.size();) {
    const size_t end = std::min(log.find("\r\n", at), log.size());
    const std::string line = log.substr(at, end - at);
    at = end + 2;
    // Each tag is nine characters long; its first six, with the packet's code, form the key
    // counted.
    for (const char* tag : {"QV OUT : ", "QV IN  : ", "TX OUT : ", "TX IN  : "}) {
      const size_t found = line.find(tag);
      if (found == std::string::npos) continue;
      // The code is the header's third value; a masked payload no longer
      // has the length the header gives.
      const std::string packet = line.substr(found + 9);
      // A packet "x,y,L,…" gives code "L"; with fewer than three commas the key ends in "?".
      const size_t first = packet.find(',');
      const size_t second = first == std::string::npos ? first : packet.find(',', first + 1);
      const size_t third = second == std::string::npos ? second : packet.find(',', second + 1);
      lines[std::string(tag, 6) +
            (third == std::string::npos ? "?" : packet.substr(second + 1, third - second - 1))]++;
    }
  }
  // Two logged PIN pad rows with two exchanges each; the card reader status is not logged.
  const size_t pad_exchanges = 2 * 2;
  EXPECT_EQ(lines,
            (std::map<std::string, size_t>{
                {"QV OUT" + std::string(sim::kSessionKeyCode), 1},
                {"QV IN " + std::string(sim::kSessionKeyCode), 1},
                {"QV OUT" + std::string(sim::kEncryptedCode), switch_requests},
                // The answers: the happy ones wrapped, the switch's
                // closing type of the server's termination in the
                // clear, and the error packets.
                {"QV IN " + std::string(sim::kEncryptedCode), switch_requests - switch_errors - 1},
                {"QV IN " + std::string(sim::kClosedCode), 1},
                {"QV IN " + std::string(sim::kErrorCode), switch_errors},
                {"TX OUTd", 2},
                {"TX IN d", 1},
                {"TX OUT*", 2},
                {"TX IN *", 1},
                {"TX IN " + std::string(sim::kErrorCode), pad_exchanges / 2},
            }))
      << log;

  // The PIN pad's packets travel in the clear: the PIN check's digest is
  // masked in its line. None of the fixture's secrets reached the log.
  EXPECT_EQ(Count(log, ",3,4,4,****,Y,30\r\n"), 2u);
  // The login hash is the third field of each "L" request and the end-session digest the first of
  // each "e" request; two of each, one per call.
  const std::vector<std::string> login_hashes = OpenedFields("L", 2);
  const std::vector<std::string> end_session_digests = OpenedFields("e", 0);
  EXPECT_EQ(login_hashes.size(), 2u);
  EXPECT_EQ(end_session_digests.size(), 2u);
  std::vector<std::string> secrets = {kPreAuthPan,      kTokenPan,         kDccPan,
                                      kReportFilterPan, kReportPan,        kFuelCard,
                                      DccTrack(),       kDccDiscretionary, kPinDigest,
                                      kPassword,        kOldPassword,      kNewPassword,
                                      kActivationCode,  kTourist,          kGiftCard,
                                      kTopupPan,        TopupTrack(),      kTopupDiscretionary,
                                      kEnquiryPan};
  // Values only known from the wire join the fixture's secrets, so the search also covers hashes
  // and digests the client derived.
  secrets.insert(secrets.end(), login_hashes.begin(), login_hashes.end());
  secrets.insert(secrets.end(), end_session_digests.begin(), end_session_digests.end());
  for (const std::string& secret : secrets)
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace qvclient::testing
