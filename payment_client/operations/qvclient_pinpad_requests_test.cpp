/*
 * Tests for the three PIN-pad requests over the scripted connection control. Each case queues an
 * answer of some header type, runs one request, and checks the packet sent (type, PIN-pad flag,
 * payload), the error fields and the log. CardReaderStatusTest swaps in LoggingControl, which
 * writes a line during every exchange and can run a step or throw there, so the quiet logging of
 * status polls can be seen. A temporary folder serves as the error filter folder, so each case can
 * create or remove the claim file.
 */
#include "payment_client/operations/qvclient_pinpad_requests.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

class PinPadRequestsTest : public RequestFrameTest {
 protected:
  PinPadRequestsTest() { LogIn(); }
};

TEST_F(PinPadRequestsTest, RemoveCardAndClearFallbackPayloads) {
  // Reader index 2 should come out as the remove-card payload "2".
  parms_->lTallomaxReaderIndex = 2;
  // The remove-card answer must have header type 51, while the request itself goes out as packet
  // type 3.
  Answer(51);
  QVClientRemoveCard remove;
  ASSERT_EQ(remove.RemoveCard(), 0) << remove.strErrorMessage();
  Answer(41);
  QVClientClearFallback clear;
  ASSERT_EQ(clear.ClearFallback(), 0) << clear.strErrorMessage();
  ASSERT_EQ(control_->calls.size(), 2u);
  EXPECT_EQ(control_->calls[0].header.packet_type, 51);
  EXPECT_EQ(control_->calls[0].packet_type, 3);
  EXPECT_EQ(control_->calls[0].payload, "2");
  // The clearing form names no reader of its own.
  EXPECT_EQ(control_->calls[1].payload, "0,,,,W");

  // The remove-card answer must carry its own type, not the exchange's.
  Answer(3);
  // An answer carrying type 3, the outgoing type, is rejected with 30002.
  EXPECT_EQ(remove.RemoveCard(), 1);
  EXPECT_EQ(remove.lErrorCode(), 30002);
}

TEST_F(PinPadRequestsTest, OfflineOrTheClientsOwnPinPadLinkSendsToThePinPad) {
  const struct {
    bool offline, internal, pinpad;
  } cases[] = {{false, false, false}, {false, true, true}, {true, false, true}, {true, true, true}};
  for (const auto& c : cases) {
    control_->offline = c.offline;
    parms_->bInternalTallomaxComms = c.internal;
    Answer(51);
    QVClientRemoveCard remove;
    EXPECT_EQ(remove.RemoveCard(), 0);
    Answer(41);
    QVClientClearFallback clear;
    EXPECT_EQ(clear.ClearFallback(), 0);
    ASSERT_GE(control_->calls.size(), 2u);
    // rbegin()[1] is this round's remove-card call and rbegin()[0] its clear-fallback call, since
    // the list grows across cases.
    EXPECT_EQ(control_->calls.rbegin()[1].tallomax, c.pinpad) << c.offline << c.internal;
    EXPECT_EQ(control_->calls.rbegin()[0].tallomax, c.pinpad) << c.offline << c.internal;
  }
}

TEST_F(PinPadRequestsTest, UnexpectedFailuresCarryEachMethodsOwnLiteral) {
  // With parms gone, both calls fail before any exchange. The texts use each descriptor's
  // failure_class and failure_method as written; an empty failure_method leaves out the dot and
  // the method name.
  QVClient::State().oParms.reset();
  QVClientClearFallback clear;
  EXPECT_EQ(clear.ClearFallback(), 1);
  EXPECT_EQ(clear.lErrorCode(), 30000);
  EXPECT_EQ(clear.strErrorMessage(), "QVClienClearFallback() Failed - Object variable not set");
  QVClientRemoveCard remove;
  EXPECT_EQ(remove.RemoveCard(), 1);
  EXPECT_EQ(remove.strErrorMessage(),
            "QVClientRemoveCard.RemoveCard() Failed - Object variable not set");
  EXPECT_TRUE(control_->calls.empty());
  // Each of the two failures writes one error line.
  EXPECT_EQ(ErrorLines().size(), 2u);
}

// A controller that writes to the client log during an exchange, as the
// real one logs its packets, and may run a step or throw there.
class LoggingControl : public ScriptedConnectionControl {
 public:
  // Run inside the exchange, after the log line and before any throw.
  std::function<void()> during_exchange;
  bool fail = false;
  int32_t SendAndReceive(int32_t lPacketType, int32_t lPacketTimeoutType,
                         const std::string& strOutPacket, std::string& strInHeader,
                         std::string& strInPayload, bool bTallomaxPacket,
                         QVClientTransInfo* oTxInfo) override {
    // Logs during the exchange the way a real controller logs its packets, so a quiet call has to
    // drop this line.
    QVClient::gLog().Logit("exchange " + strOutPacket);
    if (during_exchange) during_exchange();
    // Thrown after logging, so a test can check that the quiet part ends even when the exchange
    // throws.
    if (fail) throw std::runtime_error("link broke");
    return ScriptedConnectionControl::SendAndReceive(lPacketType, lPacketTimeoutType, strOutPacket,
                                                     strInHeader, strInPayload, bTallomaxPacket,
                                                     oTxInfo);
  }
};

class CardReaderStatusTest : public PinPadRequestsTest {
 protected:
  CardReaderStatusTest() {
    // The fixture's pointer and the client state both use the logging controller; LogIn runs again
    // with it in place.
    control_ = logging_;
    QVClient::State().oConnectionControl = logging_;
    LogIn();
  }
  void WriteClaimFile() {
    // Points the filter folder at the temp folder; the claim counts only once the operating mode
    // is also serial.
    parms_->strFilterErrorFilePath = claim_folder_.path();
    std::ofstream(claim_folder_ / "ClaimComPort.txt") << "claimed";
  }

  std::shared_ptr<LoggingControl> logging_ = std::make_shared<LoggingControl>();
  testsupport::TempFolder claim_folder_;
  QVClientCardReaderStatus status_;
};

TEST_F(CardReaderStatusTest, StatusLetters) {
  const struct {
    const char* letter;
    QVCARDREADERSTATUS_CURRENTSTATUS status;
  } cases[] = {
      {"U", QVCARDREADERSTATUS_CS_READERUNAVAILABLE},
      {"N", QVCARDREADERSTATUS_CS_CARDNOTINSERTED},
      {"I", QVCARDREADERSTATUS_CS_CARDINSERTED},
      {"O", QVCARDREADERSTATUS_CS_CARDOPENED},
      {"A", QVCARDREADERSTATUS_CS_ADDAMOUNTCOMPLETE},
      {"P", QVCARDREADERSTATUS_CS_PREONLINECOMPLETE},
      {"R", QVCARDREADERSTATUS_CS_ISSDATAPROCESSED},
      {"V", QVCARDREADERSTATUS_CS_REMOVECARD},
      {"F", QVCARDREADERSTATUS_CS_MAGFALLBACK},
      {"B", QVCARDREADERSTATUS_CS_CARDNOTACCEPTED},
      {"Q", QVCARDREADERSTATUS_CS_MAGSTRIPECAPTURED},
      {"W", QVCARDREADERSTATUS_CS_TAPPED},
      {"X", QVCARDREADERSTATUS_CS_FALLBACKINSERT},
      {"Y", QVCARDREADERSTATUS_CS_FALLBACKINSERTORSWIPE},
      {"S", QVCARDREADERSTATUS_CS_PROCESSING},
      {"i", QVCARDREADERSTATUS_CS_PROCESSING},  // compared exactly
  };
  // Each letter is sent with a zero failed-read count; "S" and lowercase "i" map to processing.
  for (const auto& c : cases) {
    Answer(47, std::string(c.letter) + ",0");
    ASSERT_EQ(status_.GetCardReaderStatus(), 0) << c.letter;
    EXPECT_EQ(status_.lCurrentStatus(), c.status) << c.letter;
  }
}

TEST_F(CardReaderStatusTest, FailedReadsAndShortAnswers) {
  parms_->lTallomaxReaderIndex = 1;
  Answer(47, "I,3");
  ASSERT_EQ(status_.GetCardReaderStatus(), 0);
  EXPECT_EQ(status_.lCurrentStatus(), QVCARDREADERSTATUS_CS_CARDINSERTED);
  EXPECT_EQ(status_.lFailedReads(), 3);
  // Reader index and comma, sent with the PIN-pad flag set.
  EXPECT_EQ(control_->calls[0].payload, "1,");
  EXPECT_TRUE(control_->calls[0].tallomax);
  // A non-numeric count reads as 0 and the call still succeeds.
  Answer(47, "I,x");
  ASSERT_EQ(status_.GetCardReaderStatus(), 0);
  EXPECT_EQ(status_.lFailedReads(), 0);

  // One field fails the field count (30155); an empty answer fails the split itself (30154).
  Answer(47, "I");
  EXPECT_EQ(status_.GetCardReaderStatus(), 1);
  EXPECT_EQ(status_.lErrorCode(), 30155);
  EXPECT_EQ(status_.strErrorMessage(), "Too few fields in Get card reader status response packet");
  Answer(47, "");
  EXPECT_EQ(status_.GetCardReaderStatus(), 1);
  EXPECT_EQ(status_.lErrorCode(), 30154);
  EXPECT_EQ(status_.strErrorMessage(), "Error breaking out Get card reader status response packet");
}

TEST_F(CardReaderStatusTest, ClaimedSerialPortAnswersNotInsertedWithoutTraffic) {
  Answer(47, "I,3");
  ASSERT_EQ(status_.GetCardReaderStatus(), 0);
  WriteClaimFile();
  parms_->lTallomaxOperatingMode = QVPARMS_OM_SERIALCOMMS;
  // Even with the client not started, the claim makes the call succeed. The status becomes not
  // inserted, and the failed reads stay 3 from the earlier read. No packet is sent and nothing is
  // logged.
  NotStarted();
  EXPECT_EQ(status_.GetCardReaderStatus(), 0);
  EXPECT_EQ(status_.lCurrentStatus(), QVCARDREADERSTATUS_CS_CARDNOTINSERTED);
  EXPECT_EQ(status_.lFailedReads(), 3);
  EXPECT_EQ(control_->calls.size(), 1u);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(CardReaderStatusTest, WithoutAClaimTheRequestIsSent) {
  const struct {
    bool file;
    QVPARMS_OPERATINGMODE mode;
  } cases[] = {{true, QVPARMS_OM_TCPIPCOMMS}, {false, QVPARMS_OM_SERIALCOMMS}};
  // A claim file in TCP mode, and serial mode without the file, both still send the request: one
  // call per case.
  for (const auto& c : cases) {
    if (c.file) WriteClaimFile();
    if (!c.file) std::filesystem::remove(claim_folder_ / "ClaimComPort.txt");
    parms_->lTallomaxOperatingMode = c.mode;
    Answer(47, "I,0");
    EXPECT_EQ(status_.GetCardReaderStatus(), 0);
    EXPECT_EQ(status_.lCurrentStatus(), QVCARDREADERSTATUS_CS_CARDINSERTED);
  }
  EXPECT_EQ(control_->calls.size(), std::size(cases));
}

TEST_F(CardReaderStatusTest, StatusPacketsStayOutOfTheLogUnlessAskedFor) {
  // Another thread writes while the call runs: its line is kept.
  logging_->during_exchange = [] {
    // Joined inside the exchange, so this line is written while the quiet call runs; only the
    // calling thread's lines are dropped.
    std::thread([] { QVClient::gLog().Logit("another thread"); }).join();
  };
  Answer(47, "N,0");
  ASSERT_EQ(status_.GetCardReaderStatus(), 0);
  // Only the other thread's line is left; the exchange line was suppressed.
  EXPECT_EQ(LogLines(), std::vector<std::string>{std::string(kInfoTag) + "another thread"});
  logging_->during_exchange = nullptr;

  Answer(47, "");
  EXPECT_EQ(status_.GetCardReaderStatus(), 1);
  const std::string split_error =
      ErrorLine(30154, "Error breaking out Get card reader status response packet");
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{split_error});
  // The failed split stays quiet about traffic but writes its error line, giving two lines in all.
  EXPECT_EQ(LogLines().size(), 2u);

  // An exchange that throws ends the quiet part too: the catch-all's line
  // and the next request's lines are written.
  logging_->fail = true;
  EXPECT_EQ(status_.GetCardReaderStatus(), 1);
  const std::string broke = "QVClientCardReaderStatus.GetCardReaderStatus() Failed - link broke";
  EXPECT_EQ(status_.strErrorMessage(), broke);
  EXPECT_EQ(ErrorLines().back(), ErrorLine(30000, broke));
  logging_->fail = false;
  // The catch-all's line makes three.
  EXPECT_EQ(LogLines().size(), 3u);
  Answer(51);
  QVClientRemoveCard remove;
  ASSERT_EQ(remove.RemoveCard(), 0);
  // The remove-card exchange is not quiet, so its "exchange" line shows the quiet state ended with
  // the throw.
  EXPECT_EQ(LogLines().size(), 4u);
  EXPECT_EQ(LogLines().back().rfind(std::string(kInfoTag) + "exchange ", 0), 0u);

  // With the option set, the status exchange line is logged as well.
  parms_->bLogCardReaderStatusPackets = true;
  Answer(47, "N,0");
  ASSERT_EQ(status_.GetCardReaderStatus(), 0);
  EXPECT_EQ(LogLines().size(), 5u);
}

}  // namespace
}  // namespace qvclient::testing
