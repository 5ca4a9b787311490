// The fuel-card checks over fuel configuration files and card data that
// arrive from outside the payment client: the card enquiry's and the
// authorisation's checks and the allowed products each answer 0, or 1 with
// a code, never a crash or arithmetic past the range of a number, whatever
// offsets and lengths the files give.
//
// Input, cut at NUL bytes: the card as "entry,card data,restriction,
// registration,odometer,international" (entry 0 keyed, 1 swiped, 3 tapped,
// 4 none; the card data is the card number, or the track of a swiped card),
// then "petct.csv", "cr.csv", "ct.csv", "cs.csv", "pc.csv", "prod.csv",
// "ac.csv", "cc.csv" and "sc.csv". A file left empty is a working one for
// card type 10 (cards from 7000), so that a short input reaches every check.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/csv_record.h"
#include "common/mervasco_string.h"
#include "fuzz/fuel_files.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/cards/fuelcard_checks.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/trans_info.h"

namespace {

using qvclient::QVClientTransInfo;
using qvclient::TQvFuelcardChecks;

using fuzz::kFuelFileCount;
using fuzz::kWorkingFuelFiles;

void Setup() {
  static const bool done = [] {
    auto parms = std::make_unique<qvclient::QVClientParms>();
    parms->strConfigFileLocation = fuzz::ScratchFolder() + "/";
    qvclient::QVClient::State().oParms = std::move(parms);
    return true;
  }();
  (void)done;
}

QVClientTransInfo Record(const std::string& card_line) {
  using common::MervascoString::SafeCLng;
  std::vector<std::string> f;
  int16_t count = 0;
  common::CSVRecord().BreakOutFields(f, count, card_line);
  f.resize(6);
  QVClientTransInfo tx;
  const int32_t entries[] = {0, 1, 3, 4};
  const int32_t pick = SafeCLng(f[0]);
  tx.lDataEntry =
      static_cast<qvclient::QVTRANSINFO_DATAENTRY>(entries[static_cast<uint32_t>(pick) % 4]);
  tx.lTransactionMode = qvclient::QVTRANSINFO_TM_CUSTPRESENT;
  if (tx.lDataEntry == qvclient::QVTRANSINFO_DE_SWIPED)
    tx.strTrack2Data = f[1];
  else
    tx.strPAN = f[1];
  tx.strProductRestriction = f[2];
  tx.strRegistrationNo = f[3];
  tx.lOdometerReading = SafeCLng(f[4]);
  tx.lInternationalCard = static_cast<qvclient::QVTRANSINFO_INTERNATIONALCARD>(SafeCLng(f[5]));
  return tx;
}

void ExpectAnswer(int32_t status, const TQvFuelcardChecks& checks, const char* what) {
  fuzz::Expect(status == 0 || status == 1, what);
  if (status == 1) fuzz::Expect(checks.lErrorCode() != 0, "a failure sets a code");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  const std::vector<std::string> parts = fuzz::SplitInput(data, size, kFuelFileCount + 1);
  for (size_t i = 0; i < kFuelFileCount; ++i)
    fuzz::WriteScratchFile(kWorkingFuelFiles[i].name,
                           parts[i + 1].empty() ? kWorkingFuelFiles[i].working : parts[i + 1]);
  const std::string folder = fuzz::ScratchFolder();
  const QVClientTransInfo card = Record(parts[0]);

  {
    QVClientTransInfo tx = card;
    TQvFuelcardChecks checks;
    int32_t bitmap = 0;
    bool bunker = false, international = false;
    ExpectAnswer(checks.CardCheckCardEnquiryStage(folder, tx, bitmap, bunker, international),
                 checks, "enquiry stage answers 0 or 1");
  }
  {
    QVClientTransInfo tx = card;
    TQvFuelcardChecks checks;
    ExpectAnswer(checks.CardCheckAuthorisationStage(folder, tx), checks,
                 "authorisation stage answers 0 or 1");
  }
  {
    QVClientTransInfo tx = card;
    TQvFuelcardChecks checks;
    const int32_t status = checks.GetAllowedProductsForFuelCard(folder, tx);
    ExpectAnswer(status, checks, "allowed products answer 0 or 1");
    const std::string& list = checks.strAllowedProductInfo();
    const auto entries = std::count(list.begin(), list.end(), '\x1e');
    fuzz::Expect(status == 0 ? checks.lAllowedProductCount() == entries
                             : checks.lAllowedProductCount() == 0 && list.empty(),
                 "the count is the list's; a failure leaves none");
  }
  return 0;
}
