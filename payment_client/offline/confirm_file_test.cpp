/*
 * Exercises TQVConfirmFile and TQVVerifyConfirmFile on real files in a temporary folder. Record
 * text is built by Req, Rec and File, written straight to disk, then run through the public
 * methods; the resulting file text, error codes and log lines are compared. The fixture creates
 * data, backup and logs folders and routes the process log into the logs folder. A before-publish
 * hook counts atomic publishes and can refuse one or end the process at it. With a second copy of
 * this program run through ConfirmFileChild.Main, the hook checks crashes mid-change and two
 * writers working at once.
 */
#include "payment_client/offline/confirm_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/csv_record.h"
#include "common/mervasco_string.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/child_process_testing.h"
#include "platform/atomic_file.h"
#include "platform/path.h"
#include "platform/process.h"
#include "tests/support/local_time.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace qvclient {

// Friend of TQVConfirmFile, so tests can call the private integrity check (0 sound, 1 damaged) on
// any file.
class TQVConfirmFileTestPeer {
 public:
  static int32_t Integrity(TQVConfirmFile& file) { return file.ValidateFileIntegrity(); }
};

namespace {

using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteText;

// A std::string copy of the file name, so it can be joined with + to build paths and temporary
// names.
const std::string kName(TQVConfirmFile::kFileName);

// The file form of a confirmation with no EMV values.
std::string Req(const std::string& client, int ref, const std::string& letter) {
  // Three fields, then 21 commas that add 21 empty fields, giving the 24-field file form. For
  // example, Req("CL1", 5, "A") is "CL1,5,A" followed by 21 commas.
  return client + "," + std::to_string(ref) + "," + letter + std::string(21, ',');
}

// The request goes in quotes as the fourth field; Req holds no quotes, so no doubling is needed.
// Rec(1, "M1", "CL1", 5, "A") gives 1,M1,CL1,"CL1,5,A,,,…".
std::string Rec(int index, const std::string& merchant, const std::string& client, int ref,
                const std::string& letter) {
  return std::to_string(index) + "," + merchant + "," + client + ",\"" + Req(client, ref, letter) +
         "\"";
}

// The header and trailer carry `count`, which defaults to the number of records. Passing another
// count builds a damaged file: File({a, b}, 5) is "H,5", a, b, "T,5", each line ending in CR LF.
std::string File(const std::vector<std::string>& records, int count = -1) {
  if (count < 0) count = static_cast<int>(records.size());
  std::string text = "H," + std::to_string(count) + "\r\n";
  for (const auto& r : records) text += r + "\r\n";
  return text + "T," + std::to_string(count) + "\r\n";
}

// A request built by the confirmation packet.
std::string BuiltRequest(const std::string& client, int ref, int32_t type) {
  QVClientTransInfo tx;
  TQvConfirmPacket packet;
  packet.oTxInfo = &tx;
  packet.strClientID = client;
  packet.lTransRefNo = ref;
  packet.lConfirmType = type;
  std::string out;
  EXPECT_EQ(packet.BuildRequestPacket(out, true, false), 0);
  return out;
}

// The references of the records of a file, in order.
std::vector<int> Refs(const std::string& text) {
  std::vector<int> refs;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == 'H' || line[0] == 'T') continue;
    std::vector<std::string> f, r;
    int16_t n = 0;
    common::CSVRecord().BreakOutFields(f, n, line);
    common::CSVRecord().BreakOutFields(r, n, f.at(3));
    refs.push_back(common::MervascoString::SafeCLng(r.at(1)));
  }
  return refs;
}

// Collects the names that platform::IsTemporaryOf counts as temporaries of the confirm file. The
// tests use it to check that no write leaves one behind.
std::set<std::string> Temporaries(const std::string& folder) {
  std::set<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (platform::IsTemporaryOf(name, kName)) found.insert(name);
  }
  return found;
}

// The process log in a file of its own while it lives.
class ScopedLog {
 public:
  explicit ScopedLog(const std::string& folder)
      : folder_(folder), previous_(std::move(QVClient::State().oLog)) {
    std::filesystem::create_directories(folder);
    QVClient::State().oLog = std::make_unique<common::TQVClientLog>();
    QVClient::State().oLog->InitialiseLogging(folder, "QvClient.log", true, false, false, false);
  }
  ~ScopedLog() { QVClient::State().oLog = std::move(previous_); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(folder_ + "/QvClient.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string folder_;
  std::shared_ptr<common::TQVClientLog> previous_;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Publishes counted from 1; the one numbered g_refuse_at is refused, or
// ends the process when g_crash is set.
int g_publishes = 0;
int g_refuse_at = 0;
bool g_crash = false;

// Installed before each atomic publish. It returns true to let the publish go ahead and false to
// refuse it. At the chosen publish with g_crash set, it calls _exit so that no destructor or
// cleanup runs, like a process dying mid-write. With refuse_at 2 and a backup configured, the
// file's publish (1) goes through and the backup's (2) is refused.
bool CountingHook(const std::string&) {
  ++g_publishes;
  if (g_publishes != g_refuse_at) return true;
  if (g_crash) ::_exit(0);
  return false;
}

class ScopedHook {
 public:
  // Resets the counter, so numbering starts at the first publish after construction; the
  // destructor removes the hook.
  explicit ScopedHook(int refuse_at, bool crash = false) {
    g_publishes = 0;
    g_refuse_at = refuse_at;
    g_crash = crash;
    platform::SetBeforePublishHook(CountingHook);
  }
  ~ScopedHook() { platform::SetBeforePublishHook(nullptr); }
};

// dir_ is declared before log_, so the temporary folder exists when log_ is built in its member
// initializer. log_ is destroyed first and restores the old log before the folder goes.
class ConfirmFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "data");
    std::filesystem::create_directories(dir_ / "backup");
    std::filesystem::create_directories(dir_ / "logs");
  }
  std::string Path() const { return dir_ / ("data/" + kName); }
  std::string BackupPath() const { return dir_ / ("backup/" + kName); }
  // Passes the folder without a trailing separator and an empty backup folder when none is wanted.
  // EXPECT rather than ASSERT lets it return the object even when opening fails.
  TQVConfirmFile Opened(bool backup = false) {
    TQVConfirmFile file;
    EXPECT_EQ(file.InitTransactionFile(dir_ / "data", backup ? dir_ / "backup" : "", backup), 0)
        << file.strErrorMessage();
    return file;
  }

  TempFolder dir_;
  ScopedLog log_{dir_ / "logs"};
};

TEST_F(ConfirmFileTest, AddWritesGoldenFiles) {
  {
    TQVConfirmFile file = Opened();
    EXPECT_FALSE(file.DoesTransactionFileExist());
    ASSERT_EQ(file.AddTransaction(1, "M1", "CL1", BuiltRequest("CL1", 5, 0)), 0);
    EXPECT_TRUE(file.DoesTransactionFileExist());
    EXPECT_EQ(ReadText(Path()), "H,1\r\n" + Rec(1, "M1", "CL1", 5, "A") + "\r\nT,1\r\n");
  }
  // Only the counted lines are copied; a header without a comma counts none.
  const std::vector<std::string> three = {Rec(1, "M1", "CL1", 1, "A"), Rec(2, "M1", "CL1", 2, "D"),
                                          Rec(0, "M2", "CL2", 3, "H")};
  // The stray line after the trailer is not counted by the header, so the add drops it.
  WriteText(Path(), File(three) + "stray line\r\n");
  TQVConfirmFile file;
  // Setting the folder directly skips InitTransactionFile and its repair, so the file is used
  // exactly as written.
  file.strFileLocation = dir_ / "data/";
  ASSERT_EQ(file.AddTransaction(3, "M1", "CL1", Req("CL1", 4, "C")), 0);
  auto four = three;
  four.push_back(Rec(3, "M1", "CL1", 4, "C"));
  EXPECT_EQ(ReadText(Path()), File(four));

  // A header without a comma counts zero lines, so the old record is not copied and only the new
  // one remains.
  WriteText(Path(), "H\r\n" + three[0] + "\r\nT,1\r\n");
  ASSERT_EQ(file.AddTransaction(3, "M1", "CL1", Req("CL1", 4, "C")), 0);
  EXPECT_EQ(ReadText(Path()), File({four[3]}));

  // Lines ended by LF alone are read too; a request with quotes comes back whole.
  WriteText(Path(), "H,1\n" + three[0] + "\nT,1\n");
  // The fourth field "A,B" is quoted and followed by 20 commas, keeping 24 fields in all.
  const std::string quoted = "CL1,9,A,\"A,B\"" + std::string(20, ',');
  ASSERT_EQ(file.AddTransaction(2, "M1", "CL1", quoted), 0);
  int32_t index = 0;
  std::string request;
  EXPECT_EQ(file.GetRecord(index, "M1", "CL1", 9, request), 2);
  EXPECT_EQ(request, quoted);
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(Has(ReadText(Path()), "\"CL1,9,A,\"\"A,B\"\",")) << "inner quotes doubled";
}

TEST_F(ConfirmFileTest, DeleteRecordRemovesEveryRecordOfTheTransaction) {
  const std::string other_merchant = Rec(1, "M9", "CL1", 7, "A");
  const std::string pending = Rec(2, "M1", "CL1", 7, "H");
  const std::string confirmed = Rec(2, "M1", "CL1", 7, "A");
  const std::string other_ref = Rec(2, "M1", "CL1", 8, "A");
  WriteText(Path(), File({other_merchant, pending, "1,M1,short", other_ref, confirmed}));
  // Opening repairs the file and drops the short line, so the same text is written again to bring
  // the short line back for the delete.
  TQVConfirmFile file = Opened();  // repaired on opening: the short line goes
  WriteText(Path(), File({other_merchant, pending, "1,M1,short", other_ref, confirmed}));
  // Both the pending (H) and confirmed (A) records of M1/CL1/7 go. M9's record and reference 8
  // stay. The short line, the third record, cannot be broken out: it is kept and logged under its
  // number with code 30193.
  ASSERT_EQ(file.DeleteRecord("M1", "CL1", 7), 0) << file.strErrorMessage();
  EXPECT_EQ(ReadText(Path()), File({other_merchant, "1,M1,short", other_ref}));
  bool logged = false;
  for (const auto& line : log_.Lines())
    logged |= Has(line, "Error Code=30193, Error Message=Confirm Record Number=3. Too few fields");
  EXPECT_TRUE(logged);

  // No record of the transaction: the file is rewritten unchanged.
  const std::string before = ReadText(Path());
  ASSERT_EQ(file.DeleteRecord("M1", "CL1", 55), 0);
  EXPECT_EQ(ReadText(Path()), before);
}

TEST_F(ConfirmFileTest, LookupsAndRemovalByNumber) {
  std::vector<std::string> five;
  // The switch index is i % 2 + 1, so records 1, 3 and 5 get index 2 and records 2 and 4 get index
  // 1. Record 3 is the only pending one (H).
  for (int i = 1; i <= 5; ++i) five.push_back(Rec(i % 2 + 1, "M1", "CL1", i, i == 3 ? "H" : "A"));
  WriteText(Path(), File(five));
  TQVConfirmFile file = Opened();

  std::vector<int32_t> ids;
  int32_t count = -1;
  ASSERT_EQ(file.GetRecordIdsBasedOnQuorvaneIndex(2, ids, count), 0);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 5})) << "the pending record 3 is never listed";
  EXPECT_EQ(count, 2);
  // No record has index 7. The list still holds one entry, 0, while the count is 0.
  ASSERT_EQ(file.GetRecordIdsBasedOnQuorvaneIndex(7, ids, count), 0);
  EXPECT_EQ(ids, (std::vector<int32_t>{0}));
  EXPECT_EQ(count, 0);

  int32_t index = 0;
  std::string merchant, client, request;
  // Record 4 has switch index 4 % 2 + 1 = 1.
  ASSERT_EQ(file.GetRecordByRecordIndex(index, merchant, client, request, 4), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(merchant + client + request, "M1CL1" + Req("CL1", 4, "A"));
  // There are only five records, so asking for number 6 fails as a read error.
  EXPECT_EQ(file.GetRecordByRecordIndex(index, merchant, client, request, 6), 1);
  EXPECT_EQ(file.lErrorCode(), 30188);
  // GetRecord returns 2 when found, and it finds a pending record too, unlike the listing.
  EXPECT_EQ(file.GetRecord(index, "M1", "CL1", 3, request), 2);
  EXPECT_EQ(request, Req("CL1", 3, "H"));
  EXPECT_EQ(file.GetRecord(index, "M1", "CL2", 3, request), 0);

  // Removing numbers 2 and 4 leaves records 1, 3 and 5.
  ASSERT_EQ(file.DeleteRecordsByRecordIndex({2, 4}, 2), 0);
  EXPECT_EQ(ReadText(Path()), File({five[0], five[2], five[4]}));
  EXPECT_EQ(file.DeleteRecordsByRecordIndex({}, 0), 0);

  // With the file gone, the lookup fails with the confirm file's open code and removal by number
  // fails with the transaction file's open code.
  std::filesystem::remove(Path());
  EXPECT_EQ(file.GetRecord(index, "M1", "CL1", 3, request), 1);
  EXPECT_EQ(file.lErrorCode(), 30184);
  EXPECT_EQ(file.DeleteRecordsByRecordIndex({1}, 1), 1);
  EXPECT_EQ(file.lErrorCode(), 30113);
}

TEST_F(ConfirmFileTest, StaleRecordNumbersRemoveTheLinesThatWereListed) {
  std::vector<std::string> recs;
  // Records 1–2 have switch index 2 and records 3–6 have index 1, so the listing below returns
  // numbers 3 to 6.
  for (int i = 1; i <= 6; ++i) recs.push_back(Rec(i <= 2 ? 2 : 1, "M1", "CL1", i, "A"));
  WriteText(Path(), File(recs));
  TQVConfirmFile replay = Opened();
  std::vector<int32_t> ids;
  int32_t count = 0;
  ASSERT_EQ(replay.GetRecordIdsBasedOnQuorvaneIndex(1, ids, count), 0);
  ASSERT_EQ(ids, (std::vector<int32_t>{3, 4, 5, 6}));

  // Another writer removes record 1 and record 5 and appends one.
  TQVConfirmFile other = Opened();
  ASSERT_EQ(other.DeleteRecord("M1", "CL1", 1), 0);
  ASSERT_EQ(other.DeleteRecord("M1", "CL1", 5), 0);
  ASSERT_EQ(other.AddTransaction(1, "M1", "CL1", Req("CL1", 7, "A")), 0);

  // Records 3, 5 and 6 were meant: 3 and 6 have moved, 5 is gone.
  ASSERT_EQ(replay.DeleteRecordsByRecordIndex({3, 5, 6}, 3), 0);
  EXPECT_EQ(ReadText(Path()), File({recs[1], recs[3], Rec(1, "M1", "CL1", 7, "A")}));
}

TEST_F(ConfirmFileTest, IntegrityCheck) {
  const std::string a = Rec(1, "M1", "CL1", 1, "A");
  const std::string b = Rec(2, "M1", "CL1", 2, "A");
  const struct {
    const char* reason;
    std::string text;
    int32_t damaged;
  } cases[] = {
      {"one line", "H,0\r\n", 1},
      {"a count of 2 without trailer", "H,2\r\n" + a + "\r\n" + b + "\r\n", 1},
      {"an X trailer", "H,2\r\n" + a + "\r\n" + b + "\r\nX,2\r\n", 1},
      {"a record starting with a letter", File({"A" + a}), 1},
      {"a blank fourth field", File({"1,M1,CL1,  "}), 1},
      {"an empty file", "", 1},
      {"a sound file", File({a, b}), 0},
      {"a sound file with LF ends", "H,1\n " + a + "\nT,9", 0},
  };
  TQVConfirmFile file;
  file.strFileLocation = dir_ / "data/";
  // A file that is not there counts as sound.
  EXPECT_EQ(TQVConfirmFileTestPeer::Integrity(file), 0) << "a missing file";
  for (const auto& c : cases) {
    WriteText(Path(), c.text);
    EXPECT_EQ(TQVConfirmFileTestPeer::Integrity(file), c.damaged) << c.reason;
  }

  // Opening a damaged file repairs it and says so.
  testsupport::FixedLocalTime at(testsupport::kLogTime);
  WriteText(Path(), "H,2\r\n" + a + "\r\n" + b + "\r\n");
  Opened();
  EXPECT_EQ(ReadText(Path()), File({a, b}));
  const std::string copy = dir_ / "data/20150305_140709_QVCLIENTCONFIRM.csv";
  EXPECT_EQ(ReadText(copy), "H,2\r\n" + a + "\r\n" + b + "\r\n");
  const auto lines = log_.Lines();
  ASSERT_GE(lines.size(), 3u);
  const auto n = lines.size();
  EXPECT_TRUE(Has(lines[n - 3],
                  "ERROR  : Integrity check on confirmation file failed. "
                  "Attempting to repair..."));
  EXPECT_TRUE(Has(lines[n - 2], "INFO   : Confirmation file backed up to " + copy));
  EXPECT_TRUE(Has(lines[n - 1], "INFO   : Successfully repaired confirmation file"));

  // An empty file gets its header and trailer, so records can be added.
  WriteText(Path(), "");
  TQVConfirmFile empty = Opened();
  EXPECT_EQ(ReadText(Path()), "H,0\r\nT,0\r\n");
  EXPECT_TRUE(Has(log_.Lines().back(), "Confirm file is empty - added header and trailor records"));
  EXPECT_EQ(empty.AddTransaction(1, "M1", "CL1", Req("CL1", 1, "A")), 0);
}

TEST_F(ConfirmFileTest, Repair) {
  const std::string pending2 = Rec(2, "M1", "CL1", 7, "H");
  const std::string confirmed1 = Rec(1, "M1", "CL1", 7, "A");
  const struct {
    const char* name;
    std::string text;
    std::string repaired;
  } cases[] = {
      {"count 5 over three records",
       File({Rec(1, "M1", "CL1", 1, "A"), Rec(1, "M1", "CL1", 2, "A"), Rec(1, "M1", "CL1", 3, "A")},
            5),
       File({Rec(1, "M1", "CL1", 1, "A"), Rec(1, "M1", "CL1", 2, "A"),
             Rec(1, "M1", "CL1", 3, "A")})},
      {"pending and confirmed merge", File({pending2, confirmed1}, 3),
       File({Rec(2, "M1", "CL1", 7, "A")})},
      {"the later confirmed record wins", File({confirmed1, Rec(3, "M1", "CL1", 7, "D")}, 1),
       File({Rec(3, "M1", "CL1", 7, "D")})},
      {"a lone pending record", File({pending2}, 0), File({pending2})},
      {"header, trailer and short lines dropped",
       "H,9\r\nT,2\r\n1,M1\r\n1,M1,CL1,  \r\n" + confirmed1 + "\r\nTail\r\n", File({confirmed1})},
      {"two merchants with one reference", File({confirmed1, Rec(1, "M2", "CL1", 7, "A")}, 1),
       File({confirmed1, Rec(1, "M2", "CL1", 7, "A")})},
      {"two clients with one reference", File({pending2, Rec(1, "M1", "CL2", 7, "A")}, 1),
       File({pending2, Rec(1, "M1", "CL2", 7, "A")})},
      {"lines of four fields the check rejects", "H,3\r\nx,y,z,w\r\n" + confirmed1 + "\r\n",
       File({confirmed1})},
      {"a merge led by spaces keeps the confirmed record", File({" " + pending2, confirmed1}, 1),
       File({confirmed1})},
  };
  testsupport::FixedLocalTime at(testsupport::kLogTime);
  TQVConfirmFile file;
  file.strFileLocation = dir_ / "data/";
  std::vector<std::string> copies;
  for (const auto& c : cases) {
    WriteText(Path(), c.text);
    TQVVerifyConfirmFile verify;
    EXPECT_EQ(verify.VerifyFile(dir_ / "data", kName), 5) << c.name;
    EXPECT_EQ(ReadText(Path()), c.repaired) << c.name;
    EXPECT_EQ(TQVConfirmFileTestPeer::Integrity(file), 0) << c.name << ": the repair settles";
    // Each repair in the same second keeps a copy of its own.
    const std::string counter = copies.empty() ? "" : std::to_string(copies.size() + 1) + "_";
    EXPECT_EQ(verify.strBackupFile(),
              dir_ / ("data/20150305_140709_" + counter + "QVCLIENTCONFIRM.csv"));
    copies.push_back(verify.strBackupFile());
  }
  for (size_t i = 0; i < copies.size(); ++i)
    EXPECT_EQ(ReadText(copies[i]), cases[i].text) << cases[i].name;

  TQVVerifyConfirmFile verify;
  std::filesystem::remove(Path());
  // A folder written with a trailing backslash is accepted. A missing file gives 1, and no file is
  // created here.
  EXPECT_EQ(verify.VerifyFile(dir_ / "data\\", kName), 1) << "a setting written with \\";
  EXPECT_FALSE(std::filesystem::exists(Path()));

  // The dated copy refused, or the repaired file refused: 4, file unchanged.
  for (int refused : {1, 2}) {
    const std::string damaged = File({pending2, confirmed1}, 4);
    WriteText(Path(), damaged);
    ScopedHook hook(refused);
    EXPECT_EQ(verify.VerifyFile(dir_ / "data/", kName), 4) << refused;
    EXPECT_TRUE(Has(verify.strErrorMessage(), "interrupted before replacing")) << refused;
    EXPECT_EQ(ReadText(Path()), damaged);
    if (refused == 2) {
      EXPECT_EQ(ReadText(verify.strBackupFile()), damaged);
    }
  }
}

TEST_F(ConfirmFileTest, OpeningErrors) {
  const struct {
    std::string location, backup;
    bool with_backup;
    int32_t code;
    const char* text;
  } cases[] = {
      {"", "", false, 30179, "Confirm transaction file location is an empty string"},
      {dir_ / "data", "", true, 30180,
       "Backup confirm transaction file location is an empty string"},
      {dir_ / "none", "", false, 30182, "Confirm transaction file location does not exist"},
      {dir_ / "data", dir_ / "none", true, 30183,
       "Backup confirm transaction file location does not exist"},
  };
  for (const auto& c : cases) {
    TQVConfirmFile file;
    EXPECT_EQ(file.InitTransactionFile(c.location, c.backup, c.with_backup), 1) << c.code;
    EXPECT_EQ(file.lErrorCode(), c.code);
    EXPECT_EQ(file.strErrorMessage(), c.text);
    EXPECT_TRUE(file.strFileLocation.empty()) << "nothing stored";
  }
  // None of the failed openings wrote anything into the data folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "data"));

  // Another writer holds the lock past the ten seconds (of the fake clock).
  TQVConfirmFile file = Opened();
  // The stored folder has a separator appended.
  EXPECT_EQ(file.strFileLocation, dir_ / "data/");
  platform::FileLock held;
  const std::string lock_path = platform::LockPathFor(Path());
  // The test holds the file's lock itself, standing in for another writer. The fake clock is
  // started afterwards, so the ten-second wait is measured on it.
  ASSERT_TRUE(held.Lock(lock_path, platform::Millis(0)).ok());
  platform::ScopedFakeClock clock;
  const auto before = clock->Now();
  EXPECT_EQ(file.AddTransaction(1, "M1", "CL1", Req("CL1", 1, "A")), 1);
  EXPECT_EQ(file.lErrorCode(), 30184);
  EXPECT_EQ(file.strErrorMessage(), "could not lock " + lock_path);
  EXPECT_GE(clock->Now() - before, platform::Millis(10000));
  EXPECT_EQ(file.DeleteRecordsByRecordIndex({1}, 1), 1);
  EXPECT_EQ(file.lErrorCode(), 30113);
  // Neither change created the file while the lock was held.
  EXPECT_FALSE(std::filesystem::exists(Path()));
  held.Unlock();

  // A file that is there but cannot be read is reported, never taken for a
  // missing one and replaced.
  ASSERT_TRUE(std::filesystem::create_directory(Path()));
  EXPECT_EQ(file.AddTransaction(1, "M1", "CL1", Req("CL1", 1, "A")), 1);
  EXPECT_EQ(file.lErrorCode(), 30184);
  EXPECT_TRUE(file.strErrorMessage().starts_with("Failed opening confirm transaction file "))
      << file.strErrorMessage();
  EXPECT_TRUE(std::filesystem::is_directory(Path()));
}

// ---- publishing, backup, crashes and second writers ---------------------------

struct Operation {
  const char* name;
  // A refused file publish reports 30190 for the record operations and 30119 for removal by
  // number.
  int32_t code;  // the code of a refused publish of the file
  std::function<int32_t(TQVConfirmFile&)> run;
};

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> ops = {
      {"add", 30190,
       [](TQVConfirmFile& f) { return f.AddTransaction(1, "M1", "CL1", Req("CL1", 9, "A")); }},
      {"delete", 30190, [](TQVConfirmFile& f) { return f.DeleteRecord("M1", "CL1", 2); }},
      {"delete-by-number", 30119,
       [](TQVConfirmFile& f) { return f.DeleteRecordsByRecordIndex({1}, 1); }},
  };
  return ops;
}

const std::vector<std::string> kThree = {Rec(1, "M1", "CL1", 1, "A"), Rec(1, "M1", "CL1", 2, "A"),
                                         Rec(1, "M1", "CL1", 3, "A")};

TEST_F(ConfirmFileTest, BackupFollowsEveryChange) {
  TQVConfirmFile file = Opened(true);
  ASSERT_EQ(file.AddTransaction(1, "M1", "CL1", Req("CL1", 1, "A")), 0);
  EXPECT_EQ(ReadText(BackupPath()), ReadText(Path()));
  ASSERT_EQ(file.AddTransaction(1, "M1", "CL1", Req("CL1", 2, "A")), 0);
  EXPECT_EQ(ReadText(BackupPath()), ReadText(Path()));

  // The backup refused: the change stands, one error line names the copy.
  {
    // Publish 1 is the file and publish 2 is its backup, so only the backup is refused.
    // DeleteRecord still returns 0, the backup keeps references 1 and 2, and exactly one 30191
    // line names the backup path.
    ScopedHook hook(2);
    EXPECT_EQ(file.DeleteRecord("M1", "CL1", 1), 0);
  }
  EXPECT_EQ(Refs(ReadText(Path())), std::vector<int>{2});
  EXPECT_EQ(Refs(ReadText(BackupPath())), (std::vector<int>{1, 2}));
  int errors = 0;
  for (const auto& line : log_.Lines())
    errors += Has(line,
                  "Error Code=30191, Error Message=Failed copying confirm transaction file "
                  "to backup location interrupted before replacing " +
                      BackupPath());
  EXPECT_EQ(errors, 1);
  // The next successful change refreshes the whole backup, bringing it level again.
  ASSERT_EQ(file.AddTransaction(1, "M1", "CL1", Req("CL1", 3, "A")), 0);
  EXPECT_EQ(ReadText(BackupPath()), ReadText(Path()));
}

TEST_F(ConfirmFileTest, RefusedPublishLeavesFileAndBackup) {
  for (const Operation& op : Operations()) {
    for (int refused : {1, 2}) {
      WriteText(Path(), File(kThree));
      WriteText(BackupPath(), File(kThree));
      TQVConfirmFile file = Opened(true);
      ScopedHook hook(refused);
      // When the file's own publish is refused, the operation fails with its publish code and the
      // file stays as it was. When only the backup's publish is refused, the operation succeeds.
      // In both cases the backup is unchanged and no temporary file is left behind.
      if (refused == 1) {
        EXPECT_EQ(op.run(file), 1) << op.name;
        EXPECT_EQ(file.lErrorCode(), op.code) << op.name;
        EXPECT_TRUE(Has(file.strErrorMessage(), "interrupted before replacing")) << op.name;
        EXPECT_EQ(ReadText(Path()), File(kThree)) << op.name;
      } else {
        EXPECT_EQ(op.run(file), 0) << op.name;
        EXPECT_NE(ReadText(Path()), File(kThree)) << op.name;
      }
      EXPECT_EQ(ReadText(BackupPath()), File(kThree)) << op.name;
      EXPECT_TRUE(Temporaries(dir_ / "data").empty());
    }
  }
}

// The second process: this test program again, running only the test
// ConfirmFileChild.Main, which reads its mode and values (one a line) from
// kChildVariable.
constexpr const char* kChildVariable = "EFT_CONFIRM_FILE_CHILD";
constexpr const char* kChildTest = "ConfirmFileChild.Main";

int RunChild(const std::vector<std::string>& args, const std::string& output) {
  return testing::RunChild(kChildVariable, kChildTest, args, output);
}

TEST_F(ConfirmFileTest, CrashAtEachPublishLeavesAWholeFile) {
  for (size_t o = 0; o < Operations().size(); ++o) {
    const Operation& op = Operations()[o];
    // The file the operation writes when it finishes.
    WriteText(Path(), File(kThree));
    // Runs the operation once without interference to learn the file it writes when it finishes.
    TQVConfirmFile reference = Opened();
    ASSERT_EQ(op.run(reference), 0);
    const std::string after = ReadText(Path());

    for (int crash_at : {1, 2}) {
      WriteText(Path(), File(kThree));
      WriteText(BackupPath(), File(kThree));
      // The child stops in the middle of its write: leave a temporary behind.
      ASSERT_EQ(RunChild({"crash", dir_.path(), std::to_string(o), std::to_string(crash_at)},
                         dir_ / "child.out"),
                0);
      const std::string now = ReadText(Path());
      // A crash at publish 1 happens before the file is replaced; a crash at publish 2 happens
      // after the file but before its backup.
      EXPECT_EQ(now, crash_at == 1 ? File(kThree) : after) << op.name << crash_at;
      EXPECT_EQ(ReadText(BackupPath()), File(kThree)) << "the backup lags one change";
      TQVConfirmFile file;
      file.strFileLocation = dir_ / "data/";
      EXPECT_EQ(TQVConfirmFileTestPeer::Integrity(file), 0);

      // A dead writer's temporary file goes with the next change.
      const std::string stale = dir_ / ("data/." + kName + ".tmp-999999999-abc");
      WriteText(stale, "partial");
      TQVConfirmFile next = Opened(true);
      ASSERT_EQ(next.AddTransaction(1, "M1", "CL1", Req("CL1", 50, "A")), 0);
      EXPECT_TRUE(Temporaries(dir_ / "data").empty()) << op.name << crash_at;
      EXPECT_EQ(ReadText(BackupPath()), ReadText(Path()));
    }
  }

  // The repair: the dated copy, then the file.
  const std::string damaged = File(kThree, 7);
  for (int crash_at : {1, 2}) {
    WriteText(Path(), damaged);
    ASSERT_EQ(
        RunChild({"crash", dir_.path(), "repair", std::to_string(crash_at)}, dir_ / "child.out"),
        0);
    // Neither publish happened: the damaged file is still there.
    EXPECT_EQ(ReadText(Path()), damaged) << crash_at;
    Opened();
    EXPECT_EQ(ReadText(Path()), File(kThree));
  }
}

TEST_F(ConfirmFileTest, TwoWriters) {
  platform::Process a, b;
  const auto start = [&](platform::Process& p, std::vector<std::string> args) {
    ASSERT_TRUE(testing::StartChild(p, kChildVariable, kChildTest, args, dir_ / "child.out"));
  };
  const auto wait = [](platform::Process& p) { EXPECT_EQ(testing::FinishChild(p), 0); };
  // Each child adds 200 references starting at its base, so the file must end with all 400 and a
  // header count of 400.
  start(a, {"add", dir_.path(), "1000"});
  start(b, {"add", dir_.path(), "2000"});
  wait(a);
  wait(b);
  std::vector<int> refs = Refs(ReadText(Path()));
  std::sort(refs.begin(), refs.end());
  std::vector<int> expected;
  for (int base : {1000, 2000})
    for (int i = 0; i < 200; ++i) expected.push_back(base + i);
  EXPECT_EQ(refs, expected);
  EXPECT_EQ(ReadText(Path()).substr(0, 7), "H,400\r\n");
  TQVConfirmFile file;
  file.strFileLocation = dir_ / "data/";
  EXPECT_EQ(TQVConfirmFileTestPeer::Integrity(file), 0);

  // One adds and removes its own records while the other removes, one call
  // at a time, records by the numbers it listed before.
  std::vector<std::string> initial;
  for (int i = 1; i <= 10; ++i) {
    initial.push_back(Rec(2, "M1", "CL1", 100 + i, "A"));
    initial.push_back(Rec(1, "M1", "CL1", i, "A"));
  }
  WriteText(Path(), File(initial));
  platform::Process c, d;
  // Child c adds references 1000–1199 and, at every twentieth add (i = 0, 20, …, 180), deletes 101
  // + i / 20, which is 101 to 110. Child d lists the ten index-1 records and removes every other
  // listed number, which is references 1, 3, 5, 7 and 9. Only 2, 4, 6, 8, 10 and c's 200 remain.
  start(c, {"add-remove", dir_.path(), "1000"});
  start(d, {"stale", dir_.path()});
  wait(c);
  wait(d);
  refs = Refs(ReadText(Path()));
  std::sort(refs.begin(), refs.end());
  expected = {2, 4, 6, 8, 10};
  for (int i = 0; i < 200; ++i) expected.push_back(1000 + i);
  EXPECT_EQ(refs, expected);
  EXPECT_EQ(TQVConfirmFileTestPeer::Integrity(file), 0);
}

// The second process of the tests above: the mode, the test's folder and the
// mode's values.
int ChildMain(const std::vector<std::string>& argv) {
  const int argc = static_cast<int>(argv.size());
  if (argc < 2) return 10;
  const std::string mode = argv[0];
  const std::string dir = argv[1];
  TQVConfirmFile file;
  const bool backup = mode == "crash";
  // The hook goes in before opening, so the repair run by InitTransactionFile is the write that
  // ends the process. Reaching the return means the hook never fired.
  if (mode == "crash" && argv[2] == "repair") {
    ScopedHook hook(std::atoi(argv[3].c_str()), true);
    file.InitTransactionFile(dir + "/data", "", false);
    return 11;  // the hook ends the process before this
  }
  // Only the crash mode configures the backup, so that its second publish can be the backup copy.
  if (file.InitTransactionFile(dir + "/data", dir + "/backup", backup) != 0) return 12;
  if (mode == "crash") {
    ScopedHook hook(std::atoi(argv[3].c_str()), true);
    Operations()[std::atoi(argv[2].c_str())].run(file);
    return 13;
  }
  const int base = argc > 2 ? std::atoi(argv[2].c_str()) : 0;
  if (mode == "add" || mode == "add-remove") {
    for (int i = 0; i < 200; ++i) {
      if (file.AddTransaction(2, "M1", "CL1", Req("CL1", base + i, "A")) != 0) return 14;
      // Each delete removes an index-2 record of the initial file that child d never lists.
      if (mode == "add-remove" && i % 20 == 0 && file.DeleteRecord("M1", "CL1", 101 + i / 20) != 0)
        return 15;
    }
    return 0;
  }
  if (mode == "stale") {
    std::vector<int32_t> ids;
    int32_t count = 0;
    // The listing has to see all ten index-1 records; c only adds and removes index-2 records.
    if (file.GetRecordIdsBasedOnQuorvaneIndex(1, ids, count) != 0 || count != 10) return 16;
    // Each removal is a separate call that uses a number from the earlier listing, which the other
    // writer may have moved in the meantime.
    for (int k = 0; k < 10; k += 2)
      if (file.DeleteRecordsByRecordIndex({ids[k]}, 1) != 0) return 17;
    return 0;
  }
  return 18;
}

// Runs only in the second process; skipped in a test run.
TEST(ConfirmFileChild, Main) {
  // ChildArgs is empty when kChildVariable is unset, so a normal test run skips this test. _exit
  // hands ChildMain's code to the parent without running the test framework's shutdown.
  const auto argv = testing::ChildArgs(kChildVariable);
  if (!argv) GTEST_SKIP() << "started by the tests above";
  ::_exit(ChildMain(*argv));
}

}  // namespace
}  // namespace qvclient
