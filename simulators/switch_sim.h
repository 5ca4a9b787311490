// The simulated switch: a peer that stands in for the payment switch on up to
// three loopback ports, in plain or IP-to-serial framing, answering from a
// script and injecting faults. Tests start it in-process; switch_sim (the
// program) runs it on a given port with a script file.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simulators/switch_codec.h"
#include "simulators/switch_crypto.h"

namespace sim {

enum class SwitchFraming { kPlain, kIpToSerial };

// How the switch answers a ping request.
enum class PingMode { kAnswer, kClosed, kError, kSilent };

// One step of a script. Steps run in order over the life of the switch; a
// dropped connection leaves the next step to the next connection.
struct SwitchStep {
  enum Kind {
    kExpect,      // wait for a request with this code (payload containing `text`)
    kSend,        // send a packet: code, direction, error code, payload
    kRaw,         // send these bytes as they are
    kDelay,       // `count` delay packets, `millis` apart (framed: not awaiting ACK)
    kDrop,        // close the connection
    kSilence,     // answer nothing more on this connection, not even ACK
    kNak,         // refuse the next `count` frames received with NAK
    kEnq,         // answer the next `count` frames received with ENQ
    kBadCheck,    // spoil the check byte of the next `count` frames sent
    kLateAck,     // acknowledge the next frame received after `millis`
    kChunks,      // send later packets in pieces of `count` bytes, `millis` apart
    kPause,       // wait `millis`
    kPing,        // answer pings with `ping`
    kPublicKey,   // answer a public-key request with the switch's RSA key
    kSessionKey,  // take a session key: answer `text` when it opens, `code` when not
    kWrap,        // send later packets encrypted at level `count` (0: clear)
    kKeys,        // use AES key `code` and IV `text` from now on
    kEnrol,       // a till's enrolment under the key made from activation code `text`
    kLogin,       // take a login: password `text`, privileges `error_code`, POS features `count`
  } kind = kExpect;
  std::string code;
  char direction = 'P';
  long error_code = 0;
  std::string text;
  int count = 1;
  int millis = 0;
  PingMode ping = PingMode::kAnswer;
};

class SwitchScript {
 public:
  SwitchScript& Expect(std::string code, std::string payload_contains = {});
  SwitchScript& Send(std::string code, std::string payload = {}, char direction = 'P',
                     long error_code = 0);
  SwitchScript& Raw(std::string bytes);
  SwitchScript& Delay(int count = 1, int millis_apart = 0);
  SwitchScript& Status(std::string payload);
  SwitchScript& Error(long code, std::string text);
  SwitchScript& Closed();
  SwitchScript& Drop();
  SwitchScript& Silence();
  SwitchScript& Nak(int count);
  SwitchScript& Enq(int count);
  SwitchScript& BadCheck(int count);
  SwitchScript& LateAck(int millis);
  SwitchScript& Chunks(int size, int millis_apart);
  SwitchScript& Pause(int millis);
  SwitchScript& Ping(PingMode mode);
  // Expects a public-key request ("k") and answers with the RSA key of the
  // switch's options: key, index, expiry date, size.
  SwitchScript& PublicKey();
  // Expects a session key ("s"): IV, key under the switch's RSA key, key
  // index. When the key opens and the index is the switch's, the switch
  // keeps key and IV and answers `accept`; otherwise it answers `refuse`.
  SwitchScript& SessionKey(std::string accept = "A", std::string refuse = "D");
  // Level 1 to 3 as the configuration numbers them, 4 the PIN-pad channel.
  SwitchScript& Wrap(int level);
  SwitchScript& Keys(std::string key_hex, std::string iv_hex);
  // A till's enrolment: takes the key and IV made from `activation_code`,
  // expects the public-key request wrapped under them ("K") with the same
  // non-empty ids inside and out, and answers the switch's RSA key.
  SwitchScript& Enrol(std::string activation_code);
  // Expects a login ("L") and checks its hash against `password` and the
  // request's own date and time: answers "A,<date>,<time>,<privileges>,
  // <POS features>,0" when it matches, "D,..." when not.
  SwitchScript& Login(std::string password, long privileges = 0, int pos_features = 0);

  // Reads a script file's text, one step a line ('#' starts a comment):
  //   expect <code> ["contains"]      send <code> [Q|P] [error] ["payload"]
  //   raw "<bytes>"                   delay [count] [millis]
  //   status "<payload>"              error <code> "<text>"
  //   closed | drop | silence         nak|enq|badlrc <count>
  //   lateack <millis>                chunks <size> <millis>
  //   pause <millis>                  ping answer|closed|error|silent
  //   publickey                       sessionkey ["<accept>"] ["<refuse>"]
  //   wrap <level>                    keys <key> <iv>
  //   enrol "<activation code>"
  //   login "<password>" [privileges] [posfeatures]
  // Quoted texts take \xNN, \r, \n, \\ and \" escapes.
  static bool Parse(const std::string& text, SwitchScript* script, std::string* error);

  const std::vector<SwitchStep>& steps() const { return steps_; }

 private:
  SwitchStep& Add(SwitchStep::Kind kind);
  std::vector<SwitchStep> steps_;
};

struct SwitchOptions {
  SwitchFraming framing = SwitchFraming::kPlain;
  // Ports to listen on (0: any free port); one to three of them.
  std::vector<uint16_t> ports{0};
  // How long a sent frame waits for ACK, and an expect for its request.
  std::chrono::milliseconds ack_timeout{5000};
  std::chrono::milliseconds expect_timeout{30000};
  // Print each event (the program does; tests read Events()).
  bool echo = false;
  // The switch's RSA key and what it says of it.
  RsaKeyPair rsa;
  long rsa_key_index = 0;
  std::string rsa_expiry = "20991231";
  long rsa_bits = 1024;
  // Answers each request that arrives once the script has run (the simulated
  // PIN pad's application): the packets to send back, then, with `drop`,
  // the connection is closed. Without it such requests wait for the script.
  struct Reply {
    std::vector<std::string> packets;
    bool drop = false;
  };
  std::function<Reply(const SwitchHeader& header, const std::string& payload)> responder;
  // A serial line instead of ports: the switch serves the frames of the
  // serial framing on this descriptor (the controlling end of a
  // pseudo-terminal, not owned), as one connection that never ends.
  int serial_fd = -1;
};

class SimulatedSwitch {
 public:
  SimulatedSwitch() = default;
  ~SimulatedSwitch();
  SimulatedSwitch(const SimulatedSwitch&) = delete;
  SimulatedSwitch& operator=(const SimulatedSwitch&) = delete;

  // Binds the ports on 127.0.0.1 and starts serving. False with a reason.
  bool Start(const SwitchOptions& options, SwitchScript script, std::string* error = nullptr);
  void Stop();

  uint16_t Port(size_t index = 0) const { return ports_.at(index); }
  // Waits (bounded by `timeout`) until every step has run.
  bool WaitScriptDone(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the first `count` steps have run.
  bool WaitSteps(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until `count` connections have been accepted.
  bool WaitConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until `count` connections have ended.
  bool WaitDisconnects(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // What happened: packets received, control bytes, mismatches (the first
  // thousand packets and events of a long run).
  std::vector<std::string> Received() const;  // whole packets, in order
  std::string ControlBytesReceived() const;   // ACK, NAK, ENQ from the client
  std::vector<std::string> Mismatches() const;
  std::vector<std::string> Events() const;
  int Connections() const;
  int FramesSent() const;  // transmissions, resends included

 private:
  void Run();
  void RunStep(const SwitchStep& step);
  void Service(std::chrono::milliseconds wait);
  void HandleBytes(const std::string& bytes);
  void HandlePacket(const std::string& packet);
  // A request (opened when it came encrypted): the responder's once the
  // script has run, else kept for the script.
  void HandleRequest(const std::string& packet);
  bool ScriptDone() const;
  void SendBytes(const std::string& bytes);
  void SendPacket(const std::string& packet, bool await_ack = true);
  void CloseConnection(const char* why);
  void Note(const std::string& event);
  // Takes the next request; false (and a mismatch noted) when none came or
  // it is not `code` with a payload containing `contains`.
  bool TakeRequest(const std::string& code, const std::string& contains, SwitchHeader* header,
                   std::string* payload);
  void TakeSessionKey(const SwitchStep& step);
  void TakeLogin(const SwitchStep& step);
  // Sends a scripted packet, encrypted when the script wraps packets of its
  // type.
  void SendScripted(const SwitchHeader& header, const std::string& payload);
  // Opens an encrypted packet (type 23) with the session's key and IV.
  bool Open(const std::string& payload, std::string* clear) const;
  // The ids of an enrolment's wrapper must be the ids inside it.
  void CheckEnrolmentIds(const SwitchHeader& outer, const std::string& clear);
  std::string Wrapped(const std::string& packet, char direction) const;
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  SwitchOptions options_;
  std::vector<SwitchStep> steps_;
  std::vector<int> listeners_;
  std::vector<uint16_t> ports_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};

  // Owned by the switch's thread.
  int conn_ = -1;
  std::chrono::milliseconds receive_wait_{-1};  // the connection's receive time-out
  std::string inbound_;
  FrameReader frames_;
  std::vector<std::string> inbox_;
  std::string controls_pending_;
  bool silent_ = false;
  int nak_left_ = 0, enq_left_ = 0, bad_check_left_ = 0;
  int late_ack_ms_ = 0;
  std::chrono::steady_clock::time_point ack_due_{};
  bool ack_pending_ = false;
  int chunk_size_ = 0, chunk_gap_ms_ = 0;
  PingMode ping_ = PingMode::kAnswer;
  std::string session_key_, session_iv_;
  int wrap_level_ = 0;

  // Shared with the test's thread.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t steps_done_ = 0;
  int connections_ = 0, disconnects_ = 0, frames_sent_ = 0;
  std::vector<std::string> received_, mismatches_, events_;
  std::string controls_;
};

// Writes the client's key file for the switch's key of `options` into
// `folder`: section ENCRYPTION with the key, its expiry date, index and
// size. False with a reason.
bool WriteClientKeyFile(const std::string& folder, const SwitchOptions& options,
                        std::string* error);

}  // namespace sim
