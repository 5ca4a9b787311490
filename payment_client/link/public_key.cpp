/*
 * Asks the connection controller for the public key and parses the comma-separated answer into a
 * key file. GetPublicKey builds the request, exchanges it and passes the answer payload to
 * BreakOutPayLoad. Both run under common::Guard, given the error fields and 1 as the failure
 * result.
 */
#include "payment_client/link/public_key.h"

#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/key_exchange.h"

namespace qvclient {

int32_t TQVClientPublicKey::Fail(int32_t code, std::string_view text) {
  error_code_ = code;
  error_message_ = text;
  return 1;
}

int32_t TQVClientPublicKey::GetPublicKey(TQvEncryptionKeyFile& oKeyFile, bool bSessionDeclined,
                                         const std::string& strMerchantID,
                                         const std::string& strClientID, bool bTxRequest) {
  // 0 means success and 1 failure; on failure the error fields hold the code and text of whichever
  // step failed.
  return common::Guard(kClassName, "GetPublicKey", error_code_, error_message_, int32_t{1}, [&] {
    std::string packet, payload;
    // The packet is always built as type 24 with the client ID, merchant ID and payload "0"; only
    // the type handed to Exchange changes to 63 after a refused session, and the last type passed
    // stays 24.
    if (key_exchange::BuildRequest(kRequestType, strClientID, strMerchantID,
                                   std::string(kRequestPayload), packet, error_code_,
                                   error_message_) != 0 ||
        key_exchange::Exchange(bSessionDeclined ? kDeclinedRequestType : kRequestType,
                               TQVConnectionControl::kPublicKeyTimeout, packet, bTxRequest,
                               kRequestType, payload, error_code_, error_message_) != 0)
      return int32_t{1};
    return BreakOutPayLoad(payload, oKeyFile);
  });
}

int32_t TQVClientPublicKey::BreakOutPayLoad(const std::string& payload,
                                            TQvEncryptionKeyFile& oKeyFile) {
  return common::Guard(kClassName, "BreakOutPayLoad", error_code_, error_message_, int32_t{1}, [&] {
    common::CSVRecord csv;
    std::vector<std::string> fields;
    int16_t count = 0;
    // The fields are counted before any is stored, so a broken packet or fewer than four fields
    // leaves the key file untouched; a fifth field onward is ignored.
    if (csv.BreakOutFields(fields, count, payload) != 0) return Fail(kBreakOutCode, kBreakOutText);
    if (count < kAnswerFields) return Fail(kFieldCountCode, kFieldCountText);
    oKeyFile.strKey = fields[0];
    // The answer's order is key, index, expiry date, size, so the size is read from the fourth
    // field.
    oKeyFile.lKeyIndex = common::MervascoString::SafeCLng(fields[1]);
    oKeyFile.lKeySize = common::MervascoString::SafeCLng(fields[3]);
    // The date is checked last, so a bad date fails after key, index and size are already written.
    if (!QvDate::FromDigits(fields[2], oKeyFile.dtKeyExpiryDate))
      return Fail(kExpiryCode, kExpiryText);
    return int32_t{0};
  });
}

}  // namespace qvclient
