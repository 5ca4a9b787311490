// The Allstar (chip fuel card) stages of the fuel-card checks on what the
// PIN pad and the till give them: the card enquiry reads the restrictions
// on the chip from the PIN pad's answer and keeps them with the connection
// controller for the card; the allowed products and the authorisation of
// the same card take them back, the authorisation judging the till's sold
// products, registration and supplementary id against them.
//
// Input: a byte of choices (bit 0 the authorisation is of another card),
// then, cut at NUL bytes, the PIN pad's chip fuel requirement answer, the
// sold products, the registration, the supplementary id, and "pc.csv"
// (empty: a working product file).
//
// Restrictions are kept exactly when the enquiry passes, and only for its
// card; the authorisation never leaves them behind, and another card's
// authorisation or product list is refused with "Processing Failed". The
// product list holds as many products as it counts; a passed authorisation
// gives two hexadecimal digits of results. No card number reaches the log.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/client_state.h"
#include "fuzz/fuel_files.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/cards/allstar_validation.h"
#include "payment_client/cards/chip_fuel_requirement.h"
#include "payment_client/cards/fuelcard_checks.h"
#include "payment_client/record/trans_info.h"

namespace {

using qvclient::QVClientTransInfo;
using qvclient::TQvFuelcardChecks;

constexpr const char* kCard = "7000120345678901";
constexpr const char* kOtherCard = "7000120345678919";

QVClientTransInfo ChipCard(const std::string& card) {
  QVClientTransInfo tx;
  tx.InitFields();
  tx.lDataEntry = qvclient::QVTRANSINFO_DE_DIPPED;
  tx.lTransactionMode = qvclient::QVTRANSINFO_TM_CUSTPRESENT;
  tx.strPAN = card;
  return tx;
}

bool Kept(const fuzz::ClientState& client) {
  return client.control->allstar != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::WriteWorkingFuelFiles();
  const bool other_card = (data[0] & 0x01) != 0;
  const std::vector<std::string> parts = fuzz::SplitInput(data + 1, size - 1, 5);
  const fuzz::ClientState client = fuzz::FreshClientState();
  fuzz::WriteScratchFile("pc.csv",
                         parts[4].empty() ? fuzz::kWorkingFuelFiles[4].working : parts[4]);
  const std::string folder = fuzz::ScratchFolder();
  fuzz::QueueAnswer(*client.control,
                    qvclient::TQVCLientChipFuelRequirement::kFuelRequirementPacketType, parts[0]);

  bool kept = false;
  {
    QVClientTransInfo tx = ChipCard(kCard);
    TQvFuelcardChecks checks;
    int32_t bitmap = 0;
    bool bunker = false, international = false;
    const int32_t status =
        checks.CardCheckCardEnquiryStage(folder, tx, bitmap, bunker, international);
    fuzz::Expect(status == 0 || status == 1, "the enquiry answers 0 or 1");
    if (status == 1) fuzz::Expect(checks.lErrorCode() != 0, "a failed enquiry sets a code");
    kept = Kept(client);
    fuzz::Expect(kept == (status == 0), "restrictions are kept exactly when the enquiry passes");
  }
  const std::string card = other_card ? kOtherCard : kCard;
  {
    QVClientTransInfo tx = ChipCard(card);
    TQvFuelcardChecks checks;
    const int32_t status = checks.GetAllowedProductsForFuelCard(folder, tx);
    fuzz::Expect(status == 0 || status == 1, "the product list answers 0 or 1");
    const std::string& list = checks.strAllowedProductInfo();
    if (status == 0) {
      fuzz::Expect(kept && !other_card, "only the card's own restrictions give its products");
      fuzz::Expect(checks.lAllowedProductCount() ==
                       std::count(list.begin(), list.end(), static_cast<char>(0x1E)),
                   "the list holds as many products as it counts");
    } else {
      fuzz::Expect(checks.lAllowedProductCount() == 0 && list.empty(), "a refused list is empty");
    }
    if (!kept || other_card)
      fuzz::Expect(status == 1 && checks.lErrorCode() == TQvFuelcardChecks::kProcessingFailedCode,
                   "without the card's restrictions: Processing Failed");
  }
  {
    QVClientTransInfo tx = ChipCard(card);
    tx.strPetrolProductInfo = parts[1];
    tx.strRegistrationNo = parts[2];
    tx.strSupplementaryId = parts[3];
    TQvFuelcardChecks checks;
    const int32_t status = checks.CardCheckAuthorisationStage(folder, tx);
    fuzz::Expect(status == 0 || status == 1, "the authorisation answers 0 or 1");
    fuzz::Expect(!Kept(client), "the authorisation leaves no restrictions behind");
    if (!kept || other_card)
      fuzz::Expect(status == 1 && checks.lErrorCode() == TQvFuelcardChecks::kProcessingFailedCode,
                   "without the card's restrictions: Processing Failed");
    if (status == 0) {
      const std::string& results = tx.strFuelValidationResults;
      fuzz::Expect(
          results.size() == 2 && std::all_of(results.begin(), results.end(),
                                             [](unsigned char c) { return std::isxdigit(c) != 0; }),
          "the results are two hexadecimal digits");
    } else {
      fuzz::Expect(checks.lErrorCode() != 0, "a failed authorisation sets a code");
    }
  }
  const std::string log = fuzz::ClientLogText();
  fuzz::Expect(!fuzz::HoldsCardNumber(log, kCard) && !fuzz::HoldsCardNumber(log, kOtherCard),
               "no card number in the log");
  return 0;
}
