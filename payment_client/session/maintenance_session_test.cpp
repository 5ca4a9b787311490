// Administrative requests over a started client session, through the real
// controller over TCP: activation, end session, archive, fetch file and the
// switch's termination against the simulated switch; remove card, clear
// fallback and the card reader status against the simulated PIN pad. The
// packets travel in the clear, so that the log's copy is the packet.
#include <memory>
#include <string>
#include <vector>

#include "payment_client/operations/qvclient_activation.h"
#include "payment_client/operations/qvclient_archive.h"
#include "payment_client/operations/qvclient_pinpad_requests.h"
#include "payment_client/operations/qvclient_termination.h"
#include "payment_client/session/client_session_testing.h"

namespace qvclient::testing {
namespace {

using sim::SwitchScript;

// The code holds a comma, so the activation packet carries it quoted, as the script expects; the
// log check below looks for the whole code and for its second half alone.
constexpr const char* kActivationCode = "7Q4K,92MX";
// Sent to the switch in the termination exchange in place of the password; the log checks require
// that it never appears there.
constexpr const char* kSecretDigest = "E5937D08C6B48E1212D1437483308CBA6F117DF9";

// Gives each administrative request a short timeout and counts the requests the switch received by
// packet code.
class MaintenanceSessionTest : public PinPadSessionTest {
 protected:
  // The timeouts go into parms_ before the base Start runs, so the session starts with them; the
  // PIN pad script defaults to an empty one for tests that use only the switch.
  void Start(const SwitchScript& script, const SwitchScript& pad_script = {}) {
    parms_.lCardEnquiryTimeout = parms_.lEndSessionTimeout = parms_.lArchiveTimeout = 10;
    parms_.lFetchFileTimeout = parms_.lTerminateServerTimeout = 10;
    parms_.lAuthTransactionTimeout = parms_.lCardReaderStatusTimeout = 10;
    PinPadSessionTest::Start(script, pad_script);
  }
  // The requests of packet code `code` that the switch received.
  size_t Requests(const std::string& code) const {
    size_t n = 0;
    for (const std::string& packet : sw_->Received()) {
      std::vector<std::string> fields;
      size_t start = 0;
      for (int i = 0; i < 3 && start <= packet.size(); ++i) {
        const size_t end = std::min(packet.find(',', start), packet.size());
        fields.push_back(packet.substr(start, end - start));
        start = end + 1;
      }
      // The comparison adds one for each matching packet and zero otherwise.
      n += fields.size() == 3 && fields[2] == code;
    }
    return n;
  }
};

TEST_F(MaintenanceSessionTest, SwitchRequests) {
  Start(SwitchScript()
            .Login("secret")
            .Expect("#", "M200,C9,\"7Q4K,92MX\"")
            .Send("#", "D")
            .Expect("e", std::string(kSecretDigest) + ",C9")
            .Send("e", "A,done")
            .Expect("M", "O,30,P")
            .Send("M")
            .Expect("H", "0,3")
            .Send("H", "2,1500")
            .Expect("T", "0")
            .Send("T"));
  // The switch answers D; the call still returns 0, and the refusal shows only in the response
  // code.
  QVClientActivation activation;
  ASSERT_EQ(activation.SetClientActivationCode("M200", "C9", kActivationCode), 0)
      << activation.strErrorMessage();
  EXPECT_EQ(activation.lResponseCode(), QVCLIENTACTIVATION_RC_INSUFFICIENTPRIVILEGE);

  QVClientTerminateClient terminate;
  // The switch receives the digest followed by the client id, never the password itself.
  ASSERT_EQ(terminate.TerminateClient(kMerchant, "C7", "secret", "C9"), 0)
      << terminate.strErrorMessage();
  EXPECT_EQ(terminate.lResponseType(), QVTERMINATECLIENT_RT_SUCCEEDED);

  QVClientArchive archive;
  ASSERT_EQ(archive.ArchiveTransactions(QVARCHIVE_BM_CLIENTMERCHTRANSACTIONS, 30,
                                        QVARCHIVE_CC_FUELTRANSACTION),
            0)
      << archive.strErrorMessage();

  QVClientFetchFile fetch;
  fetch.lFileType = QVFETCHFILE_FT_EXCHANGERATE;
  // The switch's answer "2,1500" supplies the file count and then the record count.
  ASSERT_EQ(fetch.FetchFile(), 0) << fetch.strErrorMessage();
  EXPECT_EQ(fetch.lNoFilesProcessed(), 2);
  EXPECT_EQ(fetch.lNoRecordsProcessed(), 1500);

  QVClientTerminateServer server;
  ASSERT_EQ(server.TerminateServer(QVTERMINATESERVER_TT_REBOOT), 0) << server.strErrorMessage();

  // The script must have run to its end with no unexpected packet before the log is checked.
  EXPECT_TRUE(sw_->WaitScriptDone());
  EXPECT_EQ(sw_->Mismatches(), std::vector<std::string>{});
  const std::string log = Log();
  // This proves packets reach the log at all; without it, the absence checks below would also pass
  // on an empty log.
  ASSERT_NE(log.find("QV OUT : "), std::string::npos) << "the packets are logged";
  EXPECT_EQ(log.find(kActivationCode), std::string::npos) << log;
  EXPECT_EQ(log.find("92MX"), std::string::npos) << log;
  EXPECT_EQ(log.find(kSecretDigest), std::string::npos) << log;
  EXPECT_EQ(Count(log, "ERROR  : "), 0u) << log;
}

// The switch expects the termination and then drops the link without answering.
TEST_F(MaintenanceSessionTest, TerminateServerIsSentOnceWhenTheLinkDrops) {
  Start(SwitchScript().Login("secret").Expect("T", "1").Drop());
  QVClientTerminateServer server;
  EXPECT_EQ(server.TerminateServer(QVTERMINATESERVER_TT_SESSION), 1);
  // The request's error is the controller's own error, passed up unchanged.
  EXPECT_EQ(server.lErrorCode(), Controller()->lErrorCode());
  EXPECT_EQ(server.strErrorMessage(), Controller()->strErrorMessage());
  EXPECT_TRUE(sw_->WaitScriptDone());
  // A count of one shows that the termination was not sent again after the link dropped.
  EXPECT_EQ(Requests("T"), 1u);
}

TEST_F(MaintenanceSessionTest, PinPadRequests) {
  // The PIN pad answers remove card (&), clear fallback (x) and card reader status (1), in the
  // order the calls below make them.
  Start(SwitchScript().Login("secret"), SwitchScript()
                                            .Expect("&", "0")
                                            .Send("&")
                                            .Expect("x", "0,,,,W")
                                            .Send("x")
                                            .Expect("1", "0,")
                                            .Send("1", "I,2"));
  QVClientRemoveCard remove;
  ASSERT_EQ(remove.RemoveCard(), 0) << remove.strErrorMessage();
  QVClientClearFallback clear;
  ASSERT_EQ(clear.ClearFallback(), 0) << clear.strErrorMessage();
  QVClientCardReaderStatus status;
  ASSERT_EQ(status.GetCardReaderStatus(), 0) << status.strErrorMessage();
  // The answer "I,2" gives the card-inserted status and two failed reads.
  EXPECT_EQ(status.lCurrentStatus(), QVCARDREADERSTATUS_CS_CARDINSERTED);
  EXPECT_EQ(status.lFailedReads(), 2);
  EXPECT_TRUE(pad_.Peer().WaitScriptDone());
  EXPECT_EQ(pad_.Peer().Mismatches(), std::vector<std::string>{});

  // The remove card and clear fallback packets are logged; the status
  // packets, which the till polls for, are not.
  const std::string log = Log();
  // Two lines in each direction: one for each remove card and clear fallback exchange.
  EXPECT_EQ(Count(log, "TX OUT : "), 2u) << log;
  EXPECT_EQ(Count(log, "TX IN  : "), 2u) << log;
  EXPECT_EQ(log.find("I,2"), std::string::npos) << log;
}

}  // namespace
}  // namespace qvclient::testing
