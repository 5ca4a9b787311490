/*
 * Runs a scripted switch on its own thread. SwitchScript collects steps, either built by calls or
 * parsed from text lines. SimulatedSwitch::Start opens loopback listeners, or takes a serial
 * descriptor, and starts Run, which serves one connection at a time and works through the steps in
 * order. Incoming bytes pass through Service, then HandleBytes (plain packet splitting, or the
 * framed line with its ACK, NAK and ENQ control bytes), then HandlePacket, which answers pings,
 * opens encrypted wrappers and queues requests in the inbox for the request-taking steps or, once
 * the script is done, for the responder. Connection and session state is touched only by the
 * switch thread; what tests read (events, packets, mismatches, counters) is kept under mutex_, and
 * changes wake the waiters on changed_.
 */
#include "simulators/switch_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/card_mask.h"
#include "platform/path.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest single wait between checks of the stop flag and of deadlines: Run polls the
// listeners for this long, and WaitFor reads in slices of at most this long.
constexpr milliseconds kIdleSlice{20};
// A framed packet goes out at most this many times: once, and again on each refusal until the
// count is reached, after which SendPacket gives up.
constexpr int kFrameTransmissions = 3;
// What a long run records is capped; the earliest records are kept.
constexpr size_t kMaxRecords = 1000;
// The error code and text of the error packet that answers a ping in PingMode::kError.
constexpr long kPingRefusedCode = 1;
constexpr const char* kPingRefusedText = "Ping refused";

// The comma-separated values of a payload, as they are (no quoting).
std::vector<std::string> SplitValues(const std::string& payload) {
  // Every comma starts a new value, so an empty payload gives one empty value, and "a,,b" gives
  // three values: "a", "" and "b".
  std::vector<std::string> values;
  for (size_t at = 0;;) {
    const size_t comma = payload.find(',', at);
    values.push_back(
        payload.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) return values;
    at = comma + 1;
  }
}

// The time left until when, clamped at zero, so a passed deadline gives 0 ms and never a negative
// wait.
milliseconds Until(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<milliseconds>(when - Clock::now());
  return std::max(left, milliseconds(0));
}

}  // namespace

// ---- Script -------------------------------------------------------------

SwitchStep& SwitchScript::Add(SwitchStep::Kind kind) {
  // One struct holds the fields of every kind; each builder below fills only the fields its kind
  // reads, and the rest keep SwitchStep's defaults.
  steps_.emplace_back();
  steps_.back().kind = kind;
  return steps_.back();
}

// The contained text is matched with find, so an empty one matches every payload.
SwitchScript& SwitchScript::Expect(std::string code, std::string payload_contains) {
  SwitchStep& s = Add(SwitchStep::kExpect);
  s.code = std::move(code);
  s.text = std::move(payload_contains);
  return *this;
}
// The direction and error code go into the header of the sent packet; SendScripted decides whether
// the packet is wrapped at the current level.
SwitchScript& SwitchScript::Send(std::string code, std::string payload, char direction,
                                 long error_code) {
  SwitchStep& s = Add(SwitchStep::kSend);
  s.code = std::move(code);
  s.text = std::move(payload);
  s.direction = direction;
  s.error_code = error_code;
  return *this;
}
SwitchScript& SwitchScript::Raw(std::string bytes) {
  SwitchStep& s = Add(SwitchStep::kRaw);
  s.text = std::move(bytes);
  return *this;
}
SwitchScript& SwitchScript::Delay(int count, int millis_apart) {
  SwitchStep& s = Add(SwitchStep::kDelay);
  s.count = count;
  s.millis = millis_apart;
  return *this;
}
SwitchScript& SwitchScript::Status(std::string payload) {
  return Send(kStatusCode, std::move(payload));
}
// The error text rides as the payload, and the code rides in the header, with direction 'P'.
SwitchScript& SwitchScript::Error(long code, std::string text) {
  return Send(kErrorCode, std::move(text), 'P', code);
}
SwitchScript& SwitchScript::Closed() {
  return Send(kClosedCode);
}
SwitchScript& SwitchScript::Drop() {
  Add(SwitchStep::kDrop);
  return *this;
}
SwitchScript& SwitchScript::Silence() {
  Add(SwitchStep::kSilence);
  return *this;
}
// Sets how many of the next good incoming frames HandleBytes refuses with NAK before it ACKs
// again.
SwitchScript& SwitchScript::Nak(int count) {
  SwitchStep& s = Add(SwitchStep::kNak);
  s.count = count;
  return *this;
}
// Sets how many of the next good incoming frames are answered with ENQ; these are used up only
// after any scripted NAKs.
SwitchScript& SwitchScript::Enq(int count) {
  SwitchStep& s = Add(SwitchStep::kEnq);
  s.count = count;
  return *this;
}
// Sets how many of the next framed packets SendPacket sends with a spoiled check byte.
SwitchScript& SwitchScript::BadCheck(int count) {
  SwitchStep& s = Add(SwitchStep::kBadCheck);
  s.count = count;
  return *this;
}
// The ACK of the next accepted frame is held back this many milliseconds; Service sends it once it
// is due.
SwitchScript& SwitchScript::LateAck(int millis) {
  SwitchStep& s = Add(SwitchStep::kLateAck);
  s.millis = millis;
  return *this;
}
// From this step on, SendBytes writes in pieces of size bytes with millis_apart between them; a
// size of 0 sends each write whole.
SwitchScript& SwitchScript::Chunks(int size, int millis_apart) {
  SwitchStep& s = Add(SwitchStep::kChunks);
  s.count = size;
  s.millis = millis_apart;
  return *this;
}
SwitchScript& SwitchScript::Pause(int millis) {
  SwitchStep& s = Add(SwitchStep::kPause);
  s.millis = millis;
  return *this;
}
SwitchScript& SwitchScript::PublicKey() {
  Add(SwitchStep::kPublicKey).code = kPublicKeyCode;
  return *this;
}

// The two reply payloads share the text and code fields: text is the answer when the key opens,
// and code is the answer when it does not.
SwitchScript& SwitchScript::SessionKey(std::string accept, std::string refuse) {
  SwitchStep& s = Add(SwitchStep::kSessionKey);
  s.text = std::move(accept);
  s.code = std::move(refuse);
  return *this;
}

// Fields are reused here: text holds the password, error_code the privileges and count the POS
// features, and TakeLogin copies the last two into its reply.
SwitchScript& SwitchScript::Login(std::string password, long privileges, int pos_features) {
  SwitchStep& s = Add(SwitchStep::kLogin);
  s.code = kLoginCode;
  s.text = std::move(password);
  s.error_code = privileges;
  s.count = pos_features;
  return *this;
}

// Level 0 sends in clear; Wrapped treats 1, 2 and 4 each in its own way, and 3 as OFB.
SwitchScript& SwitchScript::Wrap(int level) {
  Add(SwitchStep::kWrap).count = level;
  return *this;
}

// The key goes in code and the IV in text, both hexadecimal; RunStep makes them the session key
// and IV directly.
SwitchScript& SwitchScript::Keys(std::string key_hex, std::string iv_hex) {
  SwitchStep& s = Add(SwitchStep::kKeys);
  s.code = std::move(key_hex);
  s.text = std::move(iv_hex);
  return *this;
}

SwitchScript& SwitchScript::Enrol(std::string activation_code) {
  Add(SwitchStep::kEnrol).text = std::move(activation_code);
  return *this;
}

SwitchScript& SwitchScript::Ping(PingMode mode) {
  SwitchStep& s = Add(SwitchStep::kPing);
  s.ping = mode;
  return *this;
}

namespace {

// Splits a script line into words; a quoted word may hold blanks and escapes.
bool Words(const std::string& line, std::vector<std::string>* words, std::vector<bool>* quoted) {
  // Blanks are space, tab and CR, so CR LF script lines read the same as LF lines; a # at the
  // start of a word ends the line, but "a#b" stays one word.
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') {
        // A backslash and the byte after it are kept together, so an escaped quote does not end
        // the word; Unescape receives the pair as written.
        if (line[i] == '\\' && i + 1 < line.size()) word += line[i++];
        word += line[i++];
      }
      // Reaching the end of the line before the closing quote fails the whole line.
      if (i >= line.size()) return false;
      ++i;
      words->push_back(Unescape(word));
      // quoted runs in step with words, so Parse can tell a quoted payload from a bare argument
      // with the same text.
      quoted->push_back(true);
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        word += line[i++];
      words->push_back(word);
      quoted->push_back(false);
    }
  }
  return true;
}

// The whole word must be a base-10 number, so "12x" and "" fail; strtol accepts a leading sign,
// and out-of-range values clamp to the long limits.
bool Number(const std::string& text, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  *out = std::strtol(text.c_str(), &end, 10);
  return *end == '\0';
}

}  // namespace

// Appends to script rather than replacing its steps, and stops at the first bad line, keeping the
// steps added before it; the error reads "line N: why", with N counted from 1.
bool SwitchScript::Parse(const std::string& text, SwitchScript* script, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(line_no) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++line_no;
    std::vector<std::string> w;
    std::vector<bool> q;
    if (!Words(line, &w, &q)) return fail("unclosed quote");
    if (w.empty()) continue;
    const std::string& cmd = w[0];
    long n1 = 0, n2 = 0;
    // An absent optional argument takes the fallback and succeeds; a present one must be a number.
    // So a bare "delay" is one delay packet with no gap.
    auto num = [&](size_t i, long* out, long fallback) {
      if (i >= w.size()) {
        *out = fallback;
        return true;
      }
      return Number(w[i], out);
    };
    if (cmd == "expect" && (w.size() == 2 || w.size() == 3)) {
      script->Expect(w[1], w.size() == 3 ? w[2] : "");
    } else if (cmd == "send" && w.size() >= 2) {
      char direction = 'P';
      long code = 0;
      std::string payload;
      // The arguments after the code come in any order: the last quoted word is the payload, a
      // bare Q or P the direction, and any other bare word the error code. So send X "a" Q 5 and
      // send X 5 Q "a" give the same step.
      for (size_t i = 2; i < w.size(); ++i) {
        if (q[i]) {
          payload = w[i];
        } else if (w[i] == "Q" || w[i] == "P") {
          direction = w[i][0];
        } else if (!Number(w[i], &code)) {
          return fail("bad send argument: " + w[i]);
        }
      }
      script->Send(w[1], payload, direction, code);
    } else if (cmd == "raw" && w.size() == 2) {
      script->Raw(w[1]);
    } else if (cmd == "delay" && num(1, &n1, 1) && num(2, &n2, 0)) {
      script->Delay(static_cast<int>(n1), static_cast<int>(n2));
    } else if (cmd == "status" && w.size() == 2) {
      script->Status(w[1]);
    } else if (cmd == "error" && w.size() == 3 && Number(w[1], &n1)) {
      script->Error(n1, w[2]);
    } else if (cmd == "closed" && w.size() == 1) {
      script->Closed();
    } else if (cmd == "drop" && w.size() == 1) {
      script->Drop();
    } else if (cmd == "silence" && w.size() == 1) {
      script->Silence();
    } else if ((cmd == "nak" || cmd == "enq" || cmd == "badlrc") && num(1, &n1, 1) &&
               w.size() <= 2) {
      if (cmd == "nak") script->Nak(static_cast<int>(n1));
      if (cmd == "enq") script->Enq(static_cast<int>(n1));
      if (cmd == "badlrc") script->BadCheck(static_cast<int>(n1));
    } else if (cmd == "lateack" && w.size() == 2 && Number(w[1], &n1)) {
      script->LateAck(static_cast<int>(n1));
    } else if (cmd == "chunks" && w.size() == 3 && Number(w[1], &n1) && Number(w[2], &n2)) {
      script->Chunks(static_cast<int>(n1), static_cast<int>(n2));
    } else if (cmd == "pause" && w.size() == 2 && Number(w[1], &n1)) {
      script->Pause(static_cast<int>(n1));
    } else if (cmd == "publickey" && w.size() == 1) {
      script->PublicKey();
    } else if (cmd == "sessionkey" && w.size() <= 3) {
      // The defaults are "A" for a key that opens and "D" for a refused one.
      script->SessionKey(w.size() > 1 ? w[1] : "A", w.size() > 2 ? w[2] : "D");
    } else if (cmd == "wrap" && w.size() == 2 && Number(w[1], &n1) && n1 >= 0 && n1 <= 4) {
      script->Wrap(static_cast<int>(n1));
    } else if (cmd == "keys" && w.size() == 3) {
      script->Keys(w[1], w[2]);
    } else if (cmd == "enrol" && w.size() == 2) {
      script->Enrol(w[1]);
    } else if (cmd == "login" && w.size() >= 2 && w.size() <= 4 && q[1] && num(2, &n1, 0) &&
               num(3, &n2, 0)) {
      script->Login(w[1], n1, static_cast<int>(n2));
    } else if (cmd == "ping" && w.size() == 2) {
      static const std::pair<const char*, PingMode> kModes[] = {{"answer", PingMode::kAnswer},
                                                                {"closed", PingMode::kClosed},
                                                                {"error", PingMode::kError},
                                                                {"silent", PingMode::kSilent}};
      auto it = std::find_if(std::begin(kModes), std::end(kModes),
                             [&](const auto& m) { return w[1] == m.first; });
      if (it == std::end(kModes)) return fail("unknown ping mode: " + w[1]);
      script->Ping(it->second);
    } else {
      return fail("cannot read: " + line);
    }
  }
  return true;
}

// ---- Switch -------------------------------------------------------------

SimulatedSwitch::~SimulatedSwitch() {
  // Stop joins the switch thread before the members it uses are destroyed.
  Stop();
}

// Copies the options and the script's steps. On the serial path there are no sockets, and the line
// counts as the first connection, since Run accepts only on listeners.
bool SimulatedSwitch::Start(const SwitchOptions& options, SwitchScript script, std::string* error) {
  options_ = options;
  steps_ = script.steps();
  auto fail = [&](const std::string& why) {
    // The reason takes errno's text, so every call that fails here must leave errno set; the
    // port-count check sets EINVAL itself. Any listeners opened so far are closed.
    if (error) *error = why + ": " + std::strerror(errno);
    for (int fd : listeners_) ::close(fd);
    listeners_.clear();
    ports_.clear();
    return false;
  };
  if (options.serial_fd >= 0) {
    // A serial line is always framed and has no ports, whatever the options said.
    options_.framing = SwitchFraming::kIpToSerial;
    options_.ports.clear();
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe");
    conn_ = options.serial_fd;
    ++connections_;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  if (options.ports.empty() || options.ports.size() > 3) {
    errno = EINVAL;
    return fail("one to three ports");
  }
  for (uint16_t port : options.ports) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // The descriptor is recorded before bind, so fail closes it too if bind or listen fails.
    listeners_.push_back(fd);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail("bind");
    if (::listen(fd, 8) != 0) return fail("listen");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ports_.push_back(ntohs(a.sin_port));
  }
  // The wake pipe lets Stop break a poll at once instead of after a full slice.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe");
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Sets stop_ and writes one byte to the wake pipe, so that a poll in Run, Service or SendBytes
// returns, then joins the thread. Only after the join are the listeners and the pipe closed, since
// the thread uses them; Run closes the connection on its way out.
void SimulatedSwitch::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    const char c = 0;
    [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
    thread_.join();
  }
  for (int fd : listeners_) ::close(fd);
  listeners_.clear();
  // Each end is set to -1, so a second Stop, or the destructor after one, closes nothing twice.
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void SimulatedSwitch::Note(const std::string& event) {
  // What a person reads (the programs' transcripts) shows card numbers and
  // tracks masked; the events a test reads keep them.
  if (options_.echo) {
    std::printf("switch: %s\n", platform::MaskedCardNumbers(Printable(event), 6).c_str());
    std::fflush(stdout);
  }
  std::lock_guard lock(mutex_);
  // Once kMaxRecords events are kept, later ones are still printed but not kept.
  if (events_.size() < kMaxRecords) events_.push_back(event);
}

void SimulatedSwitch::Run() {
  // The index of the next step, held by this thread alone and published as steps_done_ for the
  // waiters.
  size_t cursor = 0;
  while (!stop_) {
    if (conn_ < 0) {
      std::vector<pollfd> fds;
      for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
      fds.push_back({wake_[0], POLLIN, 0});
      // A time-out or a failed poll simply loops back to check stop_ again.
      if (::poll(fds.data(), fds.size(), static_cast<int>(kIdleSlice.count())) <= 0) continue;
      // At most one connection is taken at a time; other clients wait in the listen backlog until
      // this one closes.
      for (size_t i = 0; i < listeners_.size() && conn_ < 0; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        conn_ = ::accept4(listeners_[i], nullptr, nullptr, SOCK_CLOEXEC);
        if (conn_ < 0) continue;
        // Each new connection starts with fresh receive state: the receive time-out is marked
        // unknown so Service sets it again, partial input and the frame reader are reset, and
        // silence and any held ACK end. The script position, wrap level, session key and fault
        // counters carry over.
        receive_wait_ = milliseconds(-1);
        inbound_.clear();
        frames_ = FrameReader();
        inbox_.clear();
        silent_ = false;
        ack_pending_ = false;
        {
          std::lock_guard lock(mutex_);
          ++connections_;
        }
        Note("connected on port " + std::to_string(ports_[i]));
        changed_.notify_all();
      }
      continue;
    }
    if (cursor < steps_.size()) {
      // Remembers whether the step started with a connection, to tell a drop during the step from
      // no connection at all.
      const int conn = conn_;
      RunStep(steps_[cursor]);
      // A step that a lost connection cut short runs again on the next one.
      const auto kind = steps_[cursor].kind;
      // Only the request-taking steps run again. For example, an expect whose client hangs up is
      // waited for again on the next connection, while a send or a Drop step that ends the
      // connection counts as done.
      if (conn_ < 0 && conn >= 0 &&
          (kind == SwitchStep::kExpect || kind == SwitchStep::kPublicKey ||
           kind == SwitchStep::kSessionKey || kind == SwitchStep::kEnrol ||
           kind == SwitchStep::kLogin))
        continue;
      ++cursor;
      std::lock_guard lock(mutex_);
      steps_done_ = cursor;
      changed_.notify_all();
    } else {
      // With the script done, the switch keeps reading, so pings, ACKs and responder requests are
      // still served.
      Service(kIdleSlice);
    }
  }
  if (conn_ >= 0) CloseConnection("switch stopped");
}

// Serves the connection in slices until done holds, the time runs out, the switch stops or the
// connection goes. It returns done() at the end, so a lost connection gives false unless done
// already holds. A done that is always false makes a timed pause that still answers pings and
// frames.
bool SimulatedSwitch::WaitFor(const std::function<bool()>& done, milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (!stop_ && conn_ >= 0 && !done()) {
    if (Clock::now() >= until) return false;
    Service(std::min(kIdleSlice, Until(until)));
  }
  return done();
}

void SimulatedSwitch::RunStep(const SwitchStep& step) {
  switch (step.kind) {
    case SwitchStep::kExpect: {
      SwitchHeader h;
      std::string payload;
      TakeRequest(step.code, step.text, &h, &payload);
      return;
    }
    case SwitchStep::kSend: {
      SwitchHeader h;
      h.code = step.code;
      h.direction = step.direction;
      h.error_code = step.error_code;
      SendScripted(h, step.text);
      return;
    }
    case SwitchStep::kLogin:
      TakeLogin(step);
      return;
    case SwitchStep::kEnrol:
    case SwitchStep::kPublicKey: {
      // An enrolment first sets the session key and IV from the activation code, before the
      // request is taken.
      if (step.kind == SwitchStep::kEnrol) EnrolmentKey(step.text, &session_key_, &session_iv_);
      SwitchHeader h;
      std::string payload;
      if (!TakeRequest(kPublicKeyCode, "", &h, &payload)) return;
      // An enrolment's public-key request must name both the client and the merchant; without them
      // a mismatch is recorded and no key is sent.
      if (step.kind == SwitchStep::kEnrol && (h.client_id.empty() || h.merchant_id.empty())) {
        Note("mismatch: enrolment without ids");
        std::lock_guard lock(mutex_);
        mismatches_.push_back("enrolment without ids");
        return;
      }
      SwitchHeader answer;
      answer.code = kPublicKeyCode;
      // The payload is the public key hex, the key index, the expiry and the key size, separated
      // by commas; it is sent unwrapped.
      SendPacket(EncodePacket(
          answer, options_.rsa.public_hex + "," + std::to_string(options_.rsa_key_index) + "," +
                      options_.rsa_expiry + "," + std::to_string(options_.rsa_bits)));
      return;
    }
    case SwitchStep::kSessionKey:
      TakeSessionKey(step);
      return;
    case SwitchStep::kWrap:
      wrap_level_ = step.count;
      return;
    case SwitchStep::kKeys:
      session_key_ = step.code;
      session_iv_ = step.text;
      return;
    case SwitchStep::kRaw:
      SendBytes(step.text);
      return;
    case SwitchStep::kDelay:
      // Ends early when the connection goes or the switch stops; each gap is a WaitFor, so
      // requests are still read in the meantime.
      for (int i = 0; i < step.count && conn_ >= 0 && !stop_; ++i) {
        SwitchHeader h;
        h.code = kDelayCode;
        // Framed delay packets go out without waiting for their ACK.
        SendPacket(EncodePacket(h, ""), /*await_ack=*/false);
        if (step.millis > 0) WaitFor([] { return false; }, milliseconds(step.millis));
      }
      return;
    case SwitchStep::kDrop:
      CloseConnection("script drops the connection");
      return;
    case SwitchStep::kSilence:
      // From here on, HandleBytes drops every incoming byte, unframed and without an ACK, until a
      // new connection clears the flag.
      silent_ = true;
      Note("silent");
      return;
    case SwitchStep::kNak:
      nak_left_ = step.count;
      return;
    case SwitchStep::kEnq:
      enq_left_ = step.count;
      return;
    case SwitchStep::kBadCheck:
      bad_check_left_ = step.count;
      return;
    case SwitchStep::kLateAck:
      late_ack_ms_ = step.millis;
      return;
    case SwitchStep::kChunks:
      chunk_size_ = step.count;
      chunk_gap_ms_ = step.millis;
      return;
    case SwitchStep::kPause:
      WaitFor([] { return false; }, milliseconds(step.millis));
      return;
    case SwitchStep::kPing:
      ping_ = step.ping;
      return;
  }
}

bool SimulatedSwitch::TakeRequest(const std::string& code, const std::string& contains,
                                  SwitchHeader* h, std::string* payload) {
  // A request already queued is taken at once; otherwise this waits up to expect_timeout. A
  // time-out counts as a mismatch only while still connected and running, so a drop or a stop is
  // not counted.
  if (!WaitFor([&] { return !inbox_.empty(); }, options_.expect_timeout)) {
    if (conn_ >= 0 && !stop_) {
      std::lock_guard lock(mutex_);
      mismatches_.push_back("no request " + code + " arrived");
    }
    return false;
  }
  // The oldest request is consumed whether it matches or not, so a wrong request does not reach
  // the next step.
  const std::string packet = inbox_.front();
  inbox_.erase(inbox_.begin());
  std::string why;
  if (!ParsePacket(packet, h, payload))
    why = "unreadable packet";
  else if (h->code != code)
    why = "expected " + code + ", got " + h->code;
  else if (payload->find(contains) == std::string::npos)
    why = "payload lacks " + contains;
  if (why.empty()) return true;
  Note("mismatch: " + why);
  std::lock_guard lock(mutex_);
  mismatches_.push_back(why + ": " + packet);
  return false;
}

void SimulatedSwitch::TakeSessionKey(const SwitchStep& step) {
  SwitchHeader h;
  std::string payload;
  if (!TakeRequest(kSessionKeyCode, "", &h, &payload)) return;
  // IV, key under the switch's RSA key, key index.
  const std::vector<std::string> values = SplitValues(payload);
  std::string key;
  // The payload must be exactly three values and must name the switch's key index; only then is
  // the key RSA-opened. key.size() * 4 counts hexadecimal digits, so 32 digits report 128 bits.
  const bool opened = values.size() == 3 && values[2] == std::to_string(options_.rsa_key_index) &&
                      RsaDecrypt(options_.rsa.private_hex, values[1], &key);
  if (opened) {
    // A refused key leaves the previous key and IV in place.
    session_key_ = key;
    session_iv_ = values[0];
  }
  Note(opened ? "session key taken: " + std::to_string(key.size() * 4) + " bits"
              : "session key refused");
  SwitchHeader answer;
  answer.code = kSessionKeyCode;
  // The answer goes unwrapped, whichever payload it carries.
  SendPacket(EncodePacket(answer, opened ? step.text : step.code));
}

void SimulatedSwitch::SendScripted(const SwitchHeader& h, const std::string& payload) {
  const std::string packet = EncodePacket(h, payload);
  // Error, closed, public-key and session-key packets always go in clear, whatever the wrap level.
  const bool clear = wrap_level_ == 0 || h.code == kErrorCode || h.code == kClosedCode ||
                     h.code == kPublicKeyCode || h.code == kSessionKeyCode;
  SendPacket(clear ? packet : Wrapped(packet, h.direction));
}

void SimulatedSwitch::TakeLogin(const SwitchStep& step) {
  SwitchHeader h;
  std::string payload;
  if (!TakeRequest(kLoginCode, "", &h, &payload)) return;
  // Date, time, hash, client type, then the TCP fields or two empty ones.
  const std::vector<std::string> values = SplitValues(payload);
  // At least four values must be present; the hash is computed again from the script's password
  // and the request's own date and time.
  const bool granted =
      values.size() >= 4 && values[2] == LoginHash(step.text, values[0], values[1]);
  Note(granted ? "login granted" : "login refused");
  SwitchHeader answer;
  answer.code = kLoginCode;
  answer.client_id = h.client_id;
  answer.merchant_id = h.merchant_id;
  // The date and time are echoed back even on a refusal, and are empty when the request lacked
  // them. The reply passes through SendScripted, so it is wrapped at the current level.
  const std::string date = values.empty() ? "" : values[0];
  const std::string time = values.size() < 2 ? "" : values[1];
  SendScripted(answer, std::string(granted ? "A" : "D") + "," + date + "," + time + "," +
                           std::to_string(step.error_code) + "," + std::to_string(step.count) +
                           ",0");
}

// The payload is "<cipher code>,<cipher text>", and the code may be padded with blanks; the code
// picks the decryption. Any code not named here falls to OFB under the session key.
bool SimulatedSwitch::Open(const std::string& payload, std::string* clear) const {
  const size_t comma = payload.find(',');
  if (comma == std::string::npos) return false;
  std::string code = payload.substr(0, comma);
  code.erase(0, code.find_first_not_of(' '));
  // An all-blank code ends up empty: the first erase clears it, and in the second, npos + 1 wraps
  // to 0.
  code.erase(code.find_last_not_of(' ') + 1);
  const std::string cipher = payload.substr(comma + 1);
  if (code == kPrintableCipherCode) return PrintableDecrypt(cipher, clear);
  if (code == kCbcCipherCode) return AesCbcDecrypt(session_key_, session_iv_, cipher, clear);
  // The activation cipher carries raw bytes, so each byte becomes two upper-case hex digits for
  // AesOfbDecrypt; the byte 0x3A becomes "3A".
  if (code == kActivationCipherCode) {
    std::string hex;
    static const char kDigits[] = "0123456789ABCDEF";
    for (unsigned char c : cipher) {
      hex += kDigits[c >> 4];
      hex += kDigits[c & 15];
    }
    return AesOfbDecrypt(session_key_, session_iv_, hex, clear);
  }
  return AesOfbDecrypt(session_key_, session_iv_, cipher, clear);
}

// Only an encrypted packet whose outer header names a client or a merchant is checked. The opened
// inner packet must parse and carry the same two ids, or a mismatch is recorded; the request is
// handled either way.
void SimulatedSwitch::CheckEnrolmentIds(const SwitchHeader& outer, const std::string& clear) {
  SwitchHeader inner;
  std::string payload;
  if (outer.client_id.empty() && outer.merchant_id.empty()) return;  // not an enrolment
  if (ParsePacket(clear, &inner, &payload) && inner.client_id == outer.client_id &&
      inner.merchant_id == outer.merchant_id)
    return;
  Note("mismatch: the wrapper's ids are not the request's");
  std::lock_guard lock(mutex_);
  mismatches_.push_back("wrapper ids differ: " + clear);
}

// Encrypts the whole packet under the wrap level's cipher and makes it the payload of a
// kEncryptedCode packet with the given direction. Level 1 uses the printable cipher, levels 2 and
// 4 AES under the session key, and every other level OFB.
std::string SimulatedSwitch::Wrapped(const std::string& packet, char direction) const {
  std::string payload;
  switch (wrap_level_) {
    case 1:
      payload = std::string(kPrintableCipherCode) + "," + PrintableEncrypt(packet);
      break;
    case 2:
      payload =
          std::string(kCbcCipherCode) + "," + AesCbcEncrypt(session_key_, session_iv_, packet);
      break;
    case 4:
      payload =
          std::string(kPinPadCipherCode) + "," + AesOfbEncrypt(session_key_, session_iv_, packet);
      break;
    default:
      payload =
          std::string(kOfbCipherCode) + "," + AesOfbEncrypt(session_key_, session_iv_, packet);
      break;
  }
  SwitchHeader h;
  h.code = kEncryptedCode;
  h.direction = direction;
  return EncodePacket(h, payload);
}

// Waits at most wait for input, sends a held ACK once it is due, and hands what arrived to
// HandleBytes; an end of stream or a hard error closes the connection.
void SimulatedSwitch::Service(milliseconds wait) {
  if (conn_ < 0) return;
  // A held ACK shortens the wait, so it goes out on time.
  if (ack_pending_) wait = std::min(wait, Until(ack_due_));
  // The wait is the receive's own time-out: one call waits and reads, as a
  // switch's blocking read would. A stop is noticed within one wait.
  int flags = 0;
  if (options_.serial_fd >= 0) {
    // A terminal has no receive time-out: wait for it, or for a stop, then
    // read what is there.
    pollfd p[2] = {{conn_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    ::poll(p, 2, static_cast<int>(std::max<milliseconds::rep>(wait.count(), 0)));
    if (stop_) return;
  } else if (wait.count() <= 0) {
    flags = MSG_DONTWAIT;
  } else if (wait != receive_wait_) {
    timeval tv{static_cast<time_t>(wait.count() / 1000),
               static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(conn_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    receive_wait_ = wait;
  }
  char buf[65536];
  const ssize_t got = options_.serial_fd >= 0 ? ::read(conn_, buf, sizeof buf)
                                              : ::recv(conn_, buf, sizeof buf, flags);
  // errno is saved before SendBytes can change it.
  const int error = errno;
  // A due ACK goes out before the new bytes are handled, so it leads any reply to them.
  if (ack_pending_ && Clock::now() >= ack_due_) {
    ack_pending_ = false;
    SendBytes(std::string(1, kAck));
  }
  if (got > 0) {
    HandleBytes(std::string(buf, static_cast<size_t>(got)));
  } else if (got == 0 || (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)) {
    CloseConnection("client closed the connection");
  }
}

void SimulatedSwitch::HandleBytes(const std::string& bytes) {
  if (silent_) {
    Note("ignored " + bytes);
    return;
  }
  // Plain framing: bytes gather in inbound_, and each whole packet SplitPacket finds is handled in
  // turn. An unreadable header throws away all pending input. This branch always returns, so the
  // frame reader below is never reached.
  if (options_.framing == SwitchFraming::kPlain) {
    inbound_ += bytes;
    for (;;) {
      SwitchHeader h;
      std::string payload;
      size_t used = 0;
      const SplitResult r = SplitPacket(inbound_, &h, &payload, &used);
      if (r == SplitResult::kNeedMore) return;
      if (r == SplitResult::kBad) {
        Note("unreadable header: " + inbound_);
        std::lock_guard lock(mutex_);
        mismatches_.push_back("unreadable header: " + inbound_);
        inbound_.clear();
        return;
      }
      const std::string packet = inbound_.substr(0, used);
      inbound_.erase(0, used);
      HandlePacket(packet);
    }
  }
  for (const auto& e : frames_.Feed(bytes)) {
    if (e.kind == FrameReader::Event::kControl) {
      // Control bytes go to controls_pending_, which SendPacket watches for its answer, and to
      // controls_, the record tests read.
      controls_pending_ += e.byte;
      std::lock_guard lock(mutex_);
      controls_ += e.byte;
      continue;
    }
    if (e.kind == FrameReader::Event::kStray) {
      Note("stray byte " + std::string(1, e.byte));
      continue;
    }
    // A bad check byte is always NAKed. A good frame first uses up the scripted NAKs, then the
    // scripted ENQs, and only then is ACKed and handled. Refused frames are not handled, so the
    // client must send them again.
    if (!e.check_ok) {
      Note("bad check byte, NAK");
      SendBytes(std::string(1, kNak));
    } else if (nak_left_ > 0) {
      --nak_left_;
      Note("refusing frame with NAK");
      SendBytes(std::string(1, kNak));
    } else if (enq_left_ > 0) {
      --enq_left_;
      Note("asking again with ENQ");
      SendBytes(std::string(1, kEnq));
    } else {
      // A late ACK applies to one frame only; later frames are ACKed at once.
      if (late_ack_ms_ > 0) {
        ack_pending_ = true;
        ack_due_ = Clock::now() + milliseconds(late_ack_ms_);
        late_ack_ms_ = 0;
      } else {
        SendBytes(std::string(1, kAck));
      }
      // With a late ACK, the packet is handled before its ACK is sent.
      HandlePacket(e.data);
    }
  }
}

void SimulatedSwitch::HandlePacket(const std::string& packet) {
  // Every packet is recorded before any handling, including pings and packets that cannot be
  // opened.
  Note("received " + packet);
  {
    std::lock_guard lock(mutex_);
    if (received_.size() < kMaxRecords) received_.push_back(packet);
  }
  SwitchHeader h;
  std::string payload;
  // A ping request (direction Q) is answered according to ping_, always unwrapped, and goes no
  // further.
  if (ParsePacket(packet, &h, &payload) && h.code == kPingCode && h.direction == 'Q') {
    SwitchHeader answer;
    switch (ping_) {
      case PingMode::kAnswer:
        answer.code = kPingCode;
        SendPacket(EncodePacket(answer, ""));
        break;
      case PingMode::kClosed:
        answer.code = kClosedCode;
        SendPacket(EncodePacket(answer, ""));
        break;
      case PingMode::kError:
        answer.code = kErrorCode;
        answer.error_code = kPingRefusedCode;
        SendPacket(EncodePacket(answer, kPingRefusedText));
        break;
      case PingMode::kSilent:
        break;
    }
    return;
  }
  if (h.code == kEncryptedCode) {
    std::string clear;
    if (!Open(payload, &clear)) {
      Note("cannot open " + packet);
      std::lock_guard lock(mutex_);
      mismatches_.push_back("cannot open: " + packet);
      return;
    }
    Note("opened " + clear);
    CheckEnrolmentIds(h, clear);
    HandleRequest(clear);
    return;
  }
  HandleRequest(packet);
}

void SimulatedSwitch::HandleRequest(const std::string& packet) {
  SwitchHeader h;
  std::string payload;
  // Once every step has run, a responder, when one is set, answers each parsed request directly,
  // and its packets go out exactly as returned. Before that, and for packets that do not parse,
  // requests wait in inbox_ for the steps.
  if (options_.responder && ScriptDone() && ParsePacket(packet, &h, &payload)) {
    const SwitchOptions::Reply reply = options_.responder(h, payload);
    for (const std::string& answer : reply.packets) SendPacket(answer);
    if (reply.drop) CloseConnection("the reply drops the connection");
    return;
  }
  inbox_.push_back(packet);
}

bool SimulatedSwitch::ScriptDone() const {
  // steps_done_ is read under the lock because the waiters share it.
  std::lock_guard lock(mutex_);
  return steps_done_ >= steps_.size();
}

void SimulatedSwitch::SendBytes(const std::string& bytes) {
  if (conn_ < 0) return;
  // A chunk size of 0 or less sends in one piece. With chunks of 10 and 25 bytes, the pieces are
  // 10, 10 and 5, with a gap before the second and the third.
  const size_t piece = chunk_size_ > 0 ? static_cast<size_t>(chunk_size_) : bytes.size();
  for (size_t at = 0; at < bytes.size() && conn_ >= 0;) {
    if (at > 0 && chunk_gap_ms_ > 0) {
      // The gap waits on the wake pipe, so Stop ends it at once.
      pollfd p{wake_[0], POLLIN, 0};
      ::poll(&p, 1, chunk_gap_ms_);
      if (stop_) return;
    }
    const size_t end = std::min(bytes.size(), at + piece);
    while (at < end) {
      const ssize_t n = options_.serial_fd >= 0
                            ? ::write(conn_, bytes.data() + at, end - at)
                            : ::send(conn_, bytes.data() + at, end - at, MSG_NOSIGNAL);
      if (n > 0) {
        at += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // A failed or zero-byte write closes the connection, which also ends the outer loop.
        CloseConnection("send failed");
        return;
      }
    }
  }
}

// Plain framing sends the packet as it is. Framed, each try clears the pending control bytes,
// sends the framed packet (spoiled while bad_check_left_ lasts) and waits ack_timeout for a
// control byte. ACK ends the exchange, any other byte sends again up to kFrameTransmissions tries,
// and no answer ends it without sending again.
void SimulatedSwitch::SendPacket(const std::string& packet, bool await_ack) {
  if (options_.framing == SwitchFraming::kPlain) {
    Note("sent " + packet);
    SendBytes(packet);
    return;
  }
  for (int sent = 1; conn_ >= 0; ++sent) {
    const bool spoil = bad_check_left_ > 0;
    if (spoil) --bad_check_left_;
    // Cleared before sending, so only control bytes that answer this frame count.
    controls_pending_.clear();
    Note(std::string(spoil ? "sent with a bad check byte " : "sent ") + packet);
    SendBytes(FramePacket(packet, spoil));
    {
      std::lock_guard lock(mutex_);
      ++frames_sent_;
    }
    if (!await_ack) return;
    if (!WaitFor([&] { return !controls_pending_.empty(); }, options_.ack_timeout)) {
      Note("no answer to the frame");
      return;
    }
    // Only the first control byte after the frame decides; NAK followed by ACK counts as a
    // refusal.
    if (controls_pending_[0] == kAck) return;
    if (sent >= kFrameTransmissions) {
      Note("frame refused, giving up");
      return;
    }
  }
}

void SimulatedSwitch::CloseConnection(const char* why) {
  // The connection is marked gone in both modes, and disconnects_ counts every close, including
  // the switch's own drops.
  if (conn_ < 0) return;
  if (options_.serial_fd < 0) ::close(conn_);  // a serial line belongs to its owner
  conn_ = -1;
  Note(why);
  std::lock_guard lock(mutex_);
  ++disconnects_;
  changed_.notify_all();
}

bool SimulatedSwitch::WaitScriptDone(milliseconds timeout) {
  return WaitSteps(steps_.size(), timeout);
}

// Run notifies changed_ after each step, and the switch also notifies it on each connection and
// each close; each of these waits returns false on a time-out.
bool SimulatedSwitch::WaitSteps(size_t count, milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return steps_done_ >= count; });
}

bool SimulatedSwitch::WaitConnections(int count, milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

bool SimulatedSwitch::WaitDisconnects(int count, milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return disconnects_ >= count; });
}

// Each accessor returns a copy taken under the lock, so a caller may read it while the switch
// thread keeps recording.
std::vector<std::string> SimulatedSwitch::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}
std::string SimulatedSwitch::ControlBytesReceived() const {
  std::lock_guard lock(mutex_);
  return controls_;
}
std::vector<std::string> SimulatedSwitch::Mismatches() const {
  std::lock_guard lock(mutex_);
  return mismatches_;
}
std::vector<std::string> SimulatedSwitch::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
int SimulatedSwitch::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}
int SimulatedSwitch::FramesSent() const {
  std::lock_guard lock(mutex_);
  return frames_sent_;
}

// Writes the client's key file, qvkeyfile.txt, into folder atomically, with the public key,
// expiry, index and size taken from options. error is set only on failure, and only when it is
// given.
bool WriteClientKeyFile(const std::string& folder, const SwitchOptions& options,
                        std::string* error) {
  // Lines end CR LF, as the client's INI files do.
  const std::string text = "[ENCRYPTION]\r\nRsaKey=" + options.rsa.public_hex +
                           "\r\nRsaKeyExpiryDate=" + options.rsa_expiry +
                           "\r\nRsaKeyIndex=" + std::to_string(options.rsa_key_index) +
                           "\r\nRsaKeySize=" + std::to_string(options.rsa_bits) + "\r\n";
  const platform::Status written = platform::WriteFileAtomically(
      platform::JoinPath(folder, "qvkeyfile.txt"), text, platform::kStoreFileMode);
  if (!written.ok() && error) *error = written.ToString();
  return written.ok();
}

}  // namespace sim
