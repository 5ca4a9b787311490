// The simulated payment terminal (a Verifone PIN entry device) on the far
// end of a pseudo-terminal, for the download client's pass-through
// sessions, on a thread of its own.
//
// While it waits to be served it answers each unframed ENQ: with garbage
// (or nothing) while the speed the client gave the line differs from its
// own, with SYN a set number of times, then with its request (a download
// request record or an enquiry record). It then acknowledges every frame
// (one chosen packet is refused once with NAK; an open-file packet of a
// chosen name is answered with "R" and a resume offset), writes received
// files at their offsets into its folder, records the packet sequence, and
// checks a received "qvpkey.csv" against its PTID with its own SHA-1. A
// session ends with "S", "U" or, after an enquiry, the answer record; the
// terminal then restarts: after a set delay it sends SYN and waits to
// serve its next request.
//
// For an upload it answers the client's authorisation record (LRC framed)
// with its scripted answer, then sends its request and its files, each
// frame waiting for the ACK carried back from the service.
//
// Its framing is the simulated service's codec (download_codec.h), written
// apart from the client's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/serial_port.h"
#include "simulators/download_codec.h"

namespace sim {

struct TerminalOptions {
  long baud_rate = 19200;              // the terminal's own line speed
  bool garbage_on_wrong_speed = true;  // else silent while the speeds differ
  int syn_count = 0;                   // ENQs answered with SYN before each request
  // The request of each session (the last one repeats).
  std::vector<std::string> requests;
  std::string folder;       // where received files are written ("" none)
  std::string ptid;         // checks "qvpkey.csv"
  int nak_packet = -1;      // this packet of a session (from 0) is refused once
  std::string resume_name;  // an open of this file is answered "R" + resume_offset
  uint32_t resume_offset = 0;
  std::string nak_close_after;  // the close packet after an open of this name gets NAK
  std::chrono::milliseconds restart_delay{100};
  // Upload: the answer to the authorisation record, then the files sent.
  std::string upload_answer;
  std::vector<std::pair<std::string, std::string>> upload_files;
};

// What happened to a received "qvpkey.csv".
enum class KeyCheck { kNone, kGood, kBad };

class TerminalSim {
 public:
  TerminalSim() = default;
  ~TerminalSim();
  TerminalSim(const TerminalSim&) = delete;
  TerminalSim& operator=(const TerminalSim&) = delete;

  bool Start(const TerminalOptions& options, std::string* error = nullptr);
  void Stop();
  const std::string& Device() const { return pty_.device(); }

  // Waits (bounded) until `count` sessions have ended.
  bool WaitSessions(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Every packet received in frames, in order, across sessions ("" between
  // sessions is not recorded); the authorisation record included.
  std::vector<std::string> Packets() const;
  // The requests sent, and the number of garbage bytes sent.
  std::vector<std::string> RequestsSent() const;
  int GarbageSent() const;
  int EnqsSeen() const;
  KeyCheck LastKeyCheck() const;
  // The files written (name and contents as received).
  std::map<std::string, std::string> Files() const;
  // Lines of what happened, for a person.
  std::vector<std::string> Transcript() const;

 private:
  enum class Phase { kWaiting, kSession, kUploadAuthorise, kUploadSend };
  using Clock = std::chrono::steady_clock;
  void Run();
  bool Pump(Clock::time_point until);
  void OnEvent(const DownloadFrameReader::Event& event);
  void OnEnq();
  void OnFrame(const std::string& packet, bool check_ok);
  void EndSession();
  bool SendUpload();
  bool SendAwaitAck(const std::string& packet);
  void Send(const std::string& bytes);
  void Note(std::string line);
  long LineSpeed() const;
  std::string CurrentRequest() const;

  TerminalOptions options_;
  platform::PseudoTerminal pty_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int wake_[2] = {-1, -1};
  DownloadFrameReader reader_;
  Phase phase_ = Phase::kWaiting;
  int syn_left_ = 0;
  size_t session_ = 0;
  int packet_in_session_ = 0;
  bool nak_done_ = false;
  bool nak_close_next_ = false;
  bool enquiry_ = false;
  std::string open_name_;
  std::vector<char> acks_;  // control bytes received while sending an upload

  mutable std::mutex mutex_;
  std::condition_variable progress_;
  size_t sessions_ = 0;
  std::vector<std::string> packets_;
  std::vector<std::string> requests_sent_;
  int garbage_ = 0;
  int enqs_ = 0;
  KeyCheck key_check_ = KeyCheck::kNone;
  std::map<std::string, std::string> files_;
  std::vector<std::string> transcript_;
};

// True when `record` ("key,index,expiry,digest") carries the SHA-1 digest
// (hexadecimal, either case) of its first three fields and `ptid`.
bool CheckKeyRecord(const std::string& record, const std::string& ptid);

}  // namespace sim
