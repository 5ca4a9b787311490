/*
 * Plays a payment terminal on the controlling end of a pseudo-terminal, driven by one thread that
 * polls the line, feeds the bytes to a DownloadFrameReader and reacts to each control byte or
 * frame. In the normal mode an ENQ in the waiting phase is answered with SYNs and then the current
 * request; the frames that follow are acknowledged, file writes are kept, and an 'S' or 'U' packet
 * or an enquiry's answer ends the session, after which Run restarts with a SYN once the restart
 * delay has passed. With an upload answer set, the first frame is instead taken as an
 * authorisation record, and the answer, request and files are sent back, each awaiting ACK. The
 * counters, packets, files and transcript that the test's thread reads are guarded by mutex_.
 */
#include "simulators/terminal_sim.h"

#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/sha.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace sim {
namespace {

constexpr char kSyn = 0x16;
// Sent in place of a SYN or request when the line's speed differs from the configured rate.
constexpr char kGarbage = static_cast<char>(0xF0);
// An open-file packet's header before its name; its size is 8 hex digits
// from position 2.
constexpr size_t kOpenHeader = 40;
// Upload data goes out in write packets of this size: 1300 bytes make blocks at offsets 0, 512 and
// 1024, the last holding 276 bytes.
constexpr size_t kUploadBlock = 512;
constexpr auto kAckWait = std::chrono::seconds(10);

// ASCII only, so hex digests and file names compare without regard to case.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Gives 0 for any speed not listed here.
long SpeedOf(speed_t speed) {
  switch (speed) {
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    default:
      return 0;
  }
}

// The header is "OD", the size as 8 hex digits, 8 zeros, a fixed date and time and 8 'X's, 40
// characters in all, the same as kOpenHeader. A size of 1300 gives "OD00000514…".
std::string OpenPacket(const std::string& name, size_t size) {
  char head[64];
  std::snprintf(head, sizeof head, "OD%08zX00000000%s%sXXXXXXXX", size, "20240101", "120000");
  return head + name;
}

// The set of rejected characters is built with length 3 so that the NUL is part of it.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

// Hashes everything before the last comma, then "," and the ptid, with SHA-1, and compares the hex
// digest with the field after the last comma: "a,b,HASH" is checked by hashing "a,b,<ptid>". A
// record without a comma fails.
bool CheckKeyRecord(const std::string& record, const std::string& ptid) {
  const size_t last = record.rfind(',');
  if (last == std::string::npos) return false;
  std::string digest;
  CryptoPP::SHA1 sha;
  CryptoPP::StringSource(
      record.substr(0, last) + "," + ptid, true,
      new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest))));
  return Lower(digest) == Lower(record.substr(last + 1));
}

TerminalSim::~TerminalSim() {
  Stop();
}

bool TerminalSim::Start(const TerminalOptions& options, std::string* error) {
  options_ = options;
  // At least one of the two modes needs something to send.
  if (options_.requests.empty() && options_.upload_answer.empty()) {
    if (error) *error = "no request to send";
    return false;
  }
  const platform::Status status = pty_.Open();
  if (!status.ok()) {
    if (error) *error = status.ToString();
    return false;
  }
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = "pipe";
    return false;
  }
  syn_left_ = options_.syn_count;
  // In upload mode the incoming authorisation record is LRC-checked; SendUpload later switches the
  // reader to CRC.
  reader_.set_check_type(options_.upload_answer.empty() ? kDlCrcHighFirst : kDlLrc);
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// The byte written to the pipe makes Pump's poll return, so the thread stops without waiting out
// its time-out.
void TerminalSim::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
  }
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  pty_.Close();
}

void TerminalSim::Note(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  transcript_.push_back(std::move(line));
}

void TerminalSim::Send(const std::string& bytes) {
  WritePaced(pty_.controller(), bytes, 0);
}

long TerminalSim::LineSpeed() const {
  termios t{};
  if (::tcgetattr(pty_.controller(), &t) != 0) return 0;
  return SpeedOf(cfgetospeed(&t));
}

std::string TerminalSim::CurrentRequest() const {
  if (options_.requests.empty()) return {};
  // Sessions past the last request reuse it: with two requests, session 5 sends the second.
  return options_.requests[std::min(session_, options_.requests.size() - 1)];
}

// Each round pumps the line for at most 20 ms. A rise in sessions_ above session_ means a session
// ended; once the restart time is reached, the phase, SYN count, packet index and NAK flag are
// reset before the new SYN.
void TerminalSim::Run() {
  Clock::time_point restart_at{};
  bool restarting = false;
  while (!stop_) {
    const auto until = Clock::now() + std::chrono::milliseconds(20);
    if (!Pump(until)) break;
    std::lock_guard<std::mutex> lock(mutex_);
    if (sessions_ > session_) {
      // The session just ended: restart after the delay.
      session_ = sessions_;
      restarting = true;
      restart_at = Clock::now() + options_.restart_delay;
    }
    if (restarting && Clock::now() >= restart_at) {
      restarting = false;
      phase_ = Phase::kWaiting;
      syn_left_ = options_.syn_count;
      packet_in_session_ = 0;
      nak_done_ = false;
      transcript_.push_back("restart: SYN");
      Send(std::string(1, kSyn));
    }
  }
}

bool TerminalSim::Pump(Clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    // A passed deadline returns true unless stopping, so callers keep looping until their own
    // deadline checks.
    if (left.count() < 0 || stop_) return !stop_;
    pollfd fds[2] = {{pty_.controller(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The extra millisecond keeps a time-out rounded down to 0 from making poll spin.
    const int n = ::poll(fds, 2, static_cast<int>(left.count()) + 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return false;
    if (!(fds[0].revents & POLLIN)) continue;
    char buffer[4096];
    const ssize_t got = ::read(pty_.controller(), buffer, sizeof buffer);
    if (got <= 0) return true;  // no client on the line for now
    for (const auto& event : reader_.Feed(std::string(buffer, static_cast<size_t>(got))))
      OnEvent(event);
    return true;
  }
}

void TerminalSim::OnEvent(const DownloadFrameReader::Event& event) {
  if (event.kind == DownloadFrameReader::Event::kFrame) {
    OnFrame(event.packet, event.check_ok);
  } else if (event.kind == DownloadFrameReader::Event::kControl) {
    if (event.byte == kEnq) OnEnq();
    // While the upload is being sent, control bytes are collected for SendAwaitAck to inspect.
    if (phase_ == Phase::kUploadSend) acks_.push_back(event.byte);
  }
}

void TerminalSim::OnEnq() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++enqs_;
  }
  // Every ENQ is counted, but only the normal mode's waiting phase answers one.
  if (phase_ != Phase::kWaiting || !options_.upload_answer.empty()) return;
  if (LineSpeed() != options_.baud_rate) {
    if (options_.garbage_on_wrong_speed) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++garbage_;
      Send(std::string(1, kGarbage));
    }
    return;
  }
  // The first syn_count ENQs get a SYN; only the next one gets the request.
  if (syn_left_ > 0) {
    --syn_left_;
    Send(std::string(1, kSyn));
    return;
  }
  const std::string request = CurrentRequest();
  // A request without "VFI" is an enquiry: its first answer packet ends the session.
  enquiry_ = request.find("VFI") == std::string::npos;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_sent_.push_back(request);
  }
  Note("request: " + request);
  Send(DownloadFrame(request, kDlCrcHighFirst));
  phase_ = Phase::kSession;
}

void TerminalSim::EndSession() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++sessions_;
  transcript_.push_back("session ended");
  progress_.notify_all();
}

void TerminalSim::OnFrame(const std::string& packet, bool check_ok) {
  if (!check_ok) {
    Note("bad check: NAK");
    Send(std::string(1, kNak));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.push_back(packet);
  }
  // The upload runs right here, pumping the line inside SendAwaitAck until it finishes or stops.
  if (!options_.upload_answer.empty() && phase_ == Phase::kWaiting) {
    // The authorisation record.
    Send(std::string(1, kAck));
    phase_ = Phase::kUploadSend;
    const bool ok = SendAwaitAck(options_.upload_answer) && SendUpload();
    Note(ok ? "upload sent" : "upload stopped");
    EndSession();
    return;
  }
  if (phase_ != Phase::kSession) return;
  const int index = packet_in_session_++;
  // The chosen packet is refused once; the index is rolled back so the resent packet gets the same
  // number.
  if (index == options_.nak_packet && !nak_done_) {
    nak_done_ = true;
    packet_in_session_ = index;
    Note("NAK packet " + std::to_string(index));
    Send(std::string(1, kNak));
    return;
  }
  const char type = packet.empty() ? '\0' : packet[0];
  if (enquiry_) {
    Send(std::string(1, kAck));
    Note("enquiry answer: " + packet);
    EndSession();
    return;
  }
  if ((type == 'C' || type == 'c') && nak_close_next_) {
    nak_close_next_ = false;
    Note("NAK close");
    Send(std::string(1, kNak));
    return;
  }
  if ((type == 'O' || type == 'o') && packet.size() >= kOpenHeader) {
    open_name_ = packet.substr(kOpenHeader);
    // A close that follows the open of this named file is refused once with NAK.
    nak_close_next_ = !options_.nak_close_after.empty() && open_name_ == options_.nak_close_after;
    if (!options_.resume_name.empty() && open_name_ == options_.resume_name) {
      char answer[16];
      // The resume answer replaces the ACK: an offset of 256 gives "R00000100".
      std::snprintf(answer, sizeof answer, "R%08X", options_.resume_offset);
      Note(std::string("resume: ") + answer);
      Send(DownloadFrame(answer, kDlCrcHighFirst));
      return;
    }
  } else if ((type == 'W' || type == 'w') && packet.size() >= 7 && PlainName(open_name_)) {
    // Bytes 3 to 6 hold the offset, big-endian, and the data starts at byte 7. An offset of 512
    // with 100 data bytes grows the file to at least 612 bytes.
    const uint32_t offset =
        (static_cast<uint8_t>(packet[3]) << 24) | (static_cast<uint8_t>(packet[4]) << 16) |
        (static_cast<uint8_t>(packet[5]) << 8) | static_cast<uint8_t>(packet[6]);
    std::lock_guard<std::mutex> lock(mutex_);
    std::string& file = files_[open_name_];
    if (file.size() < offset + packet.size() - 7) file.resize(offset + packet.size() - 7);
    file.replace(offset, packet.size() - 7, packet.substr(7));
  } else if (type == 'C' || type == 'c') {
    std::lock_guard<std::mutex> lock(mutex_);
    // Files whose names start with setgroup or setdrive are neither written out nor key-checked.
    if (PlainName(open_name_) && Lower(open_name_).rfind("setgroup", 0) != 0 &&
        Lower(open_name_).rfind("setdrive", 0) != 0) {
      std::string& file = files_[open_name_];
      if (!options_.folder.empty())
        std::ofstream(options_.folder + "/" + open_name_, std::ios::binary) << file;
      if (open_name_ == "qvpkey.csv")
        key_check_ = CheckKeyRecord(file, options_.ptid) ? KeyCheck::kGood : KeyCheck::kBad;
    }
    open_name_.clear();
  }
  Send(std::string(1, kAck));
  if (type == 'S' || type == 'U') EndSession();
}

bool TerminalSim::SendAwaitAck(const std::string& packet) {
  // Only the upload answer goes out LRC-checked; everything else uses the high-first CRC.
  const int check =
      phase_ == Phase::kUploadSend && packet == options_.upload_answer ? kDlLrc : kDlCrcHighFirst;
  for (int attempt = 0; attempt < 3; ++attempt) {
    acks_.clear();
    Send(DownloadFrame(packet, check));
    const auto until = Clock::now() + kAckWait;
    bool refused = false;
    // A NAK sends the frame again, up to three sends in all; ten seconds without ACK or NAK gives
    // up at once.
    while (!refused && Clock::now() < until) {
      if (!Pump(until)) return false;
      for (char c : acks_) {
        if (c == kAck) return true;
        if (c == kNak) refused = true;
      }
    }
    if (!refused) return false;
  }
  return false;
}

bool TerminalSim::SendUpload() {
  reader_.set_check_type(kDlCrcHighFirst);
  const std::string request = CurrentRequest();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_sent_.push_back(request);
  }
  // The request: the service's ACK of it is carried back.
  if (!SendAwaitAck(request)) return false;
  for (const auto& [name, data] : options_.upload_files) {
    if (!SendAwaitAck(OpenPacket(name, data.size()))) return false;
    for (size_t at = 0; at < data.size(); at += kUploadBlock)
      if (!SendAwaitAck(WriteBlockPacket(static_cast<uint32_t>(at), data.substr(at, kUploadBlock))))
        return false;
    if (!SendAwaitAck("C")) return false;
  }
  return SendAwaitAck("S");
}

bool TerminalSim::WaitSessions(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return progress_.wait_for(lock, timeout, [&] { return sessions_ >= count; });
}

std::vector<std::string> TerminalSim::Packets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return packets_;
}
std::vector<std::string> TerminalSim::RequestsSent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_sent_;
}
int TerminalSim::GarbageSent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return garbage_;
}
int TerminalSim::EnqsSeen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enqs_;
}
KeyCheck TerminalSim::LastKeyCheck() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return key_check_;
}
std::map<std::string, std::string> TerminalSim::Files() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_;
}
std::vector<std::string> TerminalSim::Transcript() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

}  // namespace sim
