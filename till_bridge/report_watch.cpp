/*
 * Watches the report folder through a platform::FolderWatch registered on the message loop and
 * sends each qualifying report file to the till as print messages. RestartReportWatch resolves and
 * opens the folder, arms the watch and lists the reports already there into at_arming_.
 * ReportWatchCompleted passes each event's name to Consider, or calls Rescan on overflow. Consider
 * filters names and repeats, and Forward opens the file relative to folder_fd_, refuses anything
 * but a regular file of ours or root's, and sends it in kMaxReportChunk pieces. Device, inode and
 * modification time in at_arming_ and sent_ let Rescan skip versions already there or already
 * sent.
 */
#include "till_bridge/report_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/format.h"
#include "platform/path.h"

namespace halcyra {

using platform::Status;

namespace {

constexpr char kCannotWatch[] = "report folder {} cannot be watched: {}";
constexpr char kEventsLost[] = "report folder {}: events lost, the folder is listed again";
constexpr char kFolderRefused[] =
    "report folder {} refused: writable by group or others and owned by uid {}, not by us";
constexpr char kNotForwarded[] = "report not forwarded: {}";
constexpr char kOwnedBy[] = "{} is owned by uid {}";

bool IsReportName(const std::string& name) {
  // "RPT_" alone is 4 characters and fails, "RPT_a" passes, and "rpt_a" fails because starts_with
  // matches exact case.
  return name.size() > 4 && name.starts_with(kReportPrefix);
}

int64_t ModifiedNs(const struct stat& st) {
  // Seconds times 1e9 plus nanoseconds: 2 s and 5 ns give 2000000005, so two writes within one
  // second still differ.
  return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

ReportWatch::ReportWatch(platform::MessageLoop& loop, PrintSender& sender,
                         std::string report_folder, Diagnostic diagnostic)
    : loop_(loop),
      sender_(sender),
      report_folder_(std::move(report_folder)),
      diagnostic_(std::move(diagnostic)) {}

ReportWatch::~ReportWatch() {
  Close();
}

void ReportWatch::Close() {
  // Closing an unarmed watch does nothing, so the destructor and close_first can always call it.
  if (!watch_) return;
  loop_.Unwatch(watch_id_);
  watch_.reset();
  folder_fd_.reset(-1);
}

Status ReportWatch::OpenFolder() {
  platform::ScopedFd fd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  // errno is read straight after the failing open or fstat, before any call can change it.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return Status::PosixError(folder_, errno);
  // Others could plant or swap reports in it.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && st.st_uid != ::geteuid())
    return Status::PosixError(platform::FormatText(kFolderRefused, report_folder_, st.st_uid),
                              EPERM);
  // The descriptor is kept only after the ownership check passes, so a refused folder leaves
  // folder_fd_ closed.
  folder_fd_.reset(fd.release());
  return Status::OK();
}

void ReportWatch::RestartReportWatch(bool close_first) {
  if (close_first) Close();
  // Without a report folder there is nothing to watch, and nothing to say.
  if (watch_ || report_folder_.empty()) return;
  // Trailing slashes are then trimmed, so "/a/b//" becomes "/a/b" while "/" stays, keeping
  // JoinPath results to a single '/'.
  folder_ = platform::ResolvePath(report_folder_);
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  if (const Status refused = OpenFolder(); !refused.ok()) {
    // An EPERM refusal already carries its full line as context; other errors are wrapped in
    // kCannotWatch.
    if (diagnostic_)
      diagnostic_(refused.code() == EPERM
                      ? refused.context()
                      : platform::FormatText(kCannotWatch, report_folder_, refused.ToString()));
    return;
  }
  auto opened = platform::FolderWatch::Open(folder_);
  if (!opened.ok()) {
    // Closed again so a failed watch leaves no half-armed state; Consider checks folder_fd_ before
    // anything else.
    folder_fd_.reset(-1);
    if (diagnostic_)
      diagnostic_(platform::FormatText(kCannotWatch, report_folder_, opened.status().ToString()));
    return;
  }
  watch_ = std::move(*opened);
  // Listed after the watch is open, so a file arriving in between is both in at_arming_ and
  // reported by an event, which forwards it; at_arming_ is used only by Rescan.
  at_arming_ = ListReports();
  watch_id_ = loop_.Watch(watch_->Descriptor(), POLLIN, [this](short) { ReportWatchCompleted(); });
}

void ReportWatch::ReportWatchCompleted() {
  if (!watch_) return;
  auto events = watch_->Read();
  // A failed read is reported and the watch stays armed, so the next readiness tries again.
  if (!events.ok()) {
    if (diagnostic_)
      diagnostic_(platform::FormatText(kCannotWatch, report_folder_, events.status().ToString()));
    return;
  }
  for (const platform::FolderEvent& event : *events) {
    // A folder named like a report is refused like any other non-file.
    if (event.kind == platform::FolderEvent::Kind::kOverflow) {
      Rescan();
    } else {
      Consider(event.name);
    }
  }
}

void ReportWatch::Consider(const std::string& name) {
  // Events can still be handed over after a failed arming, and the closed descriptor stops them
  // here.
  if (folder_fd_.get() < 0 || !IsReportName(name)) return;
  const std::string path = platform::JoinPath(folder_, name);
  // Set before Forward, so a refused or unreadable file also counts as last: RPT_a.txt closed
  // twice in a row goes only once, even if its bytes changed.
  if (path.size() > kMaxReportPath || path == last_forwarded_) return;
  last_forwarded_ = path;
  Forward(name, path);
}

void ReportWatch::Forward(const std::string& name, const std::string& path) {
  // Built first because a file that cannot be opened still gets the header alone.
  const std::string header = PrintHeader(kReportPrint);
  // Never through a link, never blocking on a pipe or device named like a
  // report, and only what we (or root) wrote.
  platform::ScopedFd fd(::openat(folder_fd_.get(), name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  std::string refused;
  if (fd.get() < 0) {
    // Saved because the fstatat below may overwrite errno.
    const int error = errno;
    // O_NOFOLLOW fails with ELOOP when the name itself is a link, whether its target exists or
    // not.
    if (error == ELOOP) {
      refused = path + " " + std::string(platform::kSymbolicLinkText);
    } else if (::fstatat(folder_fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               !S_ISREG(st.st_mode)) {
      refused = path + " " + std::string(platform::kNotRegularFileText);  // a socket
    } else {
      // Gone meanwhile, or not ours to read: the header alone, as ever.
      sender_.SendPrint(header);
      return;
    }
  } else if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    refused = path + " " + std::string(platform::kNotRegularFileText);
  } else if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    // Root's files pass as well as our own; any other owner's uid goes into the refusal line.
    refused = platform::FormatText(kOwnedBy, path, st.st_uid);
  }
  if (!refused.empty()) {
    if (diagnostic_) diagnostic_(platform::FormatText(kNotForwarded, refused));
    return;
  }
  // Recorded from the opened descriptor before reading, so Rescan skips this exact version even if
  // a read fails partway.
  sent_[name] = Identity{st.st_dev, st.st_ino, ModifiedNs(st)};
  std::string chunk(kMaxReportChunk, '\0');
  bool sent_any = false;
  for (;;) {
    size_t got = 0;
    // Fills the buffer unless end of file or an error comes first, so every message but the last
    // holds exactly kMaxReportChunk bytes: 250000 bytes go as 100000, 100000 and 50000.
    while (got < chunk.size()) {
      const ssize_t n = ::read(fd.get(), chunk.data() + got, chunk.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // An empty file still sends one header-only message; a file of exactly 200000 bytes ends here
    // on the third pass without an empty extra message.
    if (got == 0 && sent_any) break;
    sender_.SendPrint(header + chunk.substr(0, got));
    sent_any = true;
    // A short chunk means end of file or a read error, so nothing more is read.
    if (got < chunk.size()) break;
  }
}

std::map<std::string, ReportWatch::Identity> ReportWatch::ListReports() const {
  std::map<std::string, Identity> reports;
  // A listing of its own: a duplicate would share the read position.
  const int copy = ::openat(folder_fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!dir) {
    // When fdopendir fails, the descriptor is still ours to close; on success closedir closes it.
    if (copy >= 0) ::close(copy);
    return reports;
  }
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsReportName(name)) continue;
    struct stat st;
    // Links, folders and other non-files are left out, as Forward would refuse them.
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    reports[name] = Identity{st.st_dev, st.st_ino, ModifiedNs(st)};
  }
  ::closedir(dir);
  return reports;
}

void ReportWatch::Rescan() {
  if (diagnostic_) diagnostic_(platform::FormatText(kEventsLost, report_folder_));
  // Tuples sort by modification time, then name, so reports go oldest first.
  std::vector<std::tuple<int64_t, std::string>> unsent;
  for (const auto& [name, identity] : ListReports()) {
    const auto armed = at_arming_.find(name);
    // A version present when the watch was armed is not new; a replacement with another inode or
    // time is.
    if (armed != at_arming_.end() && armed->second == identity) continue;
    const auto sent = sent_.find(name);
    if (sent != sent_.end() && sent->second == identity) continue;
    unsent.emplace_back(identity.modified_ns, name);
  }
  std::sort(unsent.begin(), unsent.end());
  // Consider still applies the name, length and last-forwarded checks.
  for (const auto& [modified, name] : unsent) Consider(name);
}

}  // namespace halcyra
