// The switch's answers to the pre-authorisation information, gratuity,
// limits, card token and tax-free requests: any payload is read or refused
// without a crash, and a refused one changes no output.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payment_client/operations/qvclient_card_token.h"
#include "payment_client/operations/qvclient_gratuity.h"
#include "payment_client/operations/qvclient_preauth_info.h"
#include "payment_client/operations/qvclient_tfs.h"
#include "payment_client/operations/qvclient_transaction_limits.h"

namespace {

// Aborts on any result other than 0 (read) or 1 (refused), and on a refusal when `unchanged` is
// false. `unchanged` describes the outputs as a fresh object of the type holds them.
void Check(int32_t result, bool unchanged) {
  if (result != 0 && result != 1) std::abort();
  if (result == 1 && !unchanged) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvclient;
  // The raw bytes become the payload as they are, embedded NULs included, so every reader sees
  // exactly the fuzzer's input.
  const std::string payload(reinterpret_cast<const char*>(data), size);

  QVClientPreAuthInfo preauth;
  Check(preauth.BreakOutPayLoad(payload),
        preauth.strAuthCode().empty() && !preauth.bEmvPreAuth() && preauth.lDccStatus() == 0);

  QVClientGratuity gratuity;
  Check(gratuity.BreakOutPayload(payload),
        gratuity.strAuthMessage().empty() && gratuity.lResponseCode() == QVGRATUITY_RC_NONE);
  // Whether or not the payload was read, the gratuity response code must stay within 0 to 3.
  if (gratuity.lResponseCode() < 0 || gratuity.lResponseCode() > 3) std::abort();

  QVClientTransactionLimits limits;
  Check(limits.BreakOutPayload(payload),
        limits.lFloorLimit() == 0 && !limits.bReversalsAllowed() && limits.lOnlinePolicy() == 0);

  QVClientCardToken token;
  const int32_t tokened = token.BreakOutPayload(payload);
  Check(tokened, token.strToken().empty());
  // An accepted token payload must come back as the token, whole and unaltered.
  if (tokened == 0 && token.strToken() != payload) std::abort();

  QVClientTfsSave save;
  // A form number set beforehand lets the check see that a refused packet leaves it untouched.
  save.strFormNumber = "F1";
  Check(save.BreakOutPacket(payload),
        save.strFormNumber == "F1" && save.lResponseCode() == QVTFSSAVE_RC_NONE);

  QVClientTfsReceiptInfo receipt;
  Check(receipt.BreakOutPayload(payload), receipt.strTouristName().empty() &&
                                              receipt.lQuantity() == 0 &&
                                              receipt.lResponseCode() == QVTFSRECEIPT_RC_NONE);

  QVClientTfsConfirm confirm;
  Check(confirm.BreakOutPayLoad(payload), confirm.lTransactionReference() == 0);

  QVClientTfsRefundData refund;
  Check(refund.BreakOutPayload(payload),
        refund.strAdminFee().empty() && refund.lCalculationType() == QVTFSREFUNDDATA_CT_NONE);
  return 0;
}
