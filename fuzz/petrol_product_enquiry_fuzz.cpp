// The fuel product enquiry on what the till gives it: the card number, its
// entry, restriction code and track, answered from fuel configuration files
// that know cards from 7000 (card type 10), with the till's own product
// codes from a "FuelProductMap.ini" that the input gives.
//
// Input: a byte picking the entry (keyed, swiped, dipped, or the byte
// itself), then, cut at NUL bytes, the card number, the restriction code,
// the track and the product map.
//
// The record the checks read holds what the entry names and nothing else:
// a keyed card its number and restriction code, a swiped card its track,
// any other a chip card with number and track. The answer is a list of as
// many products as it counts, or a failure with a code and the answer as
// it was; no card number reaches the log in the clear.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/client_state.h"
#include "fuzz/fuel_files.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/operations/qvclient_petrol_product_enquiry.h"

namespace {

using qvclient::QVClientPetrolProductEnquiry;
using qvclient::QVClientTransInfo;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::WriteWorkingFuelFiles();
  const std::vector<std::string> parts = fuzz::SplitInput(data + 1, size - 1, 4);
  const fuzz::ClientState client = fuzz::FreshClientState();
  client.parms->bFuelProcessingEnabled = true;
  fuzz::WriteScratchFile("FuelProductMap.ini", parts[3]);

  QVClientPetrolProductEnquiry enquiry;
  enquiry.lDataEntry =
      static_cast<qvclient::QVPETROLPRODUCT_DATAENTRY>(data[0] < 3 ? data[0] : data[0] - 3);
  enquiry.strCardNumber = parts[0];
  enquiry.strProductRestriction = parts[1];
  enquiry.strTrackData = parts[2];

  const QVClientTransInfo record = enquiry.CheckRecord();
  switch (enquiry.lDataEntry) {
    case qvclient::QVPETROLPRODUCT_DE_KEYED:
      fuzz::Expect(record.lDataEntry == qvclient::QVTRANSINFO_DE_KEYED &&
                       record.strPAN == parts[0] && record.strProductRestriction == parts[1] &&
                       record.strTrack2Data.empty(),
                   "a keyed card is its number and restriction code");
      break;
    case qvclient::QVPETROLPRODUCT_DE_SWIPED:
      fuzz::Expect(record.lDataEntry == qvclient::QVTRANSINFO_DE_SWIPED && record.strPAN.empty() &&
                       record.strProductRestriction.empty() && record.strTrack2Data == parts[2],
                   "a swiped card is its track");
      break;
    default:
      fuzz::Expect(record.lDataEntry == qvclient::QVTRANSINFO_DE_DIPPED &&
                       record.strPAN == parts[0] && record.strProductRestriction.empty() &&
                       record.strTrack2Data == parts[2],
                   "any other card is a chip card with number and track");
      break;
  }

  const int32_t result = enquiry.ProductEnquiry();
  fuzz::Expect(result == 0 || result == 1, "the enquiry answers 0 or 1");
  const std::string& list = enquiry.strProductInfo();
  if (result == 0) {
    fuzz::Expect(
        enquiry.lProductCount() == std::count(list.begin(), list.end(), static_cast<char>(0x1E)),
        "the list holds as many products as it counts");
  } else {
    fuzz::Expect(enquiry.lErrorCode() != 0 && enquiry.lProductCount() == 0 && list.empty(),
                 "a failure sets a code and leaves the answer as it was");
  }
  const std::string log = fuzz::ClientLogText();
  fuzz::Expect(!fuzz::HoldsCardNumber(log, parts[0]) &&
                   !fuzz::HoldsCardNumber(log, fuzz::TrackCardNumber(parts[2])),
               "no card number in the log");
  return 0;
}
