// The print decision for one receipt copy (module CreditCardCommon): whether
// the copy is produced (printed by the add-in) or not (built as text only
// for the receipt store).
#pragma once

#include <cstdint>

#include "payment_client/qvclient.h"

namespace ccaddin::CreditCardCommon {

// The copy kinds, MERVASCO_RECEIPTTYPE less 1.
inline constexpr int32_t kMerchantAuthorisedKind = 0;
inline constexpr int32_t kCustomerAuthorisedKind = 3;
inline constexpr int32_t kCustomerCancelledKind = 5;

inline constexpr const char* kReceiptQuestionTitles[] = {
    "TRANSACTION AUTHORISED", "TRANSACTION DECLINED", "TRANSACTION CANCELLED"};
inline constexpr const char* kReceiptQuestion = "Does customer require a receipt?";
inline constexpr const char* kReceiptQuestionYes = "Yes";
inline constexpr const char* kReceiptQuestionNo = "No";

// True when the copy of `lReceiptKind` (0 to 5) is produced. The setting
// lPrintReceiptsBitmap 1 produces every copy; otherwise its bit kind + 1
// suppresses that kind, except a merchant authorised copy that a refund
// (with bRefundSigOnMerchCopy) or a signature needs, when merchant copies
// are not made available to the client. A customer copy of a tapped card
// without verification is, with `bPromptAllowed` and
// bPromptTappedCustomerReceipt, produced only when the customer answers Yes
// to the question (through the installed dialog service: none answers No).
bool AskCustomerReceiptRequired(int32_t lReceiptKind,
                                const qvclient::QVClientTransInfo& oTransRecord,
                                bool bPromptAllowed);

}  // namespace ccaddin::CreditCardCommon
