/*
 * Tests TQVTransactionFile against real files in a temporary folder, writing raw store text with
 * WriteText and comparing exact bytes read back with ReadText. The fixture points the process
 * settings' configuration folder at that same folder, so OfflineTransKey.ini is looked for beside
 * the store and, while absent, the built-in pair encrypts. Failures of the atomic publish are
 * forced through platform::SetBeforePublishHook, whose refusal makes the publish of the targeted
 * file fail; TearDown clears it. Log-checking tests install their own TQVClientLog on the process
 * state and count or search the lines it writes.
 */
#include "payment_client/offline/transaction_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/qvclient_log.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/counted_file.h"
#include "platform/atomic_file.h"
#include "tests/support/crypto_library.h"
#include "tests/support/local_time.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteText;

// The store's name, spelled out here so the expected texts do not depend on kFileName.
constexpr char kName[] = "QvClientOfflineTrans.csv";

class TransactionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cipher library must be loaded before any record is encrypted or decrypted.
    testsupport::UseCryptoLibrary(VANTICRYPT_LIBRARY_PATH);
    QVClient::State().oParms = std::make_unique<QVClientParms>();
    // Makes the temporary folder the configuration folder, so a key file a test writes there is
    // the one the store reads at each use.
    QVClient::State().oParms->strConfigFileLocation = dir.path();
  }
  void TearDown() override {
    // Cleared here as well, so a failing assertion cannot leave publishes refused for the next
    // test.
    platform::SetBeforePublishHook(nullptr);
    QVClient::State().oParms.reset();
  }
  std::string File() const { return dir / kName; }

  TempFolder dir;
  TQVTransactionFile file;
};

// Reads a whole pass as a caller would: the count comes from OpenTransactionFile, and exactly that
// many GetNextRecord calls follow. An open failure gives the single element "open failed".
std::vector<std::string> ReadAll(TQVTransactionFile& file, const std::string& folder,
                                 bool decrypt) {
  std::vector<std::string> out;
  // -1 so a count left unset by a failed open cannot pass for an empty file.
  int32_t count = -1;
  if (file.OpenTransactionFile(folder, true, count) != 0) return {"open failed"};
  for (int32_t i = 0; i < count; ++i) {
    std::string record;
    if (file.GetNextRecord(record, decrypt) != 0) out.push_back("read failed");
    out.push_back(record);
  }
  file.CloseTransactionFile();
  return out;
}

TEST_F(TransactionFileTest, AddCreatesAndAppendsAfterTheHeaderCount) {
  ASSERT_EQ(file.AddTransaction(dir.path(), false, "", false, "A,1"), 0);
  EXPECT_EQ(ReadText(File()), "H,1\r\nA,1\r\nT,1\r\n");
  // The records go as far as the trailer; lines after it are not records.
  WriteText(File(), "H,3\r\nr1\r\nr2\r\nr3\r\nT,9\r\nafter\r\n");
  // The trailing slash on the folder is accepted; "after" is dropped, and header and trailer both
  // become 4.
  ASSERT_EQ(file.AddTransaction(dir.path() + "/", false, "", false, "r4"), 0);
  EXPECT_EQ(ReadText(File()), "H,4\r\nr1\r\nr2\r\nr3\r\nr4\r\nT,4\r\n");
}

// A header that miscounts the records keeps none of them from the file nor
// from a read pass, and a file that is no list of records is kept whole
// beside the store before it is first rewritten; each repair is one error
// line. Records are never taken from past the trailer.
TEST_F(TransactionFileTest, DamagedFileLosesNothing) {
  TempFolder logs;
  // The repair lines go to a log of this test, swapped in for the state's own, which is restored
  // at the end.
  testsupport::LogFileCapture log(logs.path());
  auto& state = QVClient::State();
  auto saved = std::move(state.oLog);
  state.oLog = std::make_shared<common::TQVClientLog>();
  state.oLog->InitialiseLogging(logs.path(), "QvClient.log", true, false, false);
  // A fixed local time makes the name of the dated copy predictable: date and time, then the
  // store's name.
  testsupport::FixedLocalTime at(testsupport::kLogTime);
  const std::string path = File();
  // Builds the expected header repair line for a given count of records.
  const auto repaired = [&](int records) {
    return "Offline transaction file " + path + " repaired: its header now counts the " +
           std::to_string(records) + " records present";
  };
  const struct {
    const char* why;
    std::string text;
    int32_t read;                      // the count of a read pass
    std::vector<std::string> records;  // after one more record is added
    std::string line;                  // the error line, "" for none
  } cases[] = {
      {"a sound file", "H,2\r\nr1\r\nr2\r\nT,2\r\n", 2, {"r1", "r2", "new"}, ""},
      {"a count lower than the records",
       "H,1\r\nr1\r\nr2\r\nr3\r\nT,3\r\n",
       3,
       {"r1", "r2", "r3", "new"},
       repaired(3)},
      {"a count that is not a number",
       "H,three\r\nr1\r\nr2\r\nT,2\r\n",
       2,
       {"r1", "r2", "new"},
       repaired(2)},
      {"a count higher than the records, the trailer not one of them",
       "H,4\r\nr1\r\nr2\r\nr3\r\nT,3\r\n",
       3,
       {"r1", "r2", "r3", "new"},
       repaired(3)},
      {"no trailer", "H,1\r\nr1\r\nr2", 2, {"r1", "r2", "new"}, repaired(2)},
      {"no header: kept aside",
       "\x01\x02 garbage\r\nr1\r\n",
       0,
       {"new"},
       "Offline transaction file " + path + " cannot be read as records: kept as " +
           dir / "20150305_140709_QvClientOfflineTrans.csv" + " before it is rewritten"},
  };
  // Each case opens a read pass on the damaged text, then adds "new" and checks the rewritten file
  // and the log.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteText(path, c.text);
    // The log length before open and add, so the case can require exactly one new line for a
    // repair and none for a sound file.
    const size_t lines = log.Lines().size();
    int32_t count = -1;
    // A damaged file still opens; the count returned is the records actually present, 0 when there
    // is no header.
    ASSERT_EQ(file.OpenTransactionFile(dir.path(), true, count), 0);
    file.CloseTransactionFile();
    EXPECT_EQ(count, c.read);
    ASSERT_EQ(file.AddTransaction(dir.path(), false, "", false, "new"), 0)
        << file.strErrorMessage();
    // FileText builds the expected "H,n", records, "T,n" text with CR LF endings.
    EXPECT_EQ(ReadText(path), counted_file::FileText(c.records));
    const std::vector<std::string> now = log.Lines();
    ASSERT_EQ(now.size(), lines + (c.line.empty() ? 0 : 1));
    if (!c.line.empty()) {
      // The repair is logged at error level, the line ending with the texts of kHeaderRepairedLine
      // or kCopyKeptLine.
      EXPECT_TRUE(now.back().ends_with("ERROR  : " + c.line)) << now.back();
    }
  }
  // The kept copy holds the garbage byte for byte.
  EXPECT_EQ(ReadText(dir / "20150305_140709_QvClientOfflineTrans.csv"),
            "\x01\x02 garbage\r\nr1\r\n")
      << "the original bytes";

  // A second file of garbage in the same second: a copy of its own.
  WriteText(path, "junk");
  // Same fixed second, so the second copy takes "_2" before the store's name and the first copy is
  // left alone.
  ASSERT_EQ(file.AddTransaction(dir.path(), false, "", false, "new"), 0);
  EXPECT_EQ(ReadText(dir / "20150305_140709_2_QvClientOfflineTrans.csv"), "junk");
  EXPECT_EQ(ReadText(dir / "20150305_140709_QvClientOfflineTrans.csv"),
            "\x01\x02 garbage\r\nr1\r\n");

  // The copy cannot be written: nothing is rewritten.
  WriteText(path, "junk");
  // Refusing every publish makes the dated copy itself fail, so the add fails with 30116 and the
  // garbage is not rewritten.
  platform::SetBeforePublishHook([](const std::string&) { return false; });
  EXPECT_EQ(file.AddTransaction(dir.path(), false, "", false, "new"), 1);
  platform::SetBeforePublishHook(nullptr);
  EXPECT_EQ(file.lErrorCode(), 30116);
  EXPECT_EQ(ReadText(path), "junk");
  // Restores the log saved at the start.
  state.oLog = std::move(saved);
}

TEST_F(TransactionFileTest, LeftOverTemporaryFileIsDeletedFirst) {
  WriteText(dir / "QvClientOfflineTrans.tmp", "junk");
  ASSERT_EQ(file.AddTransaction(dir.path(), false, "", false, "x"), 0);
  // Only the store and its ".lock" file remain: the stale temporary file is gone and the lock file
  // stays beside the store.
  EXPECT_EQ(testsupport::FilesIn(dir.path()),
            (std::vector<std::string>{kName, std::string(kName) + ".lock"}));
}

TEST_F(TransactionFileTest, DeleteRecordsByPosition) {
  WriteText(File(), "H,5\r\n1\r\n2\r\n3\r\n4\r\n5\r\nT,5\r\n");
  // Positions count from 1: removing 1 and 3 from records 1..5 leaves 2, 4, 5, and the header
  // becomes 3.
  ASSERT_EQ(file.DeleteRecords(dir.path(), false, "", {1, 3}, 2), 0);
  EXPECT_EQ(ReadText(File()), "H,3\r\n2\r\n4\r\n5\r\nT,3\r\n");
  // A count of 0 touches nothing, even in a folder that does not exist.
  EXPECT_EQ(file.DeleteRecords(dir / "missing", false, "", {1}, 0), 0);
  // A position past the end removes nothing and the count stays true.
  ASSERT_EQ(file.DeleteRecords(dir.path(), false, "", {2, 7}, 2), 0);
  // On 2, 4, 5, position 2 removes "4" and position 7 matches nothing, so two records are left and
  // both counts say 2.
  EXPECT_EQ(ReadText(File()), "H,2\r\n2\r\n5\r\nT,2\r\n");
}

TEST_F(TransactionFileTest, ValidationFailures) {
  struct Case {
    std::string folder;
    bool backup;
    std::string backup_folder;
    int32_t code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", false, "", 30108, "Transaction file location is an empty string"},
      {dir.path(), true, "", 30109, "Backup transaction file location is an empty string"},
      {dir / "none", false, "", 30111, "Transaction file location does not exist"},
      {dir.path(), true, dir / "none", 30112, "Backup transaction file location does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A fresh object for each case, so no error code carries over from the case before.
    TQVTransactionFile f;
    EXPECT_EQ(f.AddTransaction(c.folder, c.backup, c.backup_folder, false, "x"), 1);
    EXPECT_EQ(f.lErrorCode(), c.code);
    EXPECT_EQ(f.strErrorMessage(), c.text);
  }
  // None of the refused calls created a file in the folder.
  EXPECT_FALSE(testsupport::FilesIn(dir.path()).size() > 0);
  // Without a backup the backup folder is never looked at.
  EXPECT_EQ(file.AddTransaction(dir.path(), false, dir / "none", false, "x"), 0);
}

TEST_F(TransactionFileTest, ExistenceAndHeaderCount) {
  // An empty location gives false rather than an error.
  EXPECT_FALSE(file.DoesTransactionFileExist(""));
  EXPECT_FALSE(file.DoesTransactionFileExist(dir.path()));
  WriteText(File(), "H,0\r\nT,0\r\n");
  EXPECT_TRUE(file.DoesTransactionFileExist(dir.path()));
  // A trailing slash on the folder is accepted.
  EXPECT_TRUE(file.DoesTransactionFileExist(dir.path() + "/"));
  // No comma gives 0, as does a comma without a number.
  EXPECT_EQ(TQVTransactionFile::GetRecordCount("H3"), 0);
  EXPECT_EQ(TQVTransactionFile::GetRecordCount("H,x"), 0);
  EXPECT_EQ(TQVTransactionFile::GetRecordCount("H,12"), 12);
}

TEST_F(TransactionFileTest, ReadPassAndItsErrors) {
  // A header of 1 and one record, with no trailer.
  WriteText(File(), "H,1\r\nr1\r\n");
  int32_t count = 0;
  ASSERT_EQ(file.OpenTransactionFile(dir.path(), true, count), 0);
  EXPECT_EQ(count, 1);
  std::string record;
  EXPECT_EQ(file.GetNextRecord(record, false), 0);
  EXPECT_EQ(record, "r1");
  // Reading past the last record fails with 30117, and the message names the file.
  EXPECT_EQ(file.GetNextRecord(record, false), 1);
  EXPECT_EQ(file.lErrorCode(), 30117);
  EXPECT_EQ(file.strErrorMessage(), "Failed reading data from file QvClientOfflineTrans.csv");
  file.CloseTransactionFile();
  // An empty file is refused as a header failure (30114); it is not kept aside like garbage.
  WriteText(File(), "");
  EXPECT_EQ(file.AddTransaction(dir.path(), false, "", false, "r2"), 1);
  EXPECT_EQ(file.lErrorCode(), 30114);
  EXPECT_EQ(file.strErrorMessage(), "Failed reading transaction file header record");
}

TEST_F(TransactionFileTest, EncryptedRecordsAmongPlainOnes) {
  ASSERT_EQ(file.AddTransaction(dir.path(), false, "", false, "plain,1"), 0);
  ASSERT_EQ(file.AddTransaction(dir.path(), false, "", true, "secret,2"), 0);
  const std::string text = ReadText(File());
  // The plaintext of the encrypted record appears nowhere in the file, and its line begins with
  // the "ENC:" prefix.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_NE(text.find("\r\nENC:"), std::string::npos);
  // A prefixed line comes back deciphered even with bDecrypt false, and a plain one comes back as
  // stored either way.
  for (bool decrypt : {false, true}) {
    EXPECT_EQ(ReadAll(file, dir.path(), decrypt),
              (std::vector<std::string>{"plain,1", "secret,2"}));
  }
  // The old form, hexadecimal cipher text without the prefix, needs bDecrypt.
  std::string enc_line = text.substr(text.find("ENC:") + 4);
  enc_line = enc_line.substr(0, enc_line.find('\r'));
  WriteText(File(), "H,1\r\n" + enc_line + "\r\nT,1\r\n");
  EXPECT_EQ(ReadAll(file, dir.path(), true), (std::vector<std::string>{"secret,2"}));
  // Without bDecrypt the bare form is returned as the stored text.
  EXPECT_EQ(ReadAll(file, dir.path(), false), (std::vector<std::string>{enc_line}));

  // A record past what the cipher takes in one call (a chip record with a
  // card number enciphered under a long key) is refused whole, without its
  // text in the message.
  const std::string before = ReadText(File());
  // Over 2100 characters; the file must be unchanged and the card number absent from the error
  // message.
  const std::string long_record = "card 4444333322221111," + std::string(2100, 'E');
  EXPECT_EQ(file.AddTransaction(dir.path(), false, "", true, long_record), 1);
  EXPECT_EQ(file.lErrorCode(), 30118);
  EXPECT_TRUE(file.strErrorMessage().starts_with("Failed encrypting transaction record "));
  EXPECT_EQ(file.strErrorMessage().find("4444333322221111"), std::string::npos);
  EXPECT_EQ(ReadText(File()), before);
}

TEST_F(TransactionFileTest, KeyFileDecidesTheKey) {
  const std::string key_file = dir / "OfflineTransKey.ini";
  // A key file whose permissions are set to owner only just below, so it is usable.
  WriteText(key_file,
            "[OFFLINE TRANSACTION FILE]\r\n"
            "Key=00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF\r\n"
            "IV=0F0E0D0C0B0A09080706050403020100\r\n");
  ::chmod(key_file.c_str(), 0600);
  ASSERT_EQ(file.AddTransaction(dir.path(), false, "", true, "mine"), 0);
  EXPECT_EQ(ReadAll(file, dir.path(), true), (std::vector<std::string>{"mine"}));
  // An object given a different pair through SetKey cannot read back "mine": the records depend on
  // the key in use.
  TQVTransactionFile built_in;
  built_in.SetKey(
      OfflineTransKey{"3B7E1F04A9C25D86E0F3172B4C9D6A85F1E27C3094BA6D58E2C7130F9A4B6D21",
                      "7D2A91C4E05B38F6A1D4C7092E5B8F30", true});
  std::vector<std::string> other = ReadAll(built_in, dir.path(), true);
  EXPECT_NE(other, (std::vector<std::string>{"mine"}));

  // Too open: nothing is written, and the built-in key does not step in.
  const std::string before = ReadText(File());
  ::chmod(key_file.c_str(), 0644);
  EXPECT_EQ(file.AddTransaction(dir.path(), false, "", true, "card 4444"), 1);
  EXPECT_EQ(file.lErrorCode(), 30118);
  EXPECT_EQ(file.strErrorMessage().find("card 4444"), std::string::npos);
  EXPECT_NE(file.strErrorMessage().find("OfflineTransKey.ini"), std::string::npos);
  EXPECT_EQ(ReadText(File()), before);
  std::string record;
  int32_t count = 0;
  ASSERT_EQ(file.OpenTransactionFile(dir.path(), true, count), 0);
  // Decrypting the stored record fails too (30121); the built-in pair is not tried in place of the
  // refused file.
  EXPECT_EQ(file.GetNextRecord(record, true), 1);
  EXPECT_EQ(file.lErrorCode(), 30121);
  file.CloseTransactionFile();

  ::chmod(key_file.c_str(), 0600);
  // Malformed values make the key file unusable even with owner-only permissions.
  WriteText(key_file, "[OFFLINE TRANSACTION FILE]\r\nKey=12\r\nIV=00\r\n");
  EXPECT_EQ(file.AddTransaction(dir.path(), false, "", true, "x"), 1);
  EXPECT_EQ(file.lErrorCode(), 30118);
}

TEST_F(TransactionFileTest, IdentityOperations) {
  // All three stored encrypted, so the matchers below see the decrypted text.
  for (const char* r : {"a,1", "b,2", "c,3"}) {
    ASSERT_EQ(file.AddTransaction(dir.path(), false, "", true, r), 0);
  }
  auto is_b = [](const std::string& record) { return record.starts_with("b,"); };
  const std::string before = ReadText(File());
  // A match refuses the add with 30290 and leaves the file byte for byte as before.
  EXPECT_EQ(file.AddUniqueTransaction(dir.path(), false, "", true, "b,9", is_b), 1);
  EXPECT_EQ(file.lErrorCode(), 30290);
  EXPECT_EQ(file.strErrorMessage(), "Offline sequence number already used by a stored transaction");
  EXPECT_EQ(ReadText(File()), before);

  bool found = false;
  // The matched record is dropped and the new one goes to the end: a, c, then b,new.
  ASSERT_EQ(file.ReplaceTransaction(dir.path(), false, "", true, is_b, "b,new", &found), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(ReadAll(file, dir.path(), true), (std::vector<std::string>{"a,1", "c,3", "b,new"}));
  // A record no longer stored is not brought back.
  const std::string replaced = ReadText(File());
  // A matcher that never matches leaves the file untouched and sets found false.
  ASSERT_EQ(file.ReplaceTransaction(
                dir.path(), false, "", true, [](const std::string&) { return false; }, "z", &found),
            0);
  EXPECT_FALSE(found);
  EXPECT_EQ(ReadText(File()), replaced);

  // Delete a line only while it is the one read.
  int32_t count = 0;
  ASSERT_EQ(file.OpenTransactionFile(dir.path(), true, count), 0);
  std::string record;
  ASSERT_EQ(file.GetNextRecord(record, true), 0);
  // The stored form of the first record, still carrying "ENC:", is what DeleteStoredLine matches.
  const std::string stored = file.strLastStoredLine();
  file.CloseTransactionFile();
  ASSERT_EQ(file.DeleteStoredLine(dir.path(), false, "", stored, &found), 0);
  EXPECT_TRUE(found);
  const std::string after = ReadText(File());
  // A second delete of the same line finds nothing and changes nothing.
  ASSERT_EQ(file.DeleteStoredLine(dir.path(), false, "", stored, &found), 0);
  EXPECT_FALSE(found);
  EXPECT_EQ(ReadText(File()), after);
  EXPECT_EQ(ReadAll(file, dir.path(), true), (std::vector<std::string>{"c,3", "b,new"}));
}

TEST_F(TransactionFileTest, FailedPublishLeavesTheOldFile) {
  ASSERT_EQ(file.AddTransaction(dir.path(), false, "", false, "old"), 0);
  const std::string before = ReadText(File());
  // Every publish refused: the add fails with 30119, the message giving the reason after " : ",
  // and the file keeps its old bytes.
  platform::SetBeforePublishHook([](const std::string&) { return false; });
  EXPECT_EQ(file.AddTransaction(dir.path(), false, "", false, "new"), 1);
  EXPECT_EQ(file.lErrorCode(), 30119);
  EXPECT_TRUE(
      file.strErrorMessage().starts_with("Failed copying temporary file to transaction file : "));
  EXPECT_EQ(ReadText(File()), before);
  // A delete goes through the same publish, so it fails the same way.
  EXPECT_EQ(file.DeleteRecords(dir.path(), false, "", {1}, 1), 1);
  EXPECT_EQ(ReadText(File()), before);
}

// Refuses the publish of the backup copy only.
bool RefuseBackup(const std::string& target) {
  // The hook gets the target path; only targets in the test's backup folder are refused.
  return target.find("/backup/") == std::string::npos;
}

TEST_F(TransactionFileTest, BackupCopyAndItsFailure) {
  const std::string backup = dir / "backup";
  ASSERT_EQ(::mkdir(backup.c_str(), 0700), 0);
  ASSERT_EQ(file.AddTransaction(dir.path(), true, backup, false, "one"), 0);
  // After a change the backup holds the same bytes as the store.
  EXPECT_EQ(ReadText(backup + "/" + kName), ReadText(File()));

  TempFolder logs;
  auto& log = QVClient::State().oLog;
  // A log of this test, so the backup failure line can be found.
  log = std::make_unique<common::TQVClientLog>();
  log->InitialiseLogging(logs.path(), "client.log", true, false, false);
  platform::SetBeforePublishHook(RefuseBackup);
  // The record is stored: success, with one error line naming the backup.
  EXPECT_EQ(file.AddTransaction(dir.path(), true, backup, false, "two"), 0);
  EXPECT_EQ(file.lErrorCode(), 30120);
  EXPECT_TRUE(
      file.strErrorMessage().starts_with("Failed copying transactiuon file to backup location : "));
  EXPECT_NE(ReadText(File()).find("two"), std::string::npos);
  EXPECT_EQ(ReadText(backup + "/" + kName).find("two"), std::string::npos);
  std::string logged;
  for (const std::string& name : testsupport::FilesIn(logs.path())) {
    logged += ReadText(logs / name);
  }
  EXPECT_NE(logged.find("30120"), std::string::npos);
  EXPECT_NE(logged.find(backup), std::string::npos);
  log.reset();
  platform::SetBeforePublishHook(nullptr);
  // The next change brings the copy up to date.
  ASSERT_EQ(file.AddTransaction(dir.path(), true, backup, false, "three"), 0);
  EXPECT_EQ(ReadText(backup + "/" + kName), ReadText(File()));
}

TEST_F(TransactionFileTest, TwoWritersLoseNothing) {
  // Two processes of 200 adds each on one folder; any lost update would leave fewer than 400
  // records.
  constexpr int kEach = 200;
  std::vector<pid_t> children;
  for (int w = 0; w < 2; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TQVTransactionFile f;
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        failures += f.AddTransaction(dir.path(), false, "", false,
                                     std::to_string(w) + "," + std::to_string(i));
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> records = ReadAll(file, dir.path(), false);
  EXPECT_EQ(records.size(), 2u * kEach);
  std::sort(records.begin(), records.end());
  // After sorting, unique returns end only when no record appears twice.
  EXPECT_EQ(std::unique(records.begin(), records.end()), records.end());
}

// What the client's start says of the key: the warning only while the
// built-in pair encrypts records, the reason of a key file that cannot be
// used as an error line, and never the key.
TEST_F(TransactionFileTest, KeyLinesAtStart) {
  TempFolder logs;
  common::TQVClientLog log;
  log.InitialiseLogging(logs.path(), "client.log", true, false, false);
  const auto logged = [&] {
    std::string text;
    for (const std::string& name : testsupport::FilesIn(logs.path())) text += ReadText(logs / name);
    return text;
  };
  QVClientParms& parms = *QVClient::State().oParms;
  const std::string warning(kBuiltInKeyWarning);
  for (bool offline : {false, true}) {
    for (bool encrypt : {false, true}) {
      parms.bOfflineModeEnabled = offline;
      parms.bOfflineEncryptTransFile = encrypt;
      const size_t before = logged().size();
      LogOfflineTransKeyAtStart(parms, log);
      // 1 when the log grew at all; each combination may add at most one line.
      const size_t lines = logged().size() > before ? 1 : 0;
      EXPECT_EQ(lines, offline && encrypt ? 1u : 0u) << offline << encrypt;
    }
  }
  const std::string text = logged();
  EXPECT_NE(text.find(warning), std::string::npos);
  // Over four calls, the warning appears exactly once in total.
  EXPECT_EQ(text.find(warning), text.rfind(warning)) << "once";

  const std::string key_file = dir / "OfflineTransKey.ini";
  const std::string key = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
  WriteText(key_file, "[OFFLINE TRANSACTION FILE]\r\nKey=" + key +
                          "\r\nIV=0F0E0D0C0B0A09080706050403020100\r\n");
  ::chmod(key_file.c_str(), 0600);
  size_t before = logged().size();
  LogOfflineTransKeyAtStart(parms, log);
  // A usable key file produces no line at all.
  EXPECT_EQ(logged().size(), before) << "a usable key file says nothing";

  ::chmod(key_file.c_str(), 0644);
  LogOfflineTransKeyAtStart(parms, log);
  std::string added = logged().substr(before);
  EXPECT_NE(added.find("OfflineTransKey.ini may be read or written by others than its owner"),
            std::string::npos)
      << added;
  EXPECT_EQ(added.find(warning), std::string::npos) << "the built-in key does not step in";
  EXPECT_EQ(added.find(key), std::string::npos);
}

}  // namespace
}  // namespace qvclient
