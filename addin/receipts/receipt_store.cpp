/*
 * Keeps one process-wide list of the receipt copies that were not printed, guarded by a mutex. The
 * CreditCardCommon functions and the TReceiptProvider members all forward to it. Every read takes
 * the lock and returns a copy of the record. An index outside the list reads as a default record.
 */
#include "addin/receipts/receipt_store.h"

#include <mutex>
#include <utility>
#include <vector>

#include "addin/settings/settings_copies.h"

namespace ccaddin {
namespace {

// The defaults (empty text, RECEIPTTYPE_UNKNOWN, no signature) are what every read outside the
// store returns.
struct StoredReceipt {
  std::string strReceiptText;
  int32_t lReceiptType = RECEIPTTYPE_UNKNOWN;
  bool bSignatureRequired = false;
};

class ReceiptStore {
 public:
  void Clear() {
    std::lock_guard lock(mutex_);
    receipts_.clear();
  }
  void Add(StoredReceipt receipt) {
    std::lock_guard lock(mutex_);
    receipts_.push_back(std::move(receipt));
  }
  int32_t Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(receipts_.size());
  }
  // A copy of receipt `index`; a default record outside the store.
  StoredReceipt At(int32_t index) const {
    std::lock_guard lock(mutex_);
    // The sign test runs before the cast, so -1 is rejected instead of becoming a huge size_t. The
    // copy is made under the lock, so a concurrent Add that grows the vector cannot move the
    // record mid-read.
    if (index < 0 || static_cast<size_t>(index) >= receipts_.size()) return {};
    return receipts_[static_cast<size_t>(index)];
  }

 private:
  // Mutable so that the const readers Count and At can lock it too.
  mutable std::mutex mutex_;
  std::vector<StoredReceipt> receipts_;
};

// A function-local static, built on first use; C++ makes that construction thread-safe, so the
// first reader and the first writer may race to it.
ReceiptStore& Store() {
  static ReceiptStore store;
  return store;
}

// Relies on the merchant kinds being the contiguous values 1 to 3 of MERVASCO_RECEIPTTYPE.
bool IsMerchantCopy(int32_t lReceiptType) {
  return lReceiptType >= RECEIPTTYPE_MERCHANTAUTHORISED &&
         lReceiptType <= RECEIPTTYPE_MERCHANTCANCELLED;
}

}  // namespace

namespace CreditCardCommon {

void InitialiseStoredReceipts() {
  Store().Clear();
}

int32_t GetStoredReceiptCount() {
  return Store().Count();
}

std::string GetStoredReceiptText(int32_t lIndex) {
  return Store().At(lIndex).strReceiptText;
}

int32_t GetStoredReceiptType(int32_t lIndex) {
  return Store().At(lIndex).lReceiptType;
}

bool IsStoredReceiptSignatureRequired(int32_t lIndex) {
  return Store().At(lIndex).bSignatureRequired;
}

void AddStoredReceipt(int32_t lReceiptType, std::string_view strText, std::string_view /*strPan*/,
                      bool bSignatureRequired) {
  // Any exception, from reading the settings or from copying the text, is swallowed, so a failed
  // add only leaves that receipt out.
  try {
    if (IsMerchantCopy(lReceiptType) && !Settings().bMakeMerchantReceiptsAvailableToClient) return;
    Store().Add({std::string(strText), lReceiptType, bSignatureRequired});
  } catch (...) {
  }
}

}  // namespace CreditCardCommon

int32_t TReceiptProvider::GetReceiptCount() const {
  return CreditCardCommon::GetStoredReceiptCount();
}

std::string TReceiptProvider::GetReceiptText(int32_t lReceiptIndex) const {
  return CreditCardCommon::GetStoredReceiptText(lReceiptIndex);
}

int32_t TReceiptProvider::GetReceiptType(int32_t lReceiptIndex) const {
  return CreditCardCommon::GetStoredReceiptType(lReceiptIndex);
}

bool TReceiptProvider::IsSignatureRequired(int32_t lReceiptIndex) const {
  return CreditCardCommon::IsStoredReceiptSignatureRequired(lReceiptIndex);
}

void TReceiptProvider::InitialiseReceipts() {
  CreditCardCommon::InitialiseStoredReceipts();
}

const platform::automation::MemberTable<TReceiptProvider>& TReceiptProvider::Members() {
  using namespace platform::automation;
  using C = TReceiptProvider;
  // Built once, on the first call; each member answers to its name or to the id beside it.
  static const MemberTable<C> table = {
      Method<&C::GetReceiptCount>("GetReceiptCount").WithId(0x60030000),
      Method<&C::GetReceiptText>("GetReceiptText").WithId(0x60030001),
      Method<&C::GetReceiptType>("GetReceiptType").WithId(0x60030002),
      Method<&C::IsSignatureRequired>("IsSignatureRequired").WithId(0x60030003),
      Method<&C::InitialiseReceipts>("InitialiseReceipts").WithId(0x60030004),
  };
  return table;
}

}  // namespace ccaddin
