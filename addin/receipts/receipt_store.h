// The receipt store (module CreditCardCommon): the copies of the current or
// last transaction that the add-in did not print, for a caller that prints
// them itself, and TReceiptProvider, the public class that reads it.
//
// One store serves the whole process. Every hook call empties it at its
// start; the transaction window appends to it; any thread may read it at
// any time (the till bridge polls it from a thread of its own while a
// transaction runs). A record once added never changes or moves until the
// store is emptied, so a reader that saw a count n may read indexes 0 to
// n - 1.
//
// Card numbers: a stored copy keeps the masked number it was built with,
// whatever the settings say, since the store's texts leave the add-in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/member_table.h"

namespace ccaddin {

// The kinds of receipt (type library).
enum MERVASCO_RECEIPTTYPE : int32_t {
  RECEIPTTYPE_UNKNOWN = 0,
  RECEIPTTYPE_MERCHANTAUTHORISED = 1,
  RECEIPTTYPE_MERCHANTDECLINED = 2,
  RECEIPTTYPE_MERCHANTCANCELLED = 3,
  RECEIPTTYPE_CUSTOMERAUTHORISED = 4,
  RECEIPTTYPE_CUSTOMERDECLINED = 5,
  RECEIPTTYPE_CUSTOMERCANCELLED = 6,
};

namespace CreditCardCommon {

// Empties the store.
void InitialiseStoredReceipts();
int32_t GetStoredReceiptCount();
// The text, kind and signature flag of receipt `lIndex` (from 0); the empty
// text, RECEIPTTYPE_UNKNOWN and false outside 0 to count - 1.
std::string GetStoredReceiptText(int32_t lIndex);
int32_t GetStoredReceiptType(int32_t lIndex);
bool IsStoredReceiptSignatureRequired(int32_t lIndex);

// Appends one copy. A merchant copy (kinds 1 to 3) is stored only when the
// setting bMakeMerchantReceiptsAvailableToClient is on. The text is stored
// as built, with its card number masked; `strPan` is not stored anywhere.
// Silent.
void AddStoredReceipt(int32_t lReceiptType, std::string_view strText, std::string_view strPan,
                      bool bSignatureRequired);

}  // namespace CreditCardCommon

// Reads and empties the one store; holds nothing of its own, so every
// provider on every thread sees the same receipts.
class TReceiptProvider {
 public:
  int32_t GetReceiptCount() const;
  std::string GetReceiptText(int32_t lReceiptIndex) const;
  int32_t GetReceiptType(int32_t lReceiptIndex) const;
  bool IsSignatureRequired(int32_t lReceiptIndex) const;
  void InitialiseReceipts();

  // The late-bound members, with their published dispatch ids.
  static const platform::automation::MemberTable<TReceiptProvider>& Members();
};

}  // namespace ccaddin
