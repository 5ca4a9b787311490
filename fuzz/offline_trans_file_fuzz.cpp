// The offline transaction file as found on disk: any content is read back
// record by record and changed without a crash, and a change either fails
// leaving the file as it was or leaves a file whose header counts its lines.
// The same bytes read as the sequence number file clamp to a valid number.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "payment_client/offline/offline_seq_no.h"
#include "payment_client/offline/transaction_file.h"
#include "platform/atomic_file.h"

namespace {

// The fuzz support's scratch folder, in memory where the system has a memory
// file system: each input's writes and flushes cost nothing on disk.
const std::string& Folder() {
  return fuzz::ScratchFolder();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string path = Folder() + "/QvClientOfflineTrans.csv";
  if (!platform::WriteFileAtomically(path, text).ok()) return 0;

  qvclient::TQVTransactionFile file;
  file.SetKey({"3B7E1F04A9C25D86E0F3172B4C9D6A85F1E27C3094BA6D58E2C7130F9A4B6D21",
               "7D2A91C4E05B38F6A1D4C7092E5B8F30", true});
  for (bool decrypt : {false, true}) {
    int32_t count = 0;
    if (file.OpenTransactionFile(Folder(), true, count) == 0) {
      std::string record;
      for (int32_t i = 0; i < count && i < 1000; ++i) {
        if (file.GetNextRecord(record, decrypt) != 0 && file.lErrorCode() == 30117) break;
      }
    }
    file.CloseTransactionFile();
  }

  if (file.AddTransaction(Folder(), false, "", false, "fuzz") == 0) {
    int32_t count = -1;
    if (file.OpenTransactionFile(Folder(), true, count) != 0 || count < 1) std::abort();
    // Records that were there before may not decipher; each still takes
    // its line, and the added one comes last.
    std::string record;
    for (int32_t i = 0; i < count; ++i) {
      if (file.GetNextRecord(record, false) != 0 && (i + 1 == count || file.lErrorCode() == 30117))
        std::abort();
    }
    if (record != "fuzz") std::abort();
    file.CloseTransactionFile();
  }

  // The same bytes as the sequence number file: the clamp always leaves a
  // number in range.
  if (!platform::WriteFileAtomically(Folder() + "/OfflineSeqNo.ini", text).ok()) return 0;
  qvclient::TQVClientOfflineSeqNo seq;
  if (seq.InitialiseOfflineSeqNoSettings(Folder())) {
    const int32_t current = seq.GetOfflineSequenceNumber(Folder());
    if (current < 1 || current > qvclient::TQVClientOfflineSeqNo::kHighest) std::abort();
  }
  return 0;
}
