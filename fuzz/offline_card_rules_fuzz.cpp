// The offline card rules read an offline card configuration, which arrives
// from outside the payment client, and the caller's transaction: any file
// and any entry, mode, type, scheme and currency give an answer or a
// refusal, never a crash. Input: the file, a NUL, then "entry,mode,type,
// scheme,currency".
#include <cstdint>
#include <string>
#include <vector>

#include "common/csv_record.h"
#include "common/mervasco_string.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/offline/offline_transaction.h"

namespace {

class Rules : public qvclient::TQVOfflineTransaction {
 public:
  using TQVOfflineTransaction::GetAllowedCurrencies;
  using TQVOfflineTransaction::GetAllowedTransactionTypesBitmap;
  using TQVOfflineTransaction::GetDataFieldRequirementsBitmap;
  using TQVOfflineTransaction::SetNotSupportedError;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using common::MervascoString::SafeCLng;
  const std::vector<std::string> parts = fuzz::SplitInput(data, size, 2);
  fuzz::WriteScratchFile("M1.cfg", parts[0]);
  std::vector<std::string> fields;
  int16_t count = 0;
  common::CSVRecord().BreakOutFields(fields, count, parts[1]);
  fields.resize(5);

  qvclient::QVClientTransInfo t;
  t.InitFields();
  t.lDataEntry = static_cast<qvclient::QVTRANSINFO_DATAENTRY>(SafeCLng(fields[0]));
  t.lTransactionMode = static_cast<qvclient::QVTRANSINFO_TRANSMODE>(SafeCLng(fields[1]));
  t.lTransactionType = static_cast<qvclient::QVTRANSINFO_TRANSTYPES>(SafeCLng(fields[2]));
  t.strScheme = fields[3];
  t.strISOCode = fields[4];

  const struct {
    const char* id;
    const char* number;
    bool chip, cheque;
  } cards[] = {
      {"4444333322221111", "4444333322221111", false, false},
      {"A0000000031010", "4761739001010010", true, false},
      {"", "", false, true},
  };
  for (const auto& card : cards) {
    qvclient::TQVCardConfiguration config;
    config.GetCardInfo(fuzz::ScratchFolder(), "M1", "C1", card.id, card.number, card.chip,
                       card.cheque);
    Rules rules;
    int32_t bitmap = 0;
    std::string currencies;
    fuzz::Expect(rules.GetDataFieldRequirementsBitmap(t, config, bitmap) <= 1, "fields result");
    fuzz::Expect(rules.GetAllowedTransactionTypesBitmap(t, config, bitmap) <= 1, "types result");
    const int32_t found = rules.GetAllowedCurrencies(t, config, currencies);
    fuzz::Expect(found <= 1 && (found == 1 || !currencies.empty()), "currencies result");
    for (int32_t kind = 0; kind <= 5; ++kind) rules.SetNotSupportedError(kind, t);
  }
  return 0;
}
