// The bridge's calls into the add-in (till_bridge/addin_calls.h) on the
// add-in's built library and on the add-in double: objects by ProgID in any
// letter case, the till information's texts and formats, the receipt
// provider from a second thread while a sale runs, libraries refused or
// failing and members failed by the double's script, each giving the start
// values and a diagnostic line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "addin/settings/settings_store_testing.h"
#include "platform/automation/variant.h"
#include "platform/clock.h"
#include "tests/bridge/addin_double.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_user.h"
#include "tests/support/temp_folder.h"
#include "till_bridge/addin_calls.h"
#include "till_bridge/addin_names.h"

namespace halcyra {
namespace {

using platform::automation::InvokeKind;
using platform::automation::Variant;

// Applies `change` to every character, as ::toupper or ::tolower do here, so "Ab.c" becomes "AB.C"
// or "ab.c". The cast to unsigned char comes first because passing a negative char value to a
// <cctype> function is undefined.
std::string Cased(std::string text, int (*change)(int)) {
  for (char& c : text) c = static_cast<char>(change(static_cast<unsigned char>(c)));
  return text;
}

// Waits for `done` with a deadline, checking in short steps on real time
// (the library's state is moved by its own thread).
template <typename Done>
bool Await(Done done) {
  // The deadline is 20 seconds on the steady clock, so a wall-clock change cannot cut it short.
  // `done` is checked before the clock, so a condition that already holds returns true at once.
  // Yield rather than sleep keeps the check close to the moment the other thread moves.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// The add-in's settings key in a store of the test's own, which the
// libraries find through EFT_REGISTRY_ROOT; no display, so that a window a
// library shows reads as closed at once; diagnostics recorded.
class AddinCallsTest : public testing::Test {
 protected:
  // The base constructor body runs before any member of a derived fixture is built, so these
  // settings are in the store before AddinDoubleCallsTest's factory_ exists.
  AddinCallsTest() {
    store_.Put("ConfigFileLocation", folder_.path());
    store_.Put("DailyTmsCall", "0");
  }

  // The lambda keeps `this`, so it must not outlive the fixture. It takes the lock because
  // diagnostics can come from a thread other than the test's own, as in the two-thread and
  // provider tests.
  AddinDiagnostic Recorder() {
    return [this](const std::string& line) {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    };
  }
  // Returns a copy made under the lock, so callers can index and compare it without holding the
  // mutex.
  std::vector<std::string> Lines() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Each line ends in "\n", so a failure message shows the recorded diagnostics one per line.
  std::string Joined() {
    std::string all;
    for (const std::string& line : Lines()) all += line + "\n";
    return all;
  }

  // Declaration order matters. The constructor uses folder_, and root_ needs store_.root() when it
  // is built, so store_ must come first. Members are destroyed in reverse, so the environment
  // variables are restored before the store and folder go.
  testsupport::TempFolder folder_{"addin_calls"};
  ccaddin::fakes::ScopedSettingsStore store_;
  testsupport::ScopedEnv root_{"EFT_REGISTRY_ROOT", store_.root()};
  // std::nullopt unsets the variable for the test and restores its old value afterwards.
  testsupport::ScopedEnv no_x_{"DISPLAY", std::nullopt};
  testsupport::ScopedEnv no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
  testsupport::ScopedEnv no_platform_{"QT_QPA_PLATFORM", std::nullopt};
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Both threads run the same loops on one factory at the same time, so every spelling of every
// ProgID is created twice concurrently.
TEST_F(AddinCallsTest, CreatesTheSevenClassesInAnyLetterCaseFromTwoThreadsAtOnce) {
  AddinFactory factory(MERVASCO_CREDITCARD_LIBRARY_PATH, Recorder());
  const char* const prog_ids[] = {kProgIdReceiptProvider, kProgIdTransactionHook,
                                  kProgIdTransactionInfo, kProgIdTillInformation,
                                  kProgIdReportHook,      kProgIdReceiptHook,
                                  kProgIdRunTaskHook};
  std::atomic<int> created{0};
  const auto create_all = [&] {
    // Each ProgID is copied into a std::string so it can sit beside its upper- and lower-cased
    // spellings in one braced list.
    for (const std::string prog_id : prog_ids)
      for (const std::string& spelling :
           {prog_id, Cased(prog_id, ::toupper), Cased(prog_id, ::tolower)})
        if (!factory.Create(spelling).empty()) ++created;
  };
  std::thread other(create_all);
  create_all();
  other.join();
  // 2 threads × 3 spellings × 7 ProgIDs gives 42 non-empty objects. Any failed Create lowers the
  // count.
  EXPECT_EQ(created.load(), 2 * 3 * 7);
  EXPECT_EQ(factory.Create(kProgIdTransactionHook).class_name(), "TTransactionHook");
  // An empty list means none of the 42 creations logged a diagnostic.
  EXPECT_EQ(Lines(), std::vector<std::string>{});
}

TEST_F(AddinCallsTest, TillInformationGetsEveryTextInItsFormat) {
  AddinFactory factory(MERVASCO_CREDITCARD_LIBRARY_PATH, Recorder());
  const TillTexts texts = {"Corner Shop", "1 High St", "Town", "LS1 1AA", "0113 496 0000"};
  // The three numbers land as receipt 5, store 12 and till 3, as the expected table shows. Only
  // the receipt number is zero-padded, to eight digits ("00000005"); store and till are plain
  // decimal.
  const AddinObject till = FillTillInformation(factory, texts, 5, 12, 3);
  ASSERT_FALSE(till.empty());
  const struct {
    int32_t id;
    const char* value;
  } expected[] = {
      {kDispMerchantName, "Corner Shop"},
      {kDispAddressLine1, "1 High St"},
      {kDispAddressLine2, "Town"},
      {kDispAddressLine3, "LS1 1AA"},
      {kDispSitePhoneNumber, "0113 496 0000"},
      {kDispReceiptNumber, "00000005"},
      {kDispStoreNumber, "12"},
      {kDispTillNumber, "3"},
  };
  // Each property is read back by its dispatch id as a "get". Streaming e.value names the failing
  // row in the test output.
  for (const auto& e : expected)
    EXPECT_EQ(till.Invoke(e.id, "get", InvokeKind::Get, {}, Variant()), Variant(e.value))
        << e.value;
  EXPECT_EQ(Lines(), std::vector<std::string>{});
}

TEST_F(AddinCallsTest, TransactionInfoAndReceiptProviderAnswerByTheBridgesIds) {
  AddinFactory factory(MERVASCO_CREDITCARD_LIBRARY_PATH, Recorder());
  EXPECT_EQ(CashbackAmount(factory.Create(kProgIdTransactionInfo)), 0);
  // The sentinels -1 and "unread" differ from the expected 0 and "", so a reader that never
  // assigned would fail the checks.
  int32_t count = -1;
  std::string text = "unread";
  // The provider is created and used entirely on the second thread, so these calls are checked
  // from a thread other than the one that built the factory.
  std::thread reader([&] {
    const AddinObject provider = factory.Create(kProgIdReceiptProvider);
    InitialiseReceipts(provider);
    count = GetReceiptCount(provider);
    text = GetReceiptText(provider, 0);
  });
  // join() orders the thread's writes to count and text before the reads below.
  reader.join();
  EXPECT_EQ(count, 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(Lines(), std::vector<std::string>{});
}

TEST_F(AddinCallsTest, ALibraryOrClassNotToBeHadGivesEmptyHoldersAndTheStartValues) {
  // The file is readable and 0644, so it passes the permission checks and fails only when loading
  // it is tried ("not loaded").
  const std::string text_file = folder_ / "notalibrary.so";
  testsupport::WriteText(text_file, "not a library");
  ::chmod(text_file.c_str(), 0644);
  // 0664 sets the group-write bit and 0646 sets the others-write bit. chmod is used because it
  // sets the exact mode whatever the umask.
  const std::string group_writable = folder_ / "groupwritable.so";
  testsupport::WriteText(group_writable, "x");
  ::chmod(group_writable.c_str(), 0664);
  const std::string others_writable = folder_ / "otherswritable.so";
  testsupport::WriteText(others_writable, "x");
  ::chmod(others_writable.c_str(), 0646);
  const struct {
    std::string library;
    const char* prog_id;
    const char* said;
  } cases[] = {
      {folder_ / "missing.so", kProgIdTransactionHook, "No such file"},
      {folder_.path(), kProgIdTransactionHook, "not a regular file"},
      {"", kProgIdTransactionHook, "no add-in library named"},
      {text_file, kProgIdTransactionHook, "not loaded"},
      {group_writable, kProgIdTransactionHook, "writable by group or others"},
      {others_writable, kProgIdTransactionHook, "writable by group or others"},
      {VANTICRYPT_LIBRARY_PATH, kProgIdTransactionHook, "CreateAutomationObject"},
      {MERVASCO_CREDITCARD_LIBRARY_PATH, "MervascoCcAddin.TNoSuchHook", "not created"},
  };
  // Every case must end in empty holders and start values: false from each Process call, cashback
  // 0, receipt count 0 and text "". RunTask has no result to check and must simply return.
  for (const auto& c : cases) {
    lines_.clear();
    AddinFactory factory(c.library, Recorder());
    const AddinObject hook = factory.Create(c.prog_id);
    EXPECT_TRUE(hook.empty()) << c.library;
    // Empty texts and numbers of 1 are enough here, since the till information only has to be
    // passed on and never read.
    const AddinObject till = FillTillInformation(factory, {}, 1, 1, 1);
    const AddinObject info = factory.Create(kProgIdTransactionInfo);
    const AddinObject provider = factory.Create(kProgIdReceiptProvider);
    EXPECT_FALSE(ProcessTransaction(hook, MRV_TT_SALE, 100, till, info)) << c.library;
    EXPECT_FALSE(ProcessReport(hook, till, REPORTHOOK_RT_XREPORT)) << c.library;
    EXPECT_FALSE(ProcessReceipt(hook, till, kLastTransaction)) << c.library;
    RunTask(hook, TASK_DOTIMSCALL);
    EXPECT_EQ(CashbackAmount(info), 0) << c.library;
    EXPECT_EQ(GetReceiptCount(provider), 0) << c.library;
    EXPECT_EQ(GetReceiptText(provider, 0), "") << c.library;
    // The first diagnostic carries the reason. In every case but "not created", the later Create
    // and fill calls add no line, so a refused library is not tried again.
    ASSERT_FALSE(Lines().empty()) << c.library;
    EXPECT_NE(Lines()[0].find(c.said), std::string::npos) << Joined();
    if (std::string(c.said) != "not created") {
      EXPECT_EQ(Lines().size(), 1u) << "the library is tried once: " << Joined();
    }
  }
}

// Where the library may be loaded from: a file that only root or our own
// user can change, in folders that only root or we can change, up to "/".
// Each placement is a copy of the stand-in library of its own, so that one
// copy loaded says nothing of another.
class AddinPlacementTest : public AddinCallsTest {
 protected:
  // A copy of the stand-in library at `path`, of `mode`.
  static void PlaceLibrary(const std::string& path, mode_t mode = 0755) {
    // copy_file with default options throws if `path` already exists, so each placement needs its
    // own name. An ASSERT failing inside this helper returns only from the helper; the test goes
    // on with the failure recorded.
    std::filesystem::copy_file(ADDIN_STAND_IN_PATH, path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  static void MakeFolder(const std::string& path, mode_t mode = 0755) {
    // mkdir's mode is masked by the umask, so chmod afterwards is what makes modes like 0777 and
    // 01777 take effect.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  // Whether the file at `path` is mapped into this process (loaded by any
  // name): the device and inode of one of the process's mappings are its.
  static bool IsLoaded(const std::string& path) {
    // stat follows links, so the device and inode are those of the final file, whatever name the
    // library was loaded by.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
      std::istringstream fields(line);
      std::string range, perms, offset, device;
      unsigned long long inode = 0;
      // Each maps line holds the address range, permissions, offset, device as hex "major:minor",
      // and inode. A line that fails to parse is skipped.
      if (!(fields >> range >> perms >> offset >> device >> inode)) continue;
      unsigned int major = 0, minor = 0;
      // A device field of "08:01" gives major 8 and minor 1. makedev rebuilds the dev_t so it can
      // be compared with st_dev.
      if (std::sscanf(device.c_str(), "%x:%x", &major, &minor) != 2) continue;
      if (inode == st.st_ino && ::makedev(major, minor) == st.st_dev) return true;
    }
    return false;
  }

  // other_.ok() decides whether the cases marked other_user can run, since they chown files to
  // this user.
  testsupport::ScopedUser other_{"eftaddinplacement"};
};

// Each case builds its placement with `place`, then checks two things: that Loaded() matches
// whether a refusal is expected, and that the actual mappings agree.
TEST_F(AddinPlacementTest, LoadedOnlyWhereRootOrWeAloneCanChangeIt) {
  const std::string at = folder_.path();
  const uid_t other = other_.uid();
  const struct {
    const char* placement;
    std::function<std::string()> place;  // the library's path
    std::string refusal;                 // "" when loaded
    bool other_user = false;
  } cases[] = {
      {"the normal install",
       [&] {
         MakeFolder(at + "/bin");
         PlaceLibrary(at + "/bin/libaddin.so");
         return at + "/bin/libaddin.so";
       },
       ""},
      {"through a link of ours to a file of ours",
       [&] {
         MakeFolder(at + "/linked");
         PlaceLibrary(at + "/linked/libaddin.so.1");
         // The relative target leaves the folder and comes back through "." to the same file, so a
         // link target with dot components has to be accepted.
         EXPECT_EQ(::symlink("../linked/./libaddin.so.1", (at + "/linked/libaddin.so").c_str()), 0);
         return at + "/linked/libaddin.so";
       },
       ""},
      {"in a sticky folder open to all, as /tmp",
       [&] {
         // Mode 01777 is world-writable with the sticky bit set, as /tmp is. This is accepted,
         // unlike the 0777 folder below.
         MakeFolder(at + "/sticky", 01777);
         PlaceLibrary(at + "/sticky/libaddin.so");
         return at + "/sticky/libaddin.so";
       },
       ""},
      {"group-writable",
       [&] {
         PlaceLibrary(at + "/groupwritable.so", 0775);
         return at + "/groupwritable.so";
       },
       "file " + at + "/groupwritable.so is writable by group or others"},
      {"in a folder open to all (0777)",
       [&] {
         MakeFolder(at + "/open", 0777);
         PlaceLibrary(at + "/open/libaddin.so");
         return at + "/open/libaddin.so";
       },
       "folder " + at + "/open is writable by group or others and not sticky"},
      {"through a link into a folder open to all",
       [&] {
         MakeFolder(at + "/open2", 0777);
         PlaceLibrary(at + "/open2/libaddin.so");
         // The link sits in the test's own folder, yet the refusal names open2. The check
         // therefore follows the link to the folders of its target.
         EXPECT_EQ(::symlink((at + "/open2/libaddin.so").c_str(), (at + "/viaopen.so").c_str()), 0);
         return at + "/viaopen.so";
       },
       "folder " + at + "/open2 is writable by group or others and not sticky"},
      {"a FIFO",
       [&] {
         // This is a FIFO rather than a copy of the library, so the refusal is only about the file
         // type.
         EXPECT_EQ(::mkfifo((at + "/fifo.so").c_str(), 0644), 0);
         return at + "/fifo.so";
       },
       at + "/fifo.so is not a regular file"},
      {"owned by another user",
       [&] {
         PlaceLibrary(at + "/theirs.so");
         EXPECT_EQ(::chown((at + "/theirs.so").c_str(), other, other_.gid()), 0);
         return at + "/theirs.so";
       },
       "file " + at + "/theirs.so is owned by uid " + std::to_string(other), true},
      {"in another user's folder",
       [&] {
         MakeFolder(at + "/theirdir");
         PlaceLibrary(at + "/theirdir/libaddin.so");
         EXPECT_EQ(::chown((at + "/theirdir").c_str(), other, other_.gid()), 0);
         return at + "/theirdir/libaddin.so";
       },
       "folder " + at + "/theirdir is owned by uid " + std::to_string(other), true},
      {"through another user's link",
       [&] {
         PlaceLibrary(at + "/ours.so");
         EXPECT_EQ(::symlink("ours.so", (at + "/theirlink.so").c_str()), 0);
         // lchown changes the owner of the link itself; the target ours.so stays ours.
         EXPECT_EQ(::lchown((at + "/theirlink.so").c_str(), other, other_.gid()), 0);
         return at + "/theirlink.so";
       },
       "symbolic link " + at + "/theirlink.so is owned by uid " + std::to_string(other), true},
  };
  // Cases needing another user are gathered here and reported by one GTEST_SKIP at the end, so
  // every other case is still checked.
  std::string skipped;
  for (const auto& c : cases) {
    if (c.other_user && !other_.ok()) {
      skipped += std::string(" ") + c.placement + ";";
      continue;
    }
    lines_.clear();
    const std::string library = c.place();
    AddinFactory factory(library, Recorder());
    const bool loaded = factory.Loaded();
    EXPECT_EQ(loaded, c.refusal.empty()) << c.placement << ": " << Joined();
    // Each case places a fresh copy with its own inode, so a mapping left by an earlier case
    // cannot make this true.
    EXPECT_EQ(IsLoaded(library), loaded) << c.placement;
    if (loaded) {
      EXPECT_EQ(Lines(), std::vector<std::string>{}) << c.placement;
      continue;
    }
    ASSERT_EQ(Lines().size(), 1u) << c.placement << ": " << Joined();
    // rfind(prefix, 0) == 0 is a starts-with test: the line must begin "add-in library <path> not
    // loaded: " followed by the refusal.
    EXPECT_EQ(Lines()[0].rfind("add-in library " + library + " not loaded: " + c.refusal, 0), 0u)
        << c.placement << ": " << Lines()[0];
    EXPECT_TRUE(factory.Create(kProgIdTransactionHook).empty()) << c.placement;
  }
  if (!skipped.empty()) GTEST_SKIP() << other_.why() << "; not tried:" << skipped;
}

// The hook runs after the placement checks and before loading. A swap made there must not change
// which file ends up mapped.
TEST_F(AddinPlacementTest, WhatIsSwappedInAfterTheCheckIsNeverLoaded) {
  const std::string at = folder_.path();
  const struct {
    const char* swap;
    std::function<void(const std::string& checked, const std::string& evil)> after_check;
  } cases[] = {
      {"the link pointed elsewhere",
       [&](const std::string&, const std::string& evil) {
         // The new link is made under a spare name and renamed over libaddin.so. rename replaces
         // it in one step, so the name never goes missing in between.
         ASSERT_EQ(::symlink(evil.c_str(), (at + "/newlink").c_str()), 0);
         ASSERT_EQ(std::rename((at + "/newlink").c_str(), (at + "/libaddin.so").c_str()), 0);
       }},
      {"another file renamed over the one checked",
       [&](const std::string& checked, const std::string& evil) {
         // Afterwards the checked path names the evil copy's inode, and the checked inode is kept
         // alive only by whatever already has it open.
         ASSERT_EQ(std::rename(evil.c_str(), checked.c_str()), 0);
       }},
  };
  // The round number gives each case its own file names, because copy_file will not overwrite and
  // each copy needs its own inode.
  int round = 0;
  for (const auto& c : cases) {
    lines_.clear();
    const std::string checked = at + "/good" + std::to_string(round) + ".so";
    const std::string evil = at + "/evil" + std::to_string(round) + ".so";
    ++round;
    PlaceLibrary(checked);
    PlaceLibrary(evil);
    ::unlink((at + "/libaddin.so").c_str());
    ASSERT_EQ(::symlink(checked.c_str(), (at + "/libaddin.so").c_str()), 0);
    AddinFactory factory(at + "/libaddin.so", Recorder());
    // The hook is set before Loaded() is first asked, and Loaded() is expected to report the load
    // that used it.
    factory.SetBetweenCheckAndLoad([&] { c.after_check(checked, evil); });
    EXPECT_TRUE(factory.Loaded()) << c.swap << ": " << Joined();
    // The name leads to the file swapped in now; what was loaded is the file checked.
    EXPECT_FALSE(IsLoaded(at + "/libaddin.so")) << c.swap << ": the file swapped in was loaded";
    EXPECT_EQ(Lines(), std::vector<std::string>{}) << c.swap;
  }
}

// The double's script and transcript in the test's folder, and its settings:
// merchant copies for the caller, reports into the folder.
class AddinDoubleCallsTest : public AddinCallsTest {
 protected:
  // The body runs after factory_ is built, since members come before the body, so these settings
  // are in place for calls on it but not for its construction.
  AddinDoubleCallsTest() {
    store_.Put("MerchantReceiptsAvailableToClients", "1");
    store_.Put("ReportFileLocation", reports_);
    std::filesystem::create_directory(reports_);
  }
  // This overwrites the whole script, so a test can change the double's behaviour between calls.
  void Script(const std::string& text) { testsupport::WriteText(script_path_, text); }
  // Before the double writes anything there is no transcript file; that reads as "".
  std::string Transcript() {
    return std::filesystem::exists(transcript_path_) ? testsupport::ReadText(transcript_path_) : "";
  }

  const std::string script_path_ = folder_ / "script.txt";
  const std::string transcript_path_ = folder_ / "transcript.txt";
  const std::string reports_ = folder_ / "reports";
  // script_ and transcript_ are declared before factory_, so both variables are set by the time
  // the double's factory is built.
  testsupport::ScopedEnv script_{addin_double::kScriptVariable, script_path_};
  testsupport::ScopedEnv transcript_{addin_double::kTranscriptVariable, transcript_path_};
  AddinFactory factory_{MERVASCO_CREDITCARD_DOUBLE_PATH, Recorder()};
};

TEST_F(AddinDoubleCallsTest, AMemberFailedByTheScriptGivesTheStartValueAndADiagnostic) {
  const AddinObject till = FillTillInformation(factory_, {}, 1, 1, 1);
  const AddinObject info = factory_.Create(kProgIdTransactionInfo);
  // "fail" makes the transaction hook fail with a diagnostic. "false" makes the report hook answer
  // false without one, as the checks below show.
  Script("fail=TTransactionHook\nfalse=TReportHook\n");
  EXPECT_FALSE(
      ProcessTransaction(factory_.Create(kProgIdTransactionHook), MRV_TT_SALE, 100, till, info));
  EXPECT_EQ(Lines(), std::vector<std::string>{"TTransactionHook.Process failed: " +
                                              std::string(addin_double::kScriptedFailure)});
  EXPECT_FALSE(ProcessReport(factory_.Create(kProgIdReportHook), till, REPORTHOOK_RT_ZREPORT));
  EXPECT_EQ(Lines().size(), 1u) << "False is an answer, not a failure";

  // Only the prefix of the second line is checked, so either the scripted failure or a refusal of
  // the empty till information satisfies it.
  Script("fail=TReceiptHook\n");
  const AddinObject empty;
  EXPECT_FALSE(ProcessReceipt(factory_.Create(kProgIdReceiptHook), empty, kLastTransaction));
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(Lines()[1].rfind("TReceiptHook.Process failed: ", 0), 0u)
      << "an empty till information is refused by the add-in: " << Lines()[1];
}

TEST_F(AddinDoubleCallsTest, AProviderOnAnotherThreadSeesTheSalesCopiesWhileItRuns) {
  const std::string release = folder_ / "release";
  // "hold" keeps the sale waiting until the release file exists. "cashback" sets the amount the
  // TransactionInfo reports afterwards.
  Script("fixed=1\ncashback=250\nhold=" + release + "\n");
  const AddinObject provider = factory_.Create(kProgIdReceiptProvider);
  InitialiseReceipts(provider);
  const TillTexts texts = {"Corner Shop", "1 High St", "", "Leeds", "0113"};
  bool authorised = false;
  int32_t cashback = -1;
  // The sale runs on its own thread while the provider, built on this thread, is polled.
  std::thread sale([&] {
    const AddinObject hook = factory_.Create(kProgIdTransactionHook);
    const AddinObject till = FillTillInformation(factory_, texts, 5, 12, 3);
    const AddinObject info = factory_.Create(kProgIdTransactionInfo);
    authorised = ProcessTransaction(hook, MRV_TT_REFUND, 500, till, info);
    cashback = CashbackAmount(info);
  });
  // Await, not an ASSERT: the release must still be written and the thread joined. Leaving early
  // would destroy a joinable std::thread, which calls std::terminate.
  const bool merchant_copy_first = Await([&] { return GetReceiptCount(provider) == 1; });
  EXPECT_TRUE(merchant_copy_first) << "the merchant copy while the sale is held";
  EXPECT_EQ(GetReceiptText(provider, 0), addin_double::kFixedMerchantCopy);
  // Creating the release file lets the held sale go on to the customer copy.
  testsupport::WriteText(release, "");
  sale.join();
  EXPECT_TRUE(authorised);
  EXPECT_EQ(cashback, 250);
  // Once the sale ends, the customer copy follows the merchant copy, giving two receipts.
  ASSERT_EQ(GetReceiptCount(provider), 2);
  EXPECT_EQ(GetReceiptText(provider, 1), addin_double::kFixedCustomerCopy);
  // The refund is recorded as type=1. The till fields appear in the order merchant, three address
  // lines, phone, till, store and padded receipt, so the empty second address line shows as "||".
  EXPECT_EQ(Transcript(),
            "TTransactionHook.Process type=1 amount=500 "
            "till=Corner Shop|1 High St||Leeds|0113|3|12|00000005\n");

  // The reprint stores the copies again; the report goes to the folder.
  InitialiseReceipts(provider);
  const AddinObject till = FillTillInformation(factory_, texts, 1, 12, 3);
  EXPECT_TRUE(ProcessReceipt(factory_.Create(kProgIdReceiptHook), till, kLastTransaction));
  // The count is two, not four, so InitialiseReceipts before the reprint left the provider empty.
  EXPECT_EQ(GetReceiptCount(provider), 2);
  EXPECT_TRUE(ProcessReport(factory_.Create(kProgIdReportHook), till, REPORTHOOK_RT_XREPORT));
  // Exactly one file, named with the "RPT_" prefix, must appear in the reports folder set in the
  // constructor.
  const std::vector<std::string> reports = testsupport::FilesIn(reports_);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("RPT_", 0), 0u) << reports[0];
  EXPECT_EQ(testsupport::ReadText(reports_ + "/" + reports[0]), "X REPORT\nDOUBLE\n");
  EXPECT_EQ(Lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace halcyra
