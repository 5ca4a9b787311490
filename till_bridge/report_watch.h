// Forwarding of report files: the folder where the add-in writes its
// reports is watched, and every new "RPT_" file goes to the till as report
// print messages (the report header, then the file's bytes, at most
// kMaxReportChunk bytes a message).
//
// A file counts once it is closed after writing, moved into the folder or
// linked into it (platform::FolderWatch), so a half-written report is never
// sent. Its name must begin "RPT_"
// (exact case) and be longer than 4 characters, its path (folder, '/',
// name) at most kMaxReportPath characters, and differ from the path
// forwarded last. Files in subfolders do not count. A file that cannot be
// opened goes as the header alone. When the system lost events, the folder
// is listed again and every report file written since the watch was armed
// and not yet sent is forwarded.
//
// Only what the bridge's own user (or root) wrote is forwarded: a report
// name that is a symbolic link, a FIFO, socket, device or folder, or a file
// of another owner is refused with a diagnostic line, read through nothing.
// A report folder that group or others may write in and that is not ours
// is refused when the watch is armed, with a diagnostic line, and not
// watched.
//
// Everything runs on the message loop: the watch is a descriptor watch of
// the loop, so forwarding never runs inside another piece of work.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/folder_watch.h"
#include "platform/message_loop.h"
#include "platform/scoped_fd.h"
#include "platform/status.h"
#include "till_bridge/print_sender.h"

namespace halcyra {

inline constexpr char kReportPrefix[] = "RPT_";
inline constexpr size_t kMaxReportPath = 259;
inline constexpr size_t kMaxReportChunk = 100000;

class ReportWatch {
 public:
  using Diagnostic = std::function<void(const std::string& line)>;

  ReportWatch(platform::MessageLoop& loop, PrintSender& sender, std::string report_folder,
              Diagnostic diagnostic);
  ~ReportWatch();
  ReportWatch(const ReportWatch&) = delete;
  ReportWatch& operator=(const ReportWatch&) = delete;

  // Arms the watch when it is not armed. With `close_first` an armed watch
  // is closed first, and the events it had not handed over are dropped. A
  // folder that cannot be watched leaves no watch until the next restart,
  // with a diagnostic line; without a folder setting there is no watch.
  void RestartReportWatch(bool close_first);
  // Forwards what the watch reports; run by the loop when events wait.
  void ReportWatchCompleted();
  // What is done for a name the watch reports in the armed folder: a report
  // name not forwarded last is forwarded.
  void Consider(const std::string& name);
  bool Armed() const { return watch_ != nullptr; }

 private:
  // What tells one version of a file from another.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t modified_ns = 0;
    bool operator==(const Identity&) const = default;
  };

  void Close();
  // Opens the report folder into folder_fd_, unless others may write in it
  // and it is not ours (EPERM, the diagnostic line as its text).
  platform::Status OpenFolder();
  void Forward(const std::string& name, const std::string& path);
  void Rescan();
  std::map<std::string, Identity> ListReports() const;

  platform::MessageLoop& loop_;
  PrintSender& sender_;
  std::string report_folder_;
  Diagnostic diagnostic_;
  std::string folder_;            // the folder as watched
  platform::ScopedFd folder_fd_;  // and as opened, while armed
  std::unique_ptr<platform::FolderWatch> watch_;
  platform::MessageLoop::Id watch_id_ = 0;
  std::string last_forwarded_;
  std::map<std::string, Identity> at_arming_;  // report files there when armed
  std::map<std::string, Identity> sent_;       // what was sent of each name
};

}  // namespace halcyra
