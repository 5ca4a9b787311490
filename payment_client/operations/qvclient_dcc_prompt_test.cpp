/*
 * Tests DccPrompt through the request frame fixture with a fixed set of conversion terms,
 * scripting each answer with Answer. The tests check how the first answer field sets
 * lResponseCode, and that a failed call leaves it declined with one error line. They also check
 * that the rate is written with a point under a comma locale and that each transaction type maps
 * to its letter. Finally they check that the prompt goes out while offline in every operating
 * mode, with the PIN pad flag set in mode 0 only, and that a missing parameters object becomes
 * error 30000 with an error line.
 */
#include "payment_client/operations/qvclient_dcc_prompt.h"

#include <locale>

#include "payment_client/operations/request_frame_testing.h"

namespace qvclient::testing {
namespace {

class DccPromptTest : public RequestFrameTest {
 protected:
  DccPromptTest() {
    LogIn();
    // QVDCCPROMOT_TT_PREAUTHFEFUND is sent as "N", which the expected payloads begin with.
    prompt_.lTransactionType = QVDCCPROMOT_TT_PREAUTHFEFUND;
    prompt_.strBaseCurrencyCode = "826";
    prompt_.strForeignCurrencyCode = "978";
    prompt_.dExchangeRate = 1.5;
    prompt_.strBaseAmount = "1000";
    prompt_.strForeignAmount = "1500";
    prompt_.strRateSource = "ECB";
    prompt_.strMargin = "3.5";
  }
  int32_t Prompt(const std::string& answer) {
    Answer(67, answer);
    return prompt_.DccPrompt();
  }

  QvClientDccPrompt prompt_;
};

TEST_F(DccPromptTest, CardholdersChoice) {
  const struct {
    const char* answer;
    QVDCCPROMPT_RESPONSECODE code;
  } cases[] = {
      {"A", QVDCCPROMPT_RC_AUTHORISED},   {"D", QVDCCPROMPT_RC_DECLINED},
      {"a", QVDCCPROMPT_RC_DECLINED},     {",A", QVDCCPROMPT_RC_DECLINED},
      {"A,X", QVDCCPROMPT_RC_AUTHORISED},
  };
  // Authorised before any call, so the later declined results come from DccPrompt's reset or from
  // the answer.
  EXPECT_EQ(prompt_.lResponseCode(), QVDCCPROMPT_RC_AUTHORISED);
  for (const auto& c : cases) {
    EXPECT_EQ(Prompt(c.answer), 0) << c.answer;
    EXPECT_EQ(prompt_.lResponseCode(), c.code) << c.answer;
  }
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_EQ(control_->calls.back().payload, "N,826,978,1.5,1000,1500,ECB,3.5");
}

TEST_F(DccPromptTest, AFailedCallNeverReadsAsAccepted) {
  ASSERT_EQ(Prompt("A"), 0);
  ASSERT_EQ(prompt_.lResponseCode(), QVDCCPROMPT_RC_AUTHORISED);
  // An empty answer fails to split after an accepted call, which shows that the reset turns the
  // earlier choice into declined.
  EXPECT_EQ(Prompt(""), 1);
  EXPECT_EQ(prompt_.lErrorCode(), 30269);
  EXPECT_EQ(prompt_.strErrorMessage(), "Error breaking dcc prompt packet");
  EXPECT_EQ(prompt_.lResponseCode(), QVDCCPROMPT_RC_DECLINED);
  EXPECT_EQ(ErrorLines(),
            std::vector<std::string>{ErrorLine(30269, "Error breaking dcc prompt packet")});
}

// A decimal comma, as regional settings may give.
struct CommaPoint : std::numpunct<char> {
  // Makes the global locale use a comma, so any locale-dependent formatting of the rate would show
  // up in the payload.
  char do_decimal_point() const override { return ','; }
};

TEST_F(DccPromptTest, RateIsSentWithAPointWhateverTheLocale) {
  const struct {
    double rate;
    const char* text;
  } cases[] = {{1, "1"}, {0.8642, "0.8642"}, {1.5, "1.5"}, {1.0 / 3, "0.333333333333333"}};
  // std::locale::global returns the previous locale, which is restored after the cases.
  const std::locale before =
      std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  for (const auto& c : cases) {
    prompt_.dExchangeRate = c.rate;
    ASSERT_EQ(Prompt("A"), 0);
    EXPECT_EQ(control_->calls.back().payload,
              std::string("N,826,978,") + c.text + ",1000,1500,ECB,3.5");
  }
  std::locale::global(before);
}

TEST_F(DccPromptTest, TransactionTypeLetters) {
  const struct {
    int32_t type;
    char letter;
  } cases[] = {{0, 'A'}, {1, 'D'}, {2, 'F'}, {3, 'N'}, {7, 'A'}, {-1, 'A'}};
  for (const auto& c : cases) {
    prompt_.lTransactionType = static_cast<QVDCCPROMPT_TRANSACTIONTYPE>(c.type);
    ASSERT_EQ(Prompt("A"), 0);
    EXPECT_EQ(control_->calls.back().payload.front(), c.letter) << c.type;
  }
}

TEST_F(DccPromptTest, GoesToThePinPadInTcpModeAndIsSentOffline) {
  // Offline is set on purpose: the prompt has no offline test, so all three calls are still sent.
  control_->offline = true;
  for (int32_t mode : {0, 1, 2}) {
    parms_->lOperatingMode = static_cast<QVPARMS_OPERATINGMODE>(mode);
    ASSERT_EQ(Prompt("A"), 0) << mode;
    // The PIN pad flag is expected only for mode 0, the mode this test treats as TCP mode.
    EXPECT_EQ(control_->calls.back().tallomax, mode == 0) << mode;
    EXPECT_EQ(control_->calls.back().packet_type, 67);
    EXPECT_EQ(control_->calls.back().timeout_type, 21);
  }
  EXPECT_EQ(control_->calls.size(), 3u);
}

TEST_F(DccPromptTest, RuntimeFailureWritesTheErrorLine) {
  // Dropping the parameters object makes the frame fail at run time. The expected text and code
  // 30000 come from the frame's catch-all, which also writes the error line.
  QVClient::State().oParms.reset();
  const std::string text = "QVClientDccPrompt.DccPrompt() Failed - Object variable not set";
  EXPECT_EQ(prompt_.DccPrompt(), 1);
  EXPECT_EQ(prompt_.lErrorCode(), 30000);
  EXPECT_EQ(prompt_.strErrorMessage(), text);
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{ErrorLine(30000, text)});
}

}  // namespace
}  // namespace qvclient::testing
