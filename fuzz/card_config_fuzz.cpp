// Offline card configuration files arrive from outside the payment client:
// any text, written as the file, is read, looked up and split into fields
// without failing.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "payment_client/cards/card_configuration.h"
#include "platform/path.h"

namespace {

// The fuzz support's scratch folder, in memory where the system has a memory
// file system: each input's writes and flushes cost nothing on disk.
const std::string& Folder() {
  return fuzz::ScratchFolder();
}

void ReadEveryField(qvclient::TQVCardConfiguration& cfg) {
  for (int32_t table = 0; table <= 8; ++table) {
    const auto t = static_cast<qvclient::CARDCFG_TABLE>(table);
    const int32_t count = cfg.GetRecordCount(t);
    for (int32_t index = -1; index <= count; ++index) {
      for (int32_t field = 0; field <= 33; ++field) {
        cfg.GetFieldValue(t, static_cast<qvclient::CARDCFG_FIELD>(field), index);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = Folder();
  {
    std::ofstream out(folder + "/M100.cfg", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  qvclient::TQVCardConfiguration cfg;
  int32_t a = 0, b = 0, c = 0;
  std::string text;
  cfg.GetOfflineClientPrivileges(folder, "M100", "C7", a);
  cfg.GetOfflineClientPosFeatures(folder, "M100", "C7", a);
  cfg.GetTransRefNumber(folder, "M100", "C7", text);
  cfg.GetReceiptInfo(folder, "M100", "C7", text);
  cfg.GetMaxOfflineLimits(folder, "M100", "C7", a, b, c);

  const struct {
    const char* id;
    const char* number;
    bool chip, cheque;
  } cards[] = {
      {"4761739001010119", "", false, false},
      {"A0000000031010", "5312345678901234", true, false},
      {"", "", false, true},
  };
  for (const auto& card : cards) {
    cfg.GetCardInfo(folder, "M100", "C7", card.id, card.number, card.chip, card.cheque);
    ReadEveryField(cfg);
  }
  int32_t length = 0;
  cfg.GetCardRangeLength("4761739001010119", length);
  cfg.GetIsoCurrencyCodeNumericAndExponent(folder, "M100", "C7", "GBP", text, a);
  std::string tid;
  cfg.GetMerchantNoAndTid(folder, "M100", "C7", "VISA", text, tid);
  return 0;
}
