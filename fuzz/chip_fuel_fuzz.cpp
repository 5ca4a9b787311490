// The PIN entry device's chip fuel requirement answer, the Allstar
// restrictions loaded from it, and the till's product lists read by the
// petrol product info class. The input is cut at NUL bytes into the answer
// payload, a product list and a product code.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/client_state.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/cards/allstar_validation.h"
#include "payment_client/cards/chip_fuel_requirement.h"
#include "payment_client/cards/petrol_product_info.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"

namespace {

using qvclient::allstarValidation;
using qvclient::QVClientPetrolProductInfo;

// Queues one answer of the fuel requirement packet type carrying the payload, runs the request
// against it, and checks the Allstar restrictions built from whatever the request accepted.
void Requirement(const std::string& payload, const std::string& code) {
  auto control = std::make_shared<qvclient::testing::ScriptedConnectionControl>();
  fuzz::QueueAnswer(*control, qvclient::TQVCLientChipFuelRequirement::kFuelRequirementPacketType,
                    payload);
  // The controller goes into the module state before FuelRequirement runs, so the request
  // exchanges with the scripted answer.
  qvclient::QVClient::State().oConnectionControl = control;

  qvclient::TQVCLientChipFuelRequirement fuel;
  const int16_t status = fuel.FuelRequirement();
  // Dropping the controller at once keeps this input's script from reaching any later request.
  qvclient::QVClient::State().oConnectionControl.reset();
  if (status != 0) {
    fuzz::Expect(fuel.lErrorCode() == 30270, "only a short answer fails");
    return;
  }
  allstarValidation v;
  // Every field the accepted answer yielded goes into the restrictions in one call.
  if (v.InitialiseRequirements(fuel.strValidationData(), fuel.bCommercialFuel(),
                               fuel.strRegistration(), fuel.strSupplementaryId(),
                               fuel.strDateTimeRestriction(), fuel.strAllowedProducts(),
                               fuel.lMaxFillVolume()) != 0) {
    fuzz::Expect(v.lErrorCode() == 30271 || v.lErrorCode() == 30272, "a refusal is 30271/30272");
    fuzz::Expect(v.strValidationResults() == "00" && v.PromptForField(0xFF),
                 "a refused object stays new");
    return;
  }
  // The list holds the input's code and up to three leading characters of the allowed products; a
  // shorter or empty allowed list gives all of it.
  v.ValidateProductCodes({code, fuel.strAllowedProducts().substr(0, 3)}, 2);
  v.ValidateRegistration(code);
  v.ValidateSupplementaryId(code);
  v.ValidateMaxFillVolume(fuel.lMaxFillVolume());
  // The fill volume is reused as seconds for a local time, so 3600 means one hour after the
  // clock's epoch.
  v.ValidateDateTime(std::chrono::local_seconds(std::chrono::seconds(fuel.lMaxFillVolume())));
  fuzz::Expect(v.strValidationResults().size() == 2, "two hexadecimal characters");
  fuzz::Expect(v.ValidateRegistration(fuel.strRegistration()), "the card's own registration");
  (void)v.IsProductAllowed(code);
}

void Products(const std::string& list) {
  for (const bool sold : {false, true}) {
    QVClientPetrolProductInfo info;
    if (info.BreakoutProducts(list, sold) != 0) {
      fuzz::Expect(info.lErrorCode() == 30156, "only a short list is refused");
      continue;
    }
    // The loop runs from 0 to one past the count, so with two products i is 0 to 3 and only 1 and
    // 2 may select.
    for (int32_t i = 0; i <= info.lProductCount() + 1; ++i) {
      const bool valid = i >= 1 && i <= info.lProductCount();
      fuzz::Expect((info.GetProductInfo(i) == 0) == valid, "every product can be selected");
      (void)info.DataFieldRequirement(qvclient::QVPETROLPRODUCTINFO_DF_VALUE, i);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The NUL-cut parts are the answer payload, the product list and the product code.
  const auto parts = fuzz::SplitInput(data, size, 3);
  Requirement(parts[0], parts[2]);
  Products(parts[1]);
  return 0;
}
