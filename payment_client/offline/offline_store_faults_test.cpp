// The offline stores when a change fails or its writer dies half-way, and
// when two processes change them at once: the offline transaction file (add,
// the identity delete, the replace of a confirmed record), the sequence
// number's increment and the running totals' addition.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payment_client/offline/child_process_testing.h"
#include "payment_client/offline/counted_file.h"
#include "payment_client/offline/offline_seq_no.h"
#include "payment_client/offline/offline_status.h"
#include "payment_client/offline/transaction_file.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteText;

constexpr char kTransFile[] = "QvClientOfflineTrans.csv";
constexpr char kSeqFile[] = "OfflineSeqNo.ini";
constexpr char kStatusFile[] = "offlinestatus.ini";
constexpr char kRecords[] = "H,3\r\na,1\r\nb,2\r\nc,3\r\nT,3\r\n";
constexpr char kSeq[] =
    "[OFFLINE SEQ NO]\r\nStartSeqNo=1\r\nCurrentSeqNo=41\r\nMaxSeqNo=9999999\r\n";
constexpr char kStatus[] = "[GENERAL]\r\nValue=1000\r\nNumTransactions=4\r\nStartTime=20150301\r\n";

std::string Backup(const std::string& dir) {
  return dir + "/backup";
}

// The stores of one folder before a change, the transaction file's backup
// copy in its own folder.
void Prepare(const std::string& dir) {
  platform::CreateFolders(Backup(dir));
  WriteText(dir + "/" + kTransFile, kRecords);
  WriteText(Backup(dir) + "/" + kTransFile, kRecords);
  WriteText(dir + "/" + kSeqFile, kSeq);
  WriteText(dir + "/" + kStatusFile, kStatus);
}

std::vector<std::string> Snapshot(const std::string& dir) {
  return {ReadText(dir + "/" + kTransFile), ReadText(Backup(dir) + "/" + kTransFile),
          ReadText(dir + "/" + kSeqFile), ReadText(dir + "/" + kStatusFile)};
}

// The temporary files of the atomic writer left in `folder`.
std::set<std::string> Temporaries(const std::string& folder) {
  std::set<std::string> found;
  for (const std::string& name : testsupport::FilesIn(folder))
    for (const char* target : {kTransFile, kSeqFile, kStatusFile})
      if (platform::IsTemporaryOf(name, target)) found.insert(name);
  return found;
}

struct StoreChange {
  const char* name;
  const char* file;  // the file it publishes
  int publishes;     // the file, then its backup copy
  int32_t refused;   // the result when its first publish is refused
  // 0 done; otherwise the code of the failure (1 for the silent stores).
  std::function<int32_t(const std::string& dir)> run;
};

int32_t Code(int32_t result, const TQVTransactionFile& file) {
  return result == 0 ? 0 : file.lErrorCode();
}

const std::vector<StoreChange>& Changes() {
  static const std::vector<StoreChange> changes = {
      {"add", kTransFile, 2, 30119,
       [](const std::string& dir) {
         TQVTransactionFile f;
         return Code(f.AddTransaction(dir, true, Backup(dir), false, "d,4"), f);
       }},
      {"identity delete", kTransFile, 2, 30119,
       [](const std::string& dir) {
         TQVTransactionFile f;
         return Code(f.DeleteStoredLine(dir, true, Backup(dir), "b,2"), f);
       }},
      {"replace", kTransFile, 2, 30119,
       [](const std::string& dir) {
         TQVTransactionFile f;
         return Code(f.ReplaceTransaction(
                         dir, true, Backup(dir), false,
                         [](const std::string& r) { return r.starts_with("b,"); }, "b,confirmed"),
                     f);
       }},
      {"sequence increment", kSeqFile, 1, 1,
       [](const std::string& dir) {
         return TQVClientOfflineSeqNo().IncrementOfflineSequenceNumber(dir) ? 0 : 1;
       }},
      {"totals addition", kStatusFile, 1, 1,
       [](const std::string& dir) {
         return TQVOfflineStatus().AddTransaction(dir, 250, "20150305") ? 0 : 1;
       }},
  };
  return changes;
}

// The publish at which the hook acts (1 the first), and whether it ends the
// process there instead of refusing.
int hook_at = 0;
int hook_calls = 0;
bool hook_exits = false;

bool Hook(const std::string&) {
  if (++hook_calls != hook_at) return true;
  if (hook_exits) ::_exit(0);
  return false;
}

class ScopedHook {
 public:
  ScopedHook(int at, bool exits) {
    hook_at = at;
    hook_calls = 0;
    hook_exits = exits;
    platform::SetBeforePublishHook(Hook);
  }
  ~ScopedHook() { platform::SetBeforePublishHook(nullptr); }
};

TEST(OfflineStoreFaultsTest, RefusedPublishKeepsTheOldContent) {
  for (const StoreChange& change : Changes()) {
    TempFolder dir;
    Prepare(dir.path());
    const std::vector<std::string> before = Snapshot(dir.path());
    {
      ScopedHook hook(1, false);
      EXPECT_EQ(change.run(dir.path()), change.refused) << change.name;
    }
    EXPECT_EQ(Snapshot(dir.path()), before) << change.name;
    EXPECT_TRUE(Temporaries(dir.path()).empty()) << change.name;
  }
}

// The second process: this test program again, running only
// OfflineStoreChild.Main, which reads its mode and values (one a line) from
// kChildVariable.
constexpr const char* kChildVariable = "EFT_OFFLINE_STORE_CHILD";

constexpr const char* kChildTest = "OfflineStoreChild.Main";

TEST(OfflineStoreFaultsTest, WriterEndingAtAPublishLeavesOldOrNew) {
  TempFolder logs;
  for (size_t i = 0; i < Changes().size(); ++i) {
    const StoreChange& change = Changes()[i];
    TempFolder reference;
    Prepare(reference.path());
    ASSERT_EQ(change.run(reference.path()), 0) << change.name;
    const std::string after = ReadText(reference / change.file);

    for (int at = 1; at <= change.publishes; ++at) {
      SCOPED_TRACE(std::string(change.name) + " ending at publish " + std::to_string(at));
      TempFolder dir;
      Prepare(dir.path());
      const std::vector<std::string> before = Snapshot(dir.path());
      const std::string old = ReadText(dir / change.file);
      ASSERT_EQ(testing::RunChild(kChildVariable, kChildTest,
                                  {"end", dir.path(), std::to_string(i), std::to_string(at)},
                                  logs / "child.out"),
                0);
      const std::string now = ReadText(dir / change.file);
      EXPECT_EQ(now, at == 1 ? old : after) << "byte for byte the old file or the new one";
      EXPECT_EQ(ReadText(Backup(dir.path()) + "/" + kTransFile), kRecords) << "the copy lags";
      std::set<std::string> left = Temporaries(dir.path());
      left.merge(Temporaries(Backup(dir.path())));
      EXPECT_FALSE(left.empty()) << "the writer ended inside its write";
      if (std::string(change.name) == "replace") {
        const std::vector<std::string> lines = counted_file::SplitLines(now);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.starts_with("b,"); }),
                  1);
      }
      if (at == 1) {
        EXPECT_EQ(Snapshot(dir.path()), before) << "the change did not happen";
        // Run again, the change is made once, and the dead writer's
        // temporary file goes.
        ASSERT_EQ(change.run(dir.path()), 0);
        EXPECT_EQ(ReadText(dir / change.file), after);
      } else {
        // The next change brings the copy up to date.
        TQVTransactionFile file;
        ASSERT_EQ(file.AddTransaction(dir.path(), true, Backup(dir.path()), false, "e,5"), 0);
        EXPECT_EQ(ReadText(Backup(dir.path()) + "/" + kTransFile), ReadText(dir / kTransFile));
        EXPECT_TRUE(Temporaries(Backup(dir.path())).empty());
      }
      EXPECT_TRUE(Temporaries(dir.path()).empty());
    }
  }
}

TEST(OfflineStoreFaultsTest, ConfirmingWhileAnotherTillAppendsLosesNothing) {
  TempFolder dir;
  TempFolder logs;
  std::vector<std::string> open;
  for (int i = 0; i < 50; ++i) open.push_back("r," + std::to_string(i) + ",open");
  WriteText(dir / kTransFile, counted_file::FileText(open));

  platform::Process appender, confirmer;
  ASSERT_TRUE(testing::StartChild(appender, kChildVariable, kChildTest, {"append", dir.path()},
                                  logs / "a.out"));
  ASSERT_TRUE(testing::StartChild(confirmer, kChildVariable, kChildTest, {"confirm", dir.path()},
                                  logs / "c.out"));
  EXPECT_EQ(testing::FinishChild(appender), 0);
  EXPECT_EQ(testing::FinishChild(confirmer), 0);

  const std::string text = ReadText(dir / kTransFile);
  std::vector<std::string> records = counted_file::SplitLines(text);
  ASSERT_EQ(records.size(), 252u);
  EXPECT_EQ(records.front(), "H,250");
  EXPECT_EQ(records.back(), "T,250");
  records = {records.begin() + 1, records.end() - 1};
  std::multiset<std::string> expected;
  for (int i = 0; i < 200; ++i) expected.insert("a," + std::to_string(i));
  for (int i = 0; i < 50; ++i) expected.insert("r," + std::to_string(i) + ",confirmed");
  EXPECT_EQ(std::multiset<std::string>(records.begin(), records.end()), expected);
}

// The second process of the tests above: the mode, the folder and the
// mode's values.
int ChildMain(const std::vector<std::string>& argv) {
  if (argv.size() < 2) return 10;
  const std::string& mode = argv[0];
  const std::string& dir = argv[1];
  if (mode == "end" && argv.size() == 4) {
    ScopedHook hook(std::atoi(argv[3].c_str()), true);
    Changes().at(std::atoi(argv[2].c_str())).run(dir);
    return 11;  // the hook ends the process before this
  }
  TQVTransactionFile file;
  if (mode == "append") {
    for (int i = 0; i < 200; ++i)
      if (file.AddTransaction(dir, false, "", false, "a," + std::to_string(i)) != 0) return 12;
    return 0;
  }
  if (mode == "confirm") {
    for (int i = 0; i < 50; ++i) {
      const std::string key = "r," + std::to_string(i) + ",";
      bool found = false;
      if (file.ReplaceTransaction(
              dir, false, "", false, [&](const std::string& r) { return r.starts_with(key); },
              key + "confirmed", &found) != 0 ||
          !found)
        return 13;
    }
    return 0;
  }
  return 14;
}

// Runs only in the second process; skipped in a test run.
TEST(OfflineStoreChild, Main) {
  const auto argv = testing::ChildArgs(kChildVariable);
  if (!argv) GTEST_SKIP() << "started by the tests above";
  ::_exit(ChildMain(*argv));
}

}  // namespace
}  // namespace qvclient
