/*
 * Drives AskCustomerReceiptRequired through a table of settings, receipt kinds and transaction
 * records, each row with a scripted dialog answer. Each row checks both the decision and exactly
 * which question, if any, was put to the dialogs. Shared settings carry from row to row, so the
 * loop rewrites all four settings it uses on every row. A second test covers the call with no
 * dialog service installed.
 */
#include "addin/core/receipt_question.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/core/addin_state.h"
#include "platform/forms/scripted_dialogs.h"

namespace ccaddin::CreditCardCommon {
namespace {

using platform::forms::Question;
using platform::forms::ScriptedDialogs;
using namespace qvclient;

// A transaction by how it was entered, verified and of which type.
QVClientTransInfo Record(QVTRANSINFO_DATAENTRY entry, QVTRANSINFO_CUSTOMERVERIFICATION verification,
                         QVTRANSINFO_TRANSTYPES type = QVTRANSINFO_TT_SALE) {
  QVClientTransInfo r;
  r.lDataEntry = entry;
  r.lCustomerVerification = verification;
  r.lTransactionType = type;
  return r;
}

// Resetting the shared state both before and after keeps one test's settings and question fields
// from reaching another.
class ReceiptQuestionTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAddinState(); }
  void TearDown() override { ResetAddinState(); }
};

TEST_F(ReceiptQuestionTest, TheBitmapTheMerchantExceptionsAndTheTappedCardQuestion) {
  const QVClientTransInfo tapped = Record(QVTRANSINFO_DE_TAPPED, QVTRANSINFO_CV_NONE);
  const QVClientTransInfo signed_sale = Record(QVTRANSINFO_DE_SWIPED, QVTRANSINFO_CV_SIGNATURE);
  const QVClientTransInfo signed_refund =
      Record(QVTRANSINFO_DE_SWIPED, QVTRANSINFO_CV_SIGNATURE, QVTRANSINFO_TT_REFUND);
  const QVClientTransInfo pin_refund =
      Record(QVTRANSINFO_DE_DIPPED, QVTRANSINFO_CV_ONLINEPIN, QVTRANSINFO_TT_REFUND);
  struct Case {
    const char* why;
    // Worked bitmaps: 2 sets bit 1 and suppresses kind 0, 4 suppresses kind 1, 8 kind 2, 16 kind 3
    // and 32 kind 4. Each such row therefore tests either a merchant exception or the suppression
    // of that one kind.
    int32_t bitmap;
    int32_t kind;
    QVClientTransInfo record;
    bool available = false, refund_signature = false, prompt_setting = true, allowed = true;
    // The suppressed and out-of-range rows script true, showing that a Yes which is never asked
    // for does not produce the copy.
    bool answer = false;  // the customer's, when asked
    bool produced = false;
    // Rows that expect no question leave this null, and the loop then expects an empty list of
    // asked questions.
    const char* asked = nullptr;  // the question's title
  } cases[] = {
      {"bitmap 1 asks nothing", 1, 3, tapped, false, false, true, true, false, true},
      {"bitmap 1, any kind", 1, 9, tapped, false, false, true, true, false, true},
      {"bitmap 0 asks", 0, 3, tapped, false, false, true, true, true, true,
       "TRANSACTION AUTHORISED"},
      {"declined, answered No", 0, 4, tapped, false, false, true, true, false, false,
       "TRANSACTION DECLINED"},
      {"cancelled, answered Yes", 0, 5, tapped, false, false, true, true, true, true,
       "TRANSACTION CANCELLED"},
      {"merchant copies are never asked about", 0, 0, tapped, false, false, true, true, false,
       true},
      {"not allowed by the caller", 0, 3, tapped, false, false, true, false, false, true},
      {"not asked without the setting", 0, 3, tapped, false, false, false, true, false, true},
      {"a verified tap is not asked", 0, 3, Record(QVTRANSINFO_DE_TAPPED, QVTRANSINFO_CV_ONLINEPIN),
       false, false, true, true, false, true},
      {"a suppressed customer kind is never asked", 16, 3, tapped, false, false, true, true, true,
       false},
      {"suppressed declined customer copy", 32, 4, tapped, false, false, true, true, true, false},
      {"suppressed merchant declined", 4, 1, signed_sale, false, false, true, true, false, false},
      {"suppressed merchant cancelled", 8, 2, signed_sale, false, false, true, true, false, false},
      {"a signature needs the merchant copy", 2, 0, signed_sale, false, false, true, true, false,
       true},
      {"unless merchant copies go to the client", 2, 0, signed_sale, true, false, true, true, false,
       false},
      {"a refund with its setting, whatever the verification", 2, 0, pin_refund, false, true, true,
       true, false, true},
      {"a signed refund without the setting", 2, 0, signed_refund, false, false, true, true, false,
       false},
      {"an unverified sale's merchant copy", 2, 0, tapped, false, false, true, true, false, false},
      {"a kind past 5", 0, 6, tapped, false, false, true, true, true, false},
      {"a negative kind", 0, -1, tapped, false, false, true, true, true, false},
  };
  // Each row gets a fresh scripted dialog service installed for that iteration, so the recorded
  // questions belong to that row alone.
  for (const Case& c : cases) {
    AddinSettings& s = Settings();
    s.lPrintReceiptsBitmap = c.bitmap;
    s.bMakeMerchantReceiptsAvailableToClient = c.available;
    s.bRefundSigOnMerchCopy = c.refund_signature;
    s.bPromptTappedCustomerReceipt = c.prompt_setting;
    ScriptedDialogs dialogs;
    platform::forms::ScopedDialogService installed(dialogs);
    dialogs.Answer(c.answer);
    EXPECT_EQ(AskCustomerReceiptRequired(c.kind, c.record, c.allowed), c.produced) << c.why;
    // The expected question pairs the row's title with the fixed question text and captions.
    const std::vector<Question> asked =
        c.asked ? std::vector<Question>{{c.asked, "Does customer require a receipt?", "Yes", "No"}}
                : std::vector<Question>{};
    EXPECT_EQ(dialogs.Asked(), asked) << c.why;
    // The question fields are checked only when a question was expected, since rows that ask
    // nothing leave whatever an earlier row wrote there.
    if (c.asked) {
      EXPECT_EQ(State().strQuestionTitle, c.asked) << "the question dialog's fields";
      EXPECT_EQ(State().strQuestionText, "Does customer require a receipt?");
    }
  }
}

TEST_F(ReceiptQuestionTest, WithNoDialogServiceTheQuestionAnswersNo) {
  Settings().lPrintReceiptsBitmap = 0;
  Settings().bPromptTappedCustomerReceipt = true;
  // Confirms that no service is installed, so the question below has no dialog to answer it.
  ASSERT_EQ(platform::forms::GetDialogService(), nullptr);
  EXPECT_FALSE(
      AskCustomerReceiptRequired(3, Record(QVTRANSINFO_DE_TAPPED, QVTRANSINFO_CV_NONE), true));
  // With prompting not allowed, the same record's copy is produced, which shows that the false
  // above came from the unanswered question and not from the bitmap.
  EXPECT_TRUE(
      AskCustomerReceiptRequired(3, Record(QVTRANSINFO_DE_TAPPED, QVTRANSINFO_CV_NONE), false));
}

}  // namespace
}  // namespace ccaddin::CreditCardCommon
