/*
 * Asks the PIN entry device for the chip's fuel restrictions and stores the seven fields of its
 * answer. FuelRequirement wraps Exchange, which builds the request header from the connection
 * controller's client and merchant IDs and sends it. Exchange then hands the answer payload to
 * BreakPayLoad to parse. Failures set error_code_ and error_message_, and FuelRequirement logs
 * them once.
 */
#include "payment_client/cards/chip_fuel_requirement.h"

#include <memory>
#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/key_exchange.h"
#include "payment_client/link/qvclient_module.h"

namespace qvclient {

int16_t TQVCLientChipFuelRequirement::FuelRequirement() {
  return common::Guard(kClassName, "FuelRequirement", error_code_, error_message_, int16_t{1},
                       [&]() -> int16_t {
                         if (Exchange() == 0) return 0;
                         // Logging happens only here, so a failure anywhere in Exchange or
                         // BreakPayLoad is written once.
                         QVClient::gLog().LogErrorCodeAndMsg(error_code_, error_message_);
                         return 1;
                       });
}

int16_t TQVCLientChipFuelRequirement::Exchange() {
  const std::shared_ptr<TQVConnectionControl> control = QVClient::State().oConnectionControl;
  // Without a controller the IDs are empty and the request is still built and sent.
  const std::string client_id = control ? control->GetCurrentClientID() : std::string();
  const std::string merchant_id = control ? control->GetCurrentMerchantID() : std::string();
  std::string packet, payload;
  if (key_exchange::BuildRequest(kFuelRequirementPacketType, client_id, merchant_id, "", packet,
                                 error_code_, error_message_) != 0)
    return 1;
  // Sent as packet type 0: the PIN entry device's packets go in the clear.
  if (key_exchange::Exchange(0, kTimeoutIndex, packet, true, kFuelRequirementPacketType, payload,
                             error_code_, error_message_) != 0)
    return 1;
  return BreakPayLoad(payload);
}

int16_t TQVCLientChipFuelRequirement::BreakPayLoad(const std::string& strPayLoad) {
  return common::Guard(
      kClassName, "BreakPayLoad", error_code_, error_message_, int16_t{1}, [&]() -> int16_t {
        std::vector<std::string> fields;
        int16_t count = 0;
        // Fewer than seven fields fails, and any fields past the seventh are ignored. The
        // properties are set only after this check, so a failed parse leaves them as they were.
        if (common::CSVRecord().BreakOutFields(fields, count, strPayLoad) != 0 ||
            count < static_cast<int16_t>(kAnswerFields)) {
          error_code_ = kFieldCountCode;
          error_message_ = std::string(kFieldCountText);
          return 1;
        }
        validation_data_ = fields[0];
        commercial_fuel_ = fields[1] == "C";
        registration_ = fields[2];
        supplementary_id_ = fields[3];
        date_time_restriction_ = fields[4];
        allowed_products_ = fields[5];
        max_fill_volume_ = common::MervascoString::SafeCLng(fields[6]);
        constexpr std::size_t kCodeLength = 3;
        // Products are logged only when the string's length is a nonzero multiple of three:
        // 199250311 logs 199, 250 and 311, while an 8-character string is kept but not logged.
        if (!allowed_products_.empty() && allowed_products_.size() % kCodeLength == 0) {
          for (std::size_t i = 0; i < allowed_products_.size(); i += kCodeLength)
            QVClient::gLog().Logit(std::string(kProductLogText) +
                                   allowed_products_.substr(i, kCodeLength));
        }
        return 0;
      });
}

}  // namespace qvclient
