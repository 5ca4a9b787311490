// The bridge's self-update. Once per run the bridge asks its update server
// for a signed table of contents and, when the table offers a newer
// version, downloads the listed files, checks each against its signed
// digest, installs them into the folder of the running program (each target
// wholly old or wholly new; nothing is launched after a failed install),
// starts the listed programs and, when asked to, closes itself.
//
// Nothing downloaded is written, started or deleted unchecked:
// - the update is off unless the settings name a host and a valid public
//   key; no connection is made then;
// - the table ("gettoc.php") must carry a valid Ed25519 signature by that
//   key ("gettoc.sig", fetched with the same query);
// - every file's target stays inside the install folder, and every file's
//   bytes as served must have the table's SHA-256 digest;
// - only a program this update installed is started (with an argument
//   vector, never through a shell) or deleted.
//
// The check runs on a worker thread of its own (UpdateWorker); every wait
// is bounded (resolve and connect 10 s, a whole document 60 s, a started
// program 10 minutes) and watches a stop flag, so the bridge's close waits
// for it only briefly. Each step worth knowing gives one diagnostic line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "till_bridge/bridge_config.h"
#include "till_bridge/update_http.h"
#include "till_bridge/update_toc.h"

namespace halcyra {

class UpdateInstall;

inline constexpr char kTocName[] = "gettoc.php";
inline constexpr char kSignatureName[] = "gettoc.sig";
inline constexpr char kSelfUpdateSuffix[] = ".update";
inline constexpr platform::Millis kConnectWait{10000};
inline constexpr platform::Millis kDocumentWait{60000};
inline constexpr platform::Millis kProgramWait{10 * 60 * 1000};

// Our version id: major × 10000 + minor × 100 + build, of the suite's version.
int32_t OwnVersionId();

// A flag that the update's waits watch: once requested, every wait ends.
class UpdateStop {
 public:
  UpdateStop();
  ~UpdateStop();
  UpdateStop(const UpdateStop&) = delete;
  UpdateStop& operator=(const UpdateStop&) = delete;

  void Request();
  bool Requested() const { return requested_.load(); }
  // Readable once requested.
  int Descriptor() const { return fd_; }

 private:
  std::atomic<bool> requested_{false};
  int fd_ = -1;
};

using UpdateDiagnostic = std::function<void(const std::string& line)>;

// One diagnostic line on standard error, "halcyraeftapp: update: <line>".
void StandardErrorDiagnostic(const std::string& line);

// What a check needs from the program around it.
struct UpdateContext {
  std::string install_folder;  // empty: the folder of the running program
  int32_t own_version_id = OwnVersionId();
  UpdateDiagnostic diagnostic;       // empty: standard error
  std::function<void()> close_down;  // posts the bridge's orderly close
  const UpdateStop* stop = nullptr;  // none: nothing stops the check
  size_t max_body = kMaxReplyBody;
};

enum class UpdateOutcome {
  kOff,         // no host or no valid key: nothing asked
  kBusy,        // another check holds the install folder
  kFailed,      // no table, a failed fetch, digest or install: nothing launched, and
                // nothing installed unless the install's renames failed part-way
  kRefused,     // the table or its signature was refused: nothing fetched
  kNoOffer,     // no newer version offered
  kInstalled,   // installed and launched
  kClosedDown,  // ... and the close was posted
  kStopped,     // the stop flag ended it (before the install: nothing installed)
};

class BridgeUpdater {
 public:
  BridgeUpdater(UpdateSettings settings, UpdateContext context);
  ~BridgeUpdater();
  BridgeUpdater(const BridgeUpdater&) = delete;
  BridgeUpdater& operator=(const BridgeUpdater&) = delete;

  // The whole check.
  UpdateOutcome CheckForUpdate();

  // Fetches `name` from the update folder: the body's length (above 0) with
  // the body in `reply`, 0 for a refused reply (or none in time), -1 when
  // the socket, the resolution or the connection failed.
  int64_t UpdateHttpGet(const std::string& name, std::string* reply);

  // Fetches `file`, checks its digest and leaves its content in the
  // install's private folder as `staged` (decompressed for a ".gz"
  // source). False when the update must end; true with `skipped` set for a
  // gzip file whose content is empty.
  bool DownloadUpdateFile(const UpdateFile& file, const std::string& staged, UpdateInstall& install,
                          bool* skipped);

  // Starts a program this update installed; true when it started.
  // Sets ClosedDown() after posting the close for CLOSEDOWN.
  bool LaunchUpdateProgram(const UpdateLaunch& launch);

  // Why the update is off; empty when it is on.
  std::string OffReason() const;
  const std::string& InstallFolder() const { return install_folder_; }
  bool ClosedDown() const { return closed_down_; }
  // The targets this update installed.
  const std::set<std::string>& Installed() const { return installed_; }

 private:
  void Say(const std::string& line) const;
  bool Stopped() const;
  int64_t Get(const std::string& name, std::string* reply);

  UpdateSettings settings_;
  UpdateContext context_;
  std::string install_folder_;  // ends in '/'
  std::set<std::string> installed_;
  bool closed_down_ = false;
};

enum class ReplaceOutcome { kNothingToDo, kReplaced, kFailed };

// The self-replace step of the start-up: a program whose file name ends in
// ".update" (any case) renames itself, in one atomic rename, over the path
// without that ending, and runs on. A failed rename gives a diagnostic
// line, and the program runs on under its ".update" name.
ReplaceOutcome ReplaceOwnFileAfterUpdate(const UpdateDiagnostic& diagnostic = {});
// The same for the program file `own_path`.
ReplaceOutcome ReplaceOwnFileAfterUpdate(const std::string& own_path,
                                         const UpdateDiagnostic& diagnostic);

// Runs one check on a thread of its own. Stop() asks it to end and waits
// for it at most the bound given; a check that has not ended by then is
// left to end by itself (it holds everything it uses).
class UpdateWorker {
 public:
  UpdateWorker() = default;
  // Stop(kStopWait).
  ~UpdateWorker();
  UpdateWorker(const UpdateWorker&) = delete;
  UpdateWorker& operator=(const UpdateWorker&) = delete;

  static constexpr platform::Millis kStopWait{5000};

  // Starts the check; the context's stop flag is the worker's own. False
  // when a check was started already.
  bool Start(UpdateSettings settings, UpdateContext context);
  // True when the check has ended (within `bound` of real time).
  bool Stop(platform::Millis bound = kStopWait);
  // Waits at most `bound` of real time for the check to end by itself.
  bool WaitEnded(platform::Millis bound);
  // The check's outcome once it has ended.
  std::optional<UpdateOutcome> Outcome() const;

 private:
  struct State {
    UpdateStop stop;
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<UpdateOutcome> outcome;
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace halcyra
