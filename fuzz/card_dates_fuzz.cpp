// The card dates of a transaction record (YYMM or YYMMDD, from a track, the
// PIN entry device or the till's keyed entry), read by the card checks:
// any text gives valid, or the date's own failure, or the catch-all for a
// pair that is no number, never a crash.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "payment_client/cards/card_checks.h"

namespace qvclient {

class TQVCardChecksTestPeer {
 public:
  static int32_t StartDate(TQVCardChecks& checks, const std::string& date) {
    return checks.StartDate(date);
  }
};

}  // namespace qvclient

namespace {

using qvclient::TQVCardChecks;

void Judge(int32_t status, const TQVCardChecks& checks, int32_t own_code, const std::string& date) {
  if (status == 0) {
    fuzz::Expect(date.size() == 4 || date.size() == 6, "only YYMM or YYMMDD is valid");
    return;
  }
  fuzz::Expect(status == 1, "0 or 1");
  fuzz::Expect(checks.lErrorCode() == own_code || checks.lErrorCode() == 30000,
               "the date's own code or the catch-all");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string date(fuzz::AsText(data, size));
  TQVCardChecks expiry;
  Judge(expiry.ExpiryDate(date), expiry, TQVCardChecks::kInvalidExpiryDateCode, date);
  TQVCardChecks start;
  Judge(qvclient::TQVCardChecksTestPeer::StartDate(start, date), start,
        TQVCardChecks::kInvalidStartDateCode, date);
  return 0;
}
