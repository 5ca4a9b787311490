/*
 * Decides whether one receipt copy is produced. It reads the shared settings and, for a tapped,
 * unverified customer copy, asks the customer through the dialog service after copying the
 * question's texts into the shared state. Any exception is swallowed, and the decision reached
 * before it is returned.
 */
#include "addin/core/receipt_question.h"

#include "addin/core/addin_state.h"
#include "platform/forms/dialog_service.h"

namespace ccaddin::CreditCardCommon {

bool AskCustomerReceiptRequired(int32_t lReceiptKind,
                                const qvclient::QVClientTransInfo& oTransRecord,
                                bool bPromptAllowed) {
  bool required = false;
  try {
    const AddinSettings& settings = Settings();
    const int32_t bitmap = settings.lPrintReceiptsBitmap;
    // Only exactly 1 short-circuits, whatever the kind; a bitmap such as 3 still goes through the
    // bit test, where bit 1 suppresses kind 0.
    if (bitmap == 1) return true;
    if (lReceiptKind < kMerchantAuthorisedKind || lReceiptKind > kCustomerCancelledKind)
      return false;
    // Bit kind + 1 suppresses the copy: kind 3 tests the value 16, so bitmap 16 gives false for
    // it.
    required = (bitmap & (1 << (lReceiptKind + 1))) == 0;

    const bool refund = oTransRecord.lTransactionType == qvclient::QVTRANSINFO_TT_REFUND;
    // This can only bring back a kind-0 copy that the bitmap suppressed.
    if (!required && lReceiptKind == kMerchantAuthorisedKind &&
        !settings.bMakeMerchantReceiptsAvailableToClient) {
      required =
          (refund && settings.bRefundSigOnMerchCopy) ||
          (oTransRecord.lCustomerVerification == qvclient::QVTRANSINFO_CV_SIGNATURE && !refund);
    }

    if (bPromptAllowed && required && lReceiptKind >= kCustomerAuthorisedKind &&
        oTransRecord.lDataEntry == qvclient::QVTRANSINFO_DE_TAPPED &&
        oTransRecord.lCustomerVerification == qvclient::QVTRANSINFO_CV_NONE &&
        settings.bPromptTappedCustomerReceipt) {
      // The question's texts in the shared state's question fields, as the
      // question dialog reads them, and its answer through the dialogs.
      const char* title = kReceiptQuestionTitles[lReceiptKind - kCustomerAuthorisedKind];
      AddinState& state = State();
      state.strQuestionTitle = title;
      state.strQuestionText = kReceiptQuestion;
      state.strQuestionYesCaption = kReceiptQuestionYes;
      state.strQuestionNoCaption = kReceiptQuestionNo;
      state.bQuestionAnswer = false;
      // The customer's answer replaces the decision outright.
      required = platform::forms::AskQuestion(title, kReceiptQuestion, kReceiptQuestionYes,
                                              kReceiptQuestionNo);
    }
  } catch (...) {
  }
  return required;
}

}  // namespace ccaddin::CreditCardCommon
