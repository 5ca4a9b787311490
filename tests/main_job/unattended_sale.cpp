/*
 * Sets up the add-in's stored settings and runs an unattended chip sale through its non-GUI hook.
 * WriteUnattendedSettings points the process's registry root at the run folder, creates the
 * add-in's key and writes each numbered setting. RunUnattendedSale then uses one hook object to
 * start, enquire, authorise and end. A second hook object confirms that sale by the reference the
 * first one returned. Each hook is ended whether its steps succeeded or not.
 */
#include "tests/main_job/unattended_sale.h"

#include "addin/hooks/non_gui_transaction_hook.h"
#include "addin/settings/cc_addin_registry.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "tests/main_job/sale.h"

namespace mainjob {
namespace {

constexpr const char* kKeyPath = "SOFTWARE\\Mervasco\\ccaddin";

}  // namespace

bool WriteUnattendedSettings(const std::string& config_folder, const std::string& config_file,
                             const std::string& run_folder, const std::string& password) {
  // The root must be set before the key is created, so the key and every setting are written under
  // `run_folder`/registry.
  platform::SetRegistryRoot(platform::JoinPath(run_folder, "registry"));
  platform::RegistryKey key;
  if (!platform::RegistryKey::Create(platform::RegHive::LocalMachine, kKeyPath, key).ok())
    return false;
  ccaddin::TCcAddinRegistry r;
  r.strConfigFileLocation = config_folder;
  r.strConfigFileName = config_file;
  r.strQuorvaneMerchantId = "21234567";
  r.strQuorvaneClientId = "101";
  r.strQuorvanePassword = password;
  r.strReceiptFileLocation = platform::JoinPath(run_folder, "receipts");
  r.strbaseCurrency = kCurrency;
  r.lBaseCurrencyExponent = 2;
  r.strPedLanguageCode = "en";
  // Writes settings 0 through 90 inclusive, 91 calls in all.
  for (int32_t number = 0; number <= 90; ++number) r.WriteRegistry(number);
  return true;
}

UnattendedOutcome RunUnattendedSale() {
  using namespace ccaddin;
  UnattendedOutcome o;
  // Set first, so an outcome that fails early still shows the sale was attempted.
  o.ran = true;
  TTillInformation till;
  till.strMerchantName = "Main Job Kiosk";
  till.strAddressLine1 = "1 High St";
  till.strStoreNumber = "12";
  till.strTillNumber = "3";
  till.strReceiptNumber = "4567";
  const auto fail = [&o](const char* step, const TNonGuiTransactionHook2& hook) {
    o.failed_step = step;
    o.text = hook.strErrorMessage();
  };
  {
    TNonGuiTransactionHook2 hook;
    TTransactionInfo info;
    if (hook.StartTransaction() != 0) {
      fail("unattended StartTransaction", hook);
      return o;
    }
    // Only results above RETURNCODE_SUCCESS count as a failure here, while authorisation must
    // equal it exactly.
    if (hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, kUnattendedAmount, till) >
        RETURNCODE_SUCCESS) {
      fail("unattended CardEnquiry", hook);
    } else if (hook.AuthoriseTransaction(MRV_TT_SALE, kUnattendedAmount, 0, till, info) !=
               RETURNCODE_SUCCESS) {
      fail("unattended AuthoriseTransaction", hook);
    } else {
      o.reference = hook.strTransactionReference();
      o.merchant_receipt = hook.strMerchantReceipt();
    }
    // Called on success and failure alike, before the first hook's scope ends.
    hook.EndTransaction();
    if (!o.failed_step.empty()) return o;
  }
  // Created only after the first hook has been ended and has gone out of scope; it works only from
  // the reference the first hook returned.
  TNonGuiTransactionHook2 confirmer;
  TTransactionInfo info;
  if (confirmer.StartTransaction() != 0) {
    fail("unattended StartTransaction (confirmation)", confirmer);
    return o;
  }
  if (!confirmer.ConfirmTransaction(CONFIRMTYPE_AUTHORISED, o.reference, "", till, info)) {
    fail("unattended ConfirmTransaction", confirmer);
  } else {
    o.customer_receipt = info.strCustomerReceipt;
    // Replaces the first hook's merchant receipt with the confirmer's.
    o.merchant_receipt = confirmer.strMerchantReceipt();
    o.response = info.lResponseCode;
  }
  confirmer.EndTransaction();
  return o;
}

}  // namespace mainjob
