// The confirmation file on arbitrary content, in a temporary folder: the
// lookups read it, the opening checks its integrity and repairs it, and the
// store must then be sound and accept a change.
//
// After a repair the header and trailer count the records between them; a
// sound file is left as it was; a lookup or removal answers with one of
// its results and sets a code on failure; the dated copy holds the content
// as it was.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "payment_client/offline/confirm_file.h"
#include "platform/atomic_file.h"
#include "platform/path.h"

namespace qvclient {

class TQVConfirmFileTestPeer {
 public:
  static int32_t Integrity(TQVConfirmFile& file) { return file.ValidateFileIntegrity(); }
};

}  // namespace qvclient

namespace {

using qvclient::TQVConfirmFile;
using qvclient::TQVConfirmFileTestPeer;

// The fuzz support's scratch folder, in memory where the system has a memory
// file system: each input's writes and flushes cost nothing on disk.
const std::string& Folder() {
  return fuzz::ScratchFolder();
}

// "H,<n>", n lines, "T,<n>", each line ended by CR LF.
bool Counted(const std::string& path) {
  std::string text;
  if (!platform::ReadWholeFile(path, text).ok()) return false;
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  if (lines.size() < 2) return false;
  const std::string count = std::to_string(lines.size() - 2);
  return lines.front() == "H," + count && lines.back() == "T," + count;
}

void Check(int32_t result, int32_t highest, const TQVConfirmFile& file) {
  if (result < 0 || result > highest) std::abort();
  if (result == 1 && file.lErrorCode() == 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = Folder();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    std::filesystem::remove(entry.path(), ec);
  const std::string path = platform::JoinPath(folder, TQVConfirmFile::kFileName);
  const std::string content(reinterpret_cast<const char*>(data), size);
  if (!platform::WriteFileAtomically(path, content).ok()) std::abort();

  // Lookups on the file as it is.
  TQVConfirmFile raw;
  raw.strFileLocation = folder + "/";
  const int32_t sound = TQVConfirmFileTestPeer::Integrity(raw);
  if (sound != 0 && sound != 1) std::abort();
  int32_t index = 0;
  std::string merchant, client, request;
  Check(raw.GetRecord(index, "M1", "CL1", 1, request), 2, raw);
  Check(raw.GetRecordByRecordIndex(index, merchant, client, request, 1), 1, raw);
  std::vector<int32_t> ids;
  int32_t count = 0;
  Check(raw.GetRecordIdsBasedOnQuorvaneIndex(1, ids, count), 1, raw);

  // Opening repairs a damaged file; afterwards it is sound and takes changes.
  TQVConfirmFile file;
  if (file.InitTransactionFile(folder, "", false) != 0) std::abort();
  if (sound == 0) {
    std::string now;
    platform::ReadWholeFile(path, now);
    if (now != content) std::abort();
  } else if (!Counted(path)) {
    std::abort();
  }
  // A repaired file passes the check it failed.
  if (TQVConfirmFileTestPeer::Integrity(file) != 0) std::abort();
  if (file.AddTransaction(1, "M1", "CL1", "CL1,1,A" + std::string(21, ',')) != 0) std::abort();
  if (file.GetRecord(index, "M1", "CL1", 1, request) != 2) std::abort();
  if (file.GetRecordIdsBasedOnQuorvaneIndex(1, ids, count) != 0 || count < 1) std::abort();
  if (file.DeleteRecordsByRecordIndex(ids, count) != 0) std::abort();
  if (file.DeleteRecord("M1", "CL1", 1) != 0) std::abort();
  if (file.GetRecord(index, "M1", "CL1", 1, request) != 0) std::abort();
  if (!Counted(path)) std::abort();
  return 0;
}
