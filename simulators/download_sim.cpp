/*
 * Runs a download server that talks to one client at a time over a loopback TCP connection or a
 * pseudo-terminal, on a thread of its own. Start opens a wake pipe and either a listener or the
 * pseudo-terminal, then starts Run. Run takes one link per session and calls Serve, which sends
 * ENQ, waits for the request, and then either plays actions through SendFile and SendAcked or
 * receives an upload. Every wait goes through NextEvent, which hands out the events that Pump
 * reads and frames from the link. The records that other threads read (sessions, requests,
 * transcript, uploads) are guarded by mutex_. Stop sets stop_, writes to the wake pipe and joins
 * the thread.
 */
#include "simulators/download_sim.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/atomic_file.h"
#include "simulators/program_support.h"
#include "simulators/switch_codec.h"

namespace sim {
namespace {

using std::chrono::milliseconds;

// The longest the service's thread waits before it looks at its stop flag,
// and how often it repeats ENQ on a pseudo-terminal.
constexpr milliseconds kIdleSlice{50};
constexpr milliseconds kEnqRepeat{500};
// How often a frame is sent again on NAK.
constexpr int kSendAttempts = 3;
// Used when neither the options nor the request give a usable block size.
constexpr int kDefaultBlockSize = 1000;
// The index, counting from 0, of the block-size field among SplitRequest's fields.
constexpr size_t kBlockSizeField = 7;

// Clamped at zero, so a deadline that has passed gives poll a zero timeout rather than a negative
// one, which poll would take as waiting forever.
milliseconds Until(std::chrono::steady_clock::time_point when) {
  const auto left =
      std::chrono::duration_cast<milliseconds>(when - std::chrono::steady_clock::now());
  return std::max(left, milliseconds(0));
}

// Eight upper-case hex digits of the low 32 bits. For example, 1000 gives 000003E8, and -1 gives
// FFFFFFFF because the mask drops the high bits.
std::string Hex8(int64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value & 0xFFFFFFFF));
  return text;
}

// \xHH and \\ in a script's text.
bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      *out += '\\';
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x' &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      *out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// Accepts only 1 to 12 decimal digits, so stoll cannot overflow or throw, and signs or spaces are
// refused; "500" gives 500, while "" and "-5" fail.
bool ReadNumber(const std::string& text, long long* value) {
  if (text.empty() || text.size() > 12) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  *value = std::stoll(text);
  return true;
}

bool ReadFile(const std::string& path, std::string* data) {
  return platform::ReadWholeFile(path, *data).ok();
}

}  // namespace

DownloadAction DownloadAction::Packet(std::string packet, bool spoil) {
  DownloadAction action;
  action.packet = std::move(packet);
  action.spoil = spoil;
  return action;
}

// The size, repeat and drop settings keep their -1 defaults, which mean the data's own size, no
// repeated block and no drop.
DownloadAction DownloadAction::File(std::string name, std::string data) {
  DownloadAction action;
  action.kind = Kind::kFile;
  action.name = std::move(name);
  action.data = std::move(data);
  return action;
}

DownloadAction DownloadAction::Silence(milliseconds time) {
  DownloadAction action;
  action.kind = Kind::kSilence;
  action.time = time;
  return action;
}

DownloadAction DownloadAction::Drop() {
  DownloadAction action;
  action.kind = Kind::kDrop;
  return action;
}

DownloadAction DownloadAction::Call(std::function<void()> call) {
  DownloadAction action;
  action.kind = Kind::kCall;
  action.call = std::move(call);
  return action;
}

// The fixed parts make a 40-byte header ahead of the name, the same offset at which ReceiveUpload
// takes the name from an O packet; the size field for 1000 reads 000003E8.
std::string OpenFilePacket(const std::string& name, int64_t size) {
  return "OD" + Hex8(size) + "00000000" + "20260101" + "000000" + "XXXXXXXX" + name;
}

// Starts with one empty field, so an empty packet gives one empty field. For example, a,"b,""c",d
// splits into a, then b,"c, then d.
std::vector<std::string> SplitRequest(const std::string& packet) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < packet.size(); ++i) {
    const char c = packet[i];
    if (quoted) {
      if (c == '"' && i + 1 < packet.size() && packet[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Each line's effect is applied to *options as it is read, so a failing line leaves the earlier
// lines' effects in place, and actions are appended to any script already held.
bool ParseDownloadScript(const std::string& text, DownloadServiceOptions* options,
                         std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string word;
    // Blank lines are skipped, and so is any line whose first word starts with '#'.
    if (!(words >> word) || word[0] == '#') continue;
    std::string rest;
    // Leading whitespace is dropped from rest but trailing spaces stay, and ReadNumber refuses
    // them, so "delay-enq 5 " is not understood.
    std::getline(words >> std::ws, rest);
    long long value = 0;
    if (word == "nak-request" && rest.empty()) {
      options->nak_request = true;
    } else if (word == "delay-enq" && ReadNumber(rest, &value)) {
      options->enq_delay = milliseconds(value);
    } else if (word == "block-size" && ReadNumber(rest, &value) && value > 0 && value <= 0xFFFF) {
      options->block_size = static_cast<int>(value);
    } else if (word == "silence" && ReadNumber(rest, &value)) {
      options->script.push_back(DownloadAction::Silence(milliseconds(value)));
    } else if (word == "drop" && rest.empty()) {
      options->script.push_back(DownloadAction::Drop());
    } else if (word == "receive-upload" && rest.empty()) {
      options->receive_upload = true;
    } else if (word == "packet" || word == "spoil") {
      std::string packet;
      // Both an empty packet and bad escapes are refused.
      if (!Unescape(rest, &packet) || packet.empty()) return fail("bad packet text");
      options->script.push_back(DownloadAction::Packet(packet, word == "spoil"));
    } else if (word == "file") {
      std::istringstream parts(rest);
      std::string name, source, option;
      if (!(parts >> name >> source)) return fail("file NAME SOURCE expected");
      // Name and data are filled in below. The size=N, repeat=K and drop=K words follow the source
      // path, and a later one overrides an earlier one.
      DownloadAction action = DownloadAction::File({}, {});
      if (!Unescape(name, &action.name)) return fail("bad file name text");
      // The source is read at parse time, so later changes to that file do not reach the script.
      if (!ReadFile(source, &action.data)) return fail("cannot read " + source);
      while (parts >> option) {
        const size_t eq = option.find('=');
        if (eq == std::string::npos || !ReadNumber(option.substr(eq + 1), &value))
          return fail("bad option " + option);
        const std::string key = option.substr(0, eq);
        if (key == "size")
          action.announced_size = value;
        else if (key == "repeat")
          action.repeat_block = static_cast<int>(value);
        else if (key == "drop")
          action.drop_after_blocks = static_cast<int>(value);
        else
          return fail("bad option " + option);
      }
      options->script.push_back(std::move(action));
    } else {
      return fail("not understood: " + line);
    }
  }
  return true;
}

// Stopping here joins the thread and closes the descriptors, so a running service may simply be
// destroyed.
DownloadService::~DownloadService() {
  Stop();
}

// Clears sessions_, requests_ and transcript_ for this run; received_ and uploaded_ are not
// cleared here.
bool DownloadService::Start(const DownloadServiceOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) {
    // Appends errno's text to the step's name and undoes whatever was opened by calling Stop.
    if (error) *error = why + ": " + std::strerror(errno);
    Stop();
    return false;
  };
  options_ = options;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_ = 0;
    requests_.clear();
    transcript_.clear();
  }
  // The wake pipe lets Stop interrupt a poll in Run or Pump; it is non-blocking so that Stop's
  // write never stalls.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe");
  if (options.transport == DownloadServiceOptions::Transport::kTcp) {
    const char* what = nullptr;
    // With port 0, port_ receives the port actually bound.
    listener_ = ListenOnLoopback(options.port, &port_, &what);
    if (listener_ < 0) return fail(what);
  } else {
    if (!pty_.Open().ok()) return fail("pseudo-terminal");
  }
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// The order matters: the flag and a wake byte come before join, because Run may be blocked in poll
// with no timeout, and descriptors are closed only after the thread has stopped using them.
void DownloadService::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    const char wake = 1;
    (void)!::write(wake_[1], &wake, 1);
    thread_.join();
  }
  CloseLink();
  pty_.Close();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  // Each descriptor is reset to -1 after closing, so a second Stop closes nothing twice.
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// On the pseudo-terminal, link_ is the controller owned by pty_, so it is left open. Either way,
// link_ended_ makes Pump, Play and NextEvent stop using the link.
void DownloadService::CloseLink() {
  if (options_.transport == DownloadServiceOptions::Transport::kTcp && link_ >= 0) ::close(link_);
  link_ = -1;
  link_ended_ = true;
}

// Each pass is one session. The reader and the event queue are reset every time, so bytes from an
// earlier session cannot leak into the next one.
void DownloadService::Run() {
  const bool tcp = options_.transport == DownloadServiceOptions::Transport::kTcp;
  while (!stop_) {
    if (tcp) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // A wake byte, an error or an interrupted poll just goes back to the stop_ check; the wake
      // byte itself is never read.
      if (::poll(fds, 2, -1) <= 0 || !(fds[0].revents & POLLIN)) continue;
      link_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (link_ < 0) continue;
      const int one = 1;
      ::setsockopt(link_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Note("client connected");
    } else {
      // On the pseudo-terminal, every session uses the same controller, one after another.
      link_ = pty_.controller();
    }
    link_ended_ = false;
    reader_ = DownloadFrameReader(kDlCrcHighFirst);
    events_.clear();
    Serve();
    if (tcp) CloseLink();
    Note("session ended");
    // The count is updated under the lock, and WaitSessions callers are woken.
    std::lock_guard<std::mutex> lock(mutex_);
    ++sessions_;
    progress_.notify_all();
  }
}

void DownloadService::Serve() {
  const bool tcp = options_.transport == DownloadServiceOptions::Transport::kTcp;
  // During the delay, arriving bytes are read and framed but then discarded, so a request sent
  // before ENQ is never answered.
  if (options_.enq_delay.count() > 0) {
    Note("delaying ENQ");
    const auto until = Clock::now() + options_.enq_delay;
    while (!stop_ && Clock::now() < until && Pump(until)) {
    }
    events_.clear();
  }
  // The request: ENQ once on TCP, again and again on a pseudo-terminal,
  // whose far end may not be open yet.
  Send(std::string(1, kEnq));
  bool refused = false;
  // On TCP this one deadline covers the whole wait for the request. On the pseudo-terminal each
  // wait lasts only kEnqRepeat and then ENQ is sent again, so that wait has no overall limit.
  const auto until = Clock::now() + options_.ack_wait;
  for (;;) {
    Event event{};
    const auto next = tcp ? until : Clock::now() + kEnqRepeat;
    if (!NextEvent(next, &event)) {
      if (stop_ || link_ended_) return;
      if (tcp) {
        Note("no request");
        return;
      }
      Send(std::string(1, kEnq));
      continue;
    }
    // Stray single bytes are ignored while the request is awaited.
    if (event.kind != Event::kFrame) continue;
    // A bad check always gets NAK. With nak_request, the first good request also gets NAK, but
    // refused is shared, so an earlier bad-check NAK already counts as that refusal.
    if (!event.check_ok || (options_.nak_request && !refused)) {
      refused = true;
      Note("request refused: " + Printable(event.packet));
      Send(std::string(1, kNak));
      continue;
    }
    Send(std::string(1, kAck));
    Note("request " + Printable(event.packet));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(event.packet);
    }
    // The options' size wins if set, else the request's eighth field if it is between 1 and 65535,
    // else 1000. A field of 512 gives 512, and a request with five fields gives 1000.
    int block_size = options_.block_size;
    if (block_size <= 0) {
      const std::vector<std::string> fields = SplitRequest(event.packet);
      long long value = 0;
      block_size = fields.size() > kBlockSizeField && ReadNumber(fields[kBlockSizeField], &value) &&
                           value > 0 && value <= 0xFFFF
                       ? static_cast<int>(value)
                       : kDefaultBlockSize;
    }
    // An empty script serves the folder, which is read afresh for each session.
    if (options_.receive_upload)
      ReceiveUpload();
    else
      Play(options_.script.empty() ? FolderActions() : options_.script, block_size);
    // Serve ends after one request whatever Play reports, and Run then closes the session.
    return;
  }
}

void DownloadService::ReceiveUpload() {
  // An O packet's name starts at byte 40, after a header laid out as in OpenFilePacket, and a W
  // packet's data starts at byte 7.
  constexpr size_t kOpenHeader = 40;
  constexpr size_t kWriteHeader = 7;
  std::string name;
  for (;;) {
    Event event{};
    // Each frame gets a fresh ack_wait, and silence for that long ends the upload.
    if (!NextEvent(Clock::now() + options_.ack_wait, &event)) {
      Note("upload ended without S");
      return;
    }
    if (event.kind != Event::kFrame) continue;
    if (!event.check_ok) {
      Note("upload frame refused");
      Send(std::string(1, kNak));
      continue;
    }
    const std::string& packet = event.packet;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(packet);
      // Every frame with a good check is kept in received_. An O packet restarts its file as
      // empty, and a W packet writes into the file named by the last O packet, which is the empty
      // name before any O packet.
      if (!packet.empty() && packet[0] == 'O' && packet.size() >= kOpenHeader) {
        name = packet.substr(kOpenHeader);
        uploaded_[name].clear();
      } else if (!packet.empty() && packet[0] == 'W' && packet.size() >= kWriteHeader) {
        // The offset is bytes 3 to 6, big-endian, so 00 00 03 E8 gives 1000. The file grows, with
        // zero bytes in any gap, to cover offset plus length, so blocks may come out of order or
        // twice.
        const size_t offset = (static_cast<size_t>(static_cast<uint8_t>(packet[3])) << 24) |
                              (static_cast<size_t>(static_cast<uint8_t>(packet[4])) << 16) |
                              (static_cast<size_t>(static_cast<uint8_t>(packet[5])) << 8) |
                              static_cast<uint8_t>(packet[6]);
        std::string& file = uploaded_[name];
        const size_t length = packet.size() - kWriteHeader;
        if (file.size() < offset + length) file.resize(offset + length);
        file.replace(offset, length, packet.substr(kWriteHeader));
      }
    }
    Send(std::string(1, kAck));
    Note("upload " + Printable(packet.substr(0, 1)));
    // Only a packet that is exactly S or U ends the upload, after its ACK has gone out.
    if (packet == "S" || packet == "U") return;
  }
}

std::vector<std::string> DownloadService::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::map<std::string, std::string> DownloadService::UploadedFiles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uploaded_;
}

// Lists only regular files, since stat follows links, sorted in byte order. A folder or file that
// cannot be read is skipped silently, leaving at least the final S.
std::vector<DownloadAction> DownloadService::FolderActions() const {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(options_.serve_folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string path = options_.serve_folder + "/" + entry->d_name;
      struct stat info {};
      if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<DownloadAction> actions;
  for (const std::string& name : names) {
    std::string data;
    if (ReadFile(options_.serve_folder + "/" + name, &data))
      actions.push_back(DownloadAction::File(name, data));
  }
  actions.push_back(DownloadAction::Packet("S"));
  return actions;
}

// Returns false as soon as the link ends, a packet goes unacknowledged or a drop is played, and
// the remaining actions are not played.
bool DownloadService::Play(const std::vector<DownloadAction>& actions, int block_size) {
  for (const DownloadAction& action : actions) {
    if (stop_ || link_ended_) return false;
    switch (action.kind) {
      case DownloadAction::Kind::kPacket:
        if (!SendAcked(action.packet, action.spoil)) return false;
        break;
      case DownloadAction::Kind::kFile:
        if (!SendFile(action, block_size)) return false;
        break;
      case DownloadAction::Kind::kSilence: {
        Note("silence");
        const auto until = Clock::now() + action.time;
        // Bytes are still read during silence, so a closed link is noticed; events queued
        // meanwhile remain for the next wait.
        while (!stop_ && Clock::now() < until && Pump(until)) {
        }
        break;
      }
      case DownloadAction::Kind::kDrop:
        Note("dropping the link");
        CloseLink();
        return false;
      case DownloadAction::Kind::kCall:
        if (action.call) action.call();
        break;
    }
  }
  return true;
}

bool DownloadService::SendFile(const DownloadAction& action, int block_size) {
  // A wrong announced size changes only the O packet, and the blocks still cover all the data.
  const int64_t size =
      action.announced_size >= 0 ? action.announced_size : static_cast<int64_t>(action.data.size());
  if (!SendAcked(OpenFilePacket(action.name, size))) return false;
  int block = 0;
  // Blocks are numbered from 0, so 2500 bytes at size 1000 go out at offsets 0, 1000 and 2000, the
  // last 500 bytes long. drop=K closes the link before block K, and empty data sends no block, so
  // its drop setting never acts.
  for (size_t offset = 0; offset < action.data.size(); offset += block_size, ++block) {
    if (block == action.drop_after_blocks) {
      Note("dropping the link");
      CloseLink();
      return false;
    }
    const std::string packet = WriteBlockPacket(
        static_cast<uint32_t>(offset), action.data.substr(offset, static_cast<size_t>(block_size)));
    if (!SendAcked(packet)) return false;
    // The repeat goes out only after the first copy has been acknowledged.
    if (block == action.repeat_block && !SendAcked(packet)) return false;
  }
  return SendAcked("C");
}

// Sends up to three times, and only the first send carries the spoiled check, so a resend after
// NAK is correct. No answer at all fails at once without a resend.
bool DownloadService::SendAcked(const std::string& packet, bool spoil) {
  for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
    Note("sending " + Printable(packet.substr(0, 64)) +
         (spoil && attempt == 0 ? " (spoiled)" : ""));
    Send(DownloadFrame(packet, kDlCrcHighFirst, spoil && attempt == 0));
    switch (AwaitAnswer()) {
      case Answer::kAck:
        return true;
      case Answer::kNak:
        Note("NAK");
        continue;
      case Answer::kNone:
        Note("no answer");
        return false;
    }
  }
  return false;
}

// Within one ack_wait deadline, frames are logged and skipped, and any byte other than ACK or NAK
// is ignored.
DownloadService::Answer DownloadService::AwaitAnswer() {
  const auto until = Clock::now() + options_.ack_wait;
  Event event{};
  while (NextEvent(until, &event)) {
    if (event.kind == Event::kFrame) {
      Note("unexpected frame " + Printable(event.packet));
      continue;
    }
    if (event.byte == kAck) return Answer::kAck;
    if (event.byte == kNak) return Answer::kNak;
  }
  return Answer::kNone;
}

// Queued events are handed out first, even after the deadline or a stop, so nothing already read
// is lost. Otherwise it pumps until an event arrives, the deadline passes, the service stops or
// the link ends.
bool DownloadService::NextEvent(Clock::time_point until, Event* event) {
  for (;;) {
    if (!events_.empty()) {
      *event = events_.front();
      events_.pop_front();
      return true;
    }
    if (stop_ || Clock::now() >= until) return false;
    if (!Pump(until) && events_.empty()) return false;
  }
}

bool DownloadService::Pump(Clock::time_point until) {
  if (link_ended_ || stop_) return false;
  pollfd fds[2] = {{link_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  // Waits at most 50 ms, so stop_ is checked often even without a wake byte.
  const int wait = static_cast<int>(std::min(Until(until), kIdleSlice).count());
  // A timeout or poll error counts as the link still being open, and the caller checks its own
  // deadline.
  if (::poll(fds, 2, wait) <= 0) return true;
  // Only the wake pipe fired, so the link stays open unless the service is stopping.
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return !stop_;
  char buffer[8192];
  const ssize_t n = ::read(link_, buffer, sizeof buffer);
  // EAGAIN and EINTR do not end the link, while zero bytes or any other error is taken as the
  // client closing it.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) {
    Note("client closed the link");
    CloseLink();
    return false;
  }
  if (options_.transport == DownloadServiceOptions::Transport::kTcp) {
    const int one = 1;
    ::setsockopt(link_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  }
  for (const Event& e : reader_.Feed(std::string(buffer, static_cast<size_t>(n))))
    events_.push_back(e);
  return true;
}

// Bytes for a closed link are dropped. Only the pseudo-terminal is paced at baud_rate, while TCP
// passes rate 0.
void DownloadService::Send(const std::string& bytes) {
  if (link_ < 0) return;
  const long baud = options_.transport == DownloadServiceOptions::Transport::kPseudoTerminal
                        ? options_.baud_rate
                        : 0;
  if (!WritePaced(link_, bytes, baud)) Note("the link failed while sending");
}

// The sink runs outside the lock, on the thread that notes the line.
void DownloadService::Note(std::string line) {
  if (sink_) sink_(line);
  std::lock_guard<std::mutex> lock(mutex_);
  transcript_.push_back(std::move(line));
}

// Counts the sessions since the last Start and returns false if count is not reached within the
// timeout.
bool DownloadService::WaitSessions(size_t count, milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return progress_.wait_for(lock, timeout, [&] { return sessions_ >= count; });
}

std::vector<std::string> DownloadService::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> DownloadService::Transcript() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

}  // namespace sim
