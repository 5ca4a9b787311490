// A stored transaction record of the non-GUI hook read from arbitrary
// bytes, as a confirmation reads it: only a whole record of the session's
// merchant and client is accepted, and what is accepted is stored again
// and read back as the CSV writer keeps it.
// Input: the record file's bytes.
#include <string>
#include <variant>

#include "addin/hooks/non_gui_transaction_hook.h"
#include "addin/hooks/serialise_trans_info.h"
#include "addin/settings/settings_copies.h"
#include "common/csv_record.h"
#include "fuzz/fuzz_support.h"

namespace ccaddin {

class NonGuiHookTestPeer {
 public:
  static int16_t Load(TNonGuiTransactionHook2& hook, TAddinLog& log, const std::string& reference,
                      qvclient::QVClientTransInfo& record) {
    TNonGuiTransactionHook2::RecordFile file;
    return hook.LoadTransInfoRecord(log, reference, record, file);
  }
};

}  // namespace ccaddin

namespace {

// What a stored line keeps of a property: of a text, what the CSV writer
// keeps of it (a field it writes unquoted loses its edge blanks); any other
// value whole.
qvclient::PropertyValue Kept(const qvclient::PropertyValue& value) {
  const std::string* text = std::get_if<std::string>(&value);
  if (text == nullptr) return value;
  return std::string(common::CSVRecord::KeptField(*text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ccaddin;
  constexpr const char* kReference = "0000012345_20240115_1430";
  AddinSettings& settings = CreditCardCommon::Settings();
  settings.strReceiptFileLocation = fuzz::ScratchFolder();
  settings.strQuorvaneMerchantId = "1234567890123";
  settings.strQuorvaneClientId = "C7";
  fuzz::WriteScratchFile(std::string(kReference) + ".rcpt", fuzz::AsText(data, size));

  TNonGuiTransactionHook2 hook;
  TAddinLog log;  // not started: writes nothing
  qvclient::QVClientTransInfo record;
  if (NonGuiHookTestPeer::Load(hook, log, kReference, record) != 0) {
    fuzz::Expect(hook.strErrorMessage() == TNonGuiTransactionHook2::kReadFailed,
                 "a refused record says so");
    return 0;
  }
  const RecordOwner owner{settings.strQuorvaneMerchantId, settings.strQuorvaneClientId};
  const std::string line = TSerialiseTransInfo().SerialiseObject(record, owner);
  fuzz::Expect(!line.empty() && line.find_first_of("\r\n") == std::string::npos,
               "an accepted record is stored again as one line");
  qvclient::QVClientTransInfo again;
  RecordOwner read_owner;
  fuzz::Expect(TSerialiseTransInfo().DeSerialiseObject(line, again, &read_owner),
               "and read back whole");
  fuzz::Expect(read_owner == owner, "with its owner");
  again.strPAN = record.strPAN;  // masked once more on storing
  for (const qvclient::TransInfoProperty& p : qvclient::QVClientTransInfo::Properties())
    fuzz::Expect(again.GetProperty(p.name) == Kept(*record.GetProperty(p.name)),
                 "every carried property as the CSV writer keeps it");
  return 0;
}
