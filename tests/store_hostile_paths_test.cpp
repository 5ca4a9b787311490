// Hostile objects where the payment client keeps a store: a FIFO, a folder,
// a symbolic link to a world-readable file, and the store itself left
// readable and writable by everyone. Each store, used as the client uses it,
// gives its clear error or writes and tightens the mode; none waits on what
// it finds, and nothing at the path or behind the link is changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payment_client/link/key_file.h"
#include "payment_client/offline/confirm_file.h"
#include "payment_client/offline/offline_seq_no.h"
#include "payment_client/offline/offline_status.h"
#include "payment_client/offline/transaction_file.h"
#include "payment_client/operations/client_report.h"
#include "payment_client/operations/request_frame_testing.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace qvclient::testing {
namespace {

// What using a store came to: code 0 when it worked.
struct Outcome {
  // Zero means success. Otherwise it holds the store's own error code, or 1 for a store whose call
  // only answers done or not.
  int32_t code = 0;
  std::string text;
};

// A zero result becomes an empty Outcome. Any other result takes the code and message the store
// recorded, so the test checks the store's error rather than the call's return value.
template <typename Store>
Outcome Of(int32_t result, const Store& store) {
  if (result == 0) return {};
  return {store.lErrorCode(), store.strErrorMessage()};
}

// Failure becomes code 1 with no text, which is why such stores list refused as 1.
Outcome Of(bool done) {
  return done ? Outcome{} : Outcome{1, {}};
}

struct StoreCase {
  const char* name;
  const char* file;   // in the store's folder
  // Written as the link's target and as the loose store. In the link case it must still be there
  // byte for byte afterwards.
  std::string sound;  // content that is a sound store
  int32_t refused;    // the code of a path refused; 1 for a store that reports nothing more
  // Runs the store as the client does against the given folder, giving the first failure or the
  // final success.
  std::function<Outcome(const std::string& folder)> use;
};

// Each kind is planted at the store's path before the store is used. The first three must be
// refused; the loose store must be used and its mode tightened.
enum class Hostile { kFifo, kFolder, kLinkToReadableFile, kLooseStore };

class StoreHostilePathsTest : public RequestFrameTest {
 protected:
  StoreHostilePathsTest() { LogIn(); }

  // The report the scripted switch gives, one line.
  void ScriptReport() {
    // Earlier scripted answers are dropped first, because this runs once for each hostile object.
    control_->retrying.clear();
    RetryAnswer(11, "RPT1,1,20151124235959");
    RetryAnswer(12, "\"L0,x\"");
  }

  std::vector<StoreCase> Stores() {
    // "CL1,1,A" followed by 21 commas makes a request of 24 comma-separated fields.
    const std::string request = "CL1,1,A" + std::string(21, ',');
    return {
        {"confirmation file", "QvClientConfirm.csv", "H,0\r\nT,0\r\n", 30184,
         [request](const std::string& folder) {
           TQVConfirmFile file;
           // The add is tried only after the open succeeded, so a refused path yields the open's
           // error and not a later one.
           Outcome o = Of(file.InitTransactionFile(folder, "", false), file);
           if (o.code == 0) o = Of(file.AddTransaction(1, "M1", "CL1", request), file);
           return o;
         }},
        {"offline transaction file", "QvClientOfflineTrans.csv", "H,0\r\nT,0\r\n", 30113,
         [](const std::string& folder) {
           TQVTransactionFile file;
           int32_t count = 0;
           Outcome o = Of(file.OpenTransactionFile(folder, true, count), file);
           // The file is closed before the add, which is given the folder and opens the file again
           // itself.
           file.CloseTransactionFile();
           if (o.code == 0) o = Of(file.AddTransaction(folder, false, "", false, "record"), file);
           return o;
         }},
        {"running totals", "offlinestatus.ini", "[GENERAL]\r\nValue=0\r\n", 1,
         [](const std::string& folder) {
           TQVOfflineStatus totals;
           // Reads first as the client does. Only the write's bool becomes the outcome, so no code
           // beyond 1 is checked.
           totals.GetCurrentSettings(folder);
           return Of(totals.SetSettings(folder, 100, 1, "20150305"));
         }},
        {"sequence number", "OfflineSeqNo.ini", "[OFFLINE SEQ NO]\r\nCurrentSeqNo=4\r\n", 1,
         [](const std::string& folder) {
           TQVClientOfflineSeqNo seq_no;
           seq_no.GetOfflineSequenceNumber(folder);
           return Of(seq_no.InitialiseOfflineSeqNoSettings(folder));
         }},
        {"report file", "report.csv", "earlier report\r\n", 30051,
         [this](const std::string& folder) {
           ScriptReport();
           QVClientReport report;
           return Of(report.GenerateReport(true, folder, "report.csv"), report);
         }},
        {"key file", "qvkeyfile.txt", "[ENCRYPTION]\r\n", 30000,
         [](const std::string& folder) {
           TQvEncryptionKeyFile key;
           key.strKey = "ABCDEF";
           key.lKeyIndex = 1;
           key.dtKeyExpiryDate = {2030, 12, 31};
           // The outcome comes from the update alone. The read afterwards only runs the reader on
           // the same path, and its result is ignored.
           const Outcome o = Of(key.UpdateConfiguration(folder), key);
           key.ReadConfiguration(folder);
           return o;
         }},
    };
  }

  // Uses the store, failing the test (and ending the wait) should that take
  // longer than any store may.
  static Outcome UseWithin(const StoreCase& store, const std::string& folder,
                           const std::string& path) {
    // The store runs on its own thread so that a blocking open of a FIFO cannot hang the test. The
    // lambda captures by reference, and every path below ends in done.get() before returning.
    std::future<Outcome> done = std::async(std::launch::async, [&] { return store.use(folder); });
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return done.get();
    ADD_FAILURE() << store.name << " still waits on " << path;
    // A writer to the FIFO ends a reader's wait.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    // With no reader waiting, or on a folder, the open fails and nothing is closed. The get()
    // below then waits regardless.
    if (fd >= 0) ::close(fd);
    return done.get();
  }
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // Permission bits only: 07777 drops the file type. They are the bits of the path itself, not of
  // what a link leads to, and 0 when lstat fails.
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(StoreHostilePathsTest, EachStoreRefusesOrTightensAndNeverWaits) {
  const struct {
    Hostile hostile;
    const char* what;
  } hostiles[] = {
      {Hostile::kFifo, "a FIFO"},
      {Hostile::kFolder, "a folder"},
      {Hostile::kLinkToReadableFile, "a link to a world-readable file"},
      {Hostile::kLooseStore, "the store open to everyone"},
  };
  // Six stores against four objects makes 24 runs, each in fresh folders.
  for (const StoreCase& store : Stores()) {
    for (const auto& h : hostiles) {
      SCOPED_TRACE(std::string(store.name) + " at " + h.what);
      // The link's target lives in elsewhere, outside the store's folder, so anything written
      // through the link would show there.
      testsupport::TempFolder folder, elsewhere;
      const std::string path = folder / store.file;
      const std::string target = elsewhere / "target.txt";
      switch (h.hostile) {
        case Hostile::kFifo:
          ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
          break;
        case Hostile::kFolder:
          ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
          break;
        case Hostile::kLinkToReadableFile:
          testsupport::WriteText(target, store.sound);
          ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
          ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
          break;
        case Hostile::kLooseStore:
          testsupport::WriteText(path, store.sound);
          ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
          break;
      }
      struct stat before {};
      // lstat records the object itself, so the checks after the use catch a link or FIFO that was
      // replaced.
      ASSERT_EQ(::lstat(path.c_str(), &before), 0);

      const Outcome outcome = UseWithin(store, folder.path(), path);

      // A loose store is a regular file the store may use: the use must work and leave mode 0640.
      if (h.hostile == Hostile::kLooseStore) {
        EXPECT_EQ(outcome.code, 0) << outcome.text;
        EXPECT_EQ(ModeOf(path), 0640u) << "tightened at its write";
        continue;
      }
      EXPECT_EQ(outcome.code, store.refused) << outcome.text;
      // Stores that report only a bool have no message to check.
      if (store.refused != 1) {
        // The message must hold the store's file name, a space, then the reason: the link text for
        // a link, the not-regular-file text for a FIFO or folder.
        const std::string why = h.hostile == Hostile::kLinkToReadableFile
                                    ? std::string(platform::kSymbolicLinkText)
                                    : std::string(platform::kNotRegularFileText);
        EXPECT_NE(outcome.text.find(std::string(store.file) + " " + why), std::string::npos)
            << outcome.text;
      }
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      // The same inode and mode show the object at the path was neither replaced nor had its mode
      // changed.
      EXPECT_EQ(after.st_ino, before.st_ino) << "the object at the path is left as it was";
      EXPECT_EQ(after.st_mode, before.st_mode);
      if (h.hostile == Hostile::kLinkToReadableFile) {
        EXPECT_EQ(std::filesystem::read_symlink(path).string(), target);
        EXPECT_EQ(testsupport::ReadText(target), store.sound);
        EXPECT_EQ(ModeOf(target), 0644u);
        // Only the target remains in the other folder, so no temporary or replacement file was
        // made beside it.
        EXPECT_EQ(testsupport::FilesIn(elsewhere.path()), std::vector<std::string>{"target.txt"});
      }
      if (h.hostile == Hostile::kFolder) {
        // An empty folder shows nothing was written inside it.
        EXPECT_TRUE(std::filesystem::is_empty(path));
      }
    }
  }
}

}  // namespace
}  // namespace qvclient::testing
