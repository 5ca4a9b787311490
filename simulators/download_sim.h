// The simulated download service: the server side of a download session,
// on a loopback TCP port or a pseudo-terminal, on a thread of its own, in
// lock-step with its client. On a TCP connection it sends ENQ alone; on the
// pseudo-terminal it repeats ENQ until the client's request arrives. It
// records the request, answers it with ACK (or NAK), and then sends each
// packet and waits for its ACK (a NAK has it sent again): either the files
// of a folder in name order, in blocks of the request's block size, followed
// by "S", or the actions of a script (any packet, a spoiled check, a block
// sent twice, a wrong announced size, silence, a dropped link, a call of
// the test's own between two packets). It serves
// one session after another until stopped and keeps a transcript.
//
// Its framing is the codec of download_codec.h, written apart from the
// client's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_port.h"
#include "simulators/download_codec.h"

namespace sim {

struct DownloadAction {
  enum class Kind { kPacket, kFile, kSilence, kDrop, kCall };
  Kind kind = Kind::kPacket;
  std::string packet;                 // kPacket
  bool spoil = false;                 // kPacket: its first send has a wrong check
  std::string name;                   // kFile: the name announced
  std::string data;                   // kFile: the contents
  int64_t announced_size = -1;        // kFile: the size announced (-1: the data's)
  int repeat_block = -1;              // kFile: this block (from 0) is sent twice
  int drop_after_blocks = -1;         // kFile: the link is dropped after this many blocks
  std::chrono::milliseconds time{0};  // kSilence
  // kCall: run on the service's thread after the client has acknowledged
  // the packet before it (it may still be acting on that one) and before
  // the next is sent; a test changes the client's files there.
  std::function<void()> call;

  static DownloadAction Packet(std::string packet, bool spoil = false);
  static DownloadAction File(std::string name, std::string data);
  static DownloadAction Silence(std::chrono::milliseconds time);
  static DownloadAction Drop();
  static DownloadAction Call(std::function<void()> call);
};

struct DownloadServiceOptions {
  enum class Transport { kTcp, kPseudoTerminal };
  Transport transport = Transport::kTcp;
  uint16_t port = 0;         // TCP: 0 any free port
  long baud_rate = 0;        // pseudo-terminal: written no faster than this line (0: at once)
  std::string serve_folder;  // served when the script is empty
  int block_size = 0;        // 0: the request's block size
  bool nak_request = false;  // the first request is answered with NAK
  std::chrono::milliseconds enq_delay{0};
  std::chrono::milliseconds ack_wait{10000};  // for each ACK, and for the request
  std::vector<DownloadAction> script;
  // After the request, receive an upload instead: ACK each good frame (NAK
  // a spoiled one), keep the files, until "S" or "U".
  bool receive_upload = false;
};

// The open-file packet the service sends for a file.
std::string OpenFilePacket(const std::string& name, int64_t size);
// The request's fields (comma-separated, fields in double quotes may hold
// commas and "" for a quote).
std::vector<std::string> SplitRequest(const std::string& packet);
// Reads a script: one action or option a line, '#' comments.
//   delay-enq MS | nak-request | block-size N
//   packet TEXT | spoil TEXT           (TEXT with \xHH and \\ escapes)
//   file NAME SOURCE [size=N] [repeat=K] [drop=K]   (NAME escaped as TEXT)
//   silence MS | drop | receive-upload
// False with the line's fault.
bool ParseDownloadScript(const std::string& text, DownloadServiceOptions* options,
                         std::string* error);

class DownloadService {
 public:
  DownloadService() = default;
  ~DownloadService();
  DownloadService(const DownloadService&) = delete;
  DownloadService& operator=(const DownloadService&) = delete;

  // Every transcript line is also given to `sink` (on the service's thread).
  void SetTranscriptSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
  bool Start(const DownloadServiceOptions& options, std::string* error = nullptr);
  void Stop();
  uint16_t Port() const { return port_; }
  const std::string& Device() const { return pty_.device(); }
  // Waits (bounded) until `count` sessions have ended.
  bool WaitSessions(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::vector<std::string> Requests() const;
  std::vector<std::string> Transcript() const;
  // The packets of received uploads, and their files by name.
  std::vector<std::string> Received() const;
  std::map<std::string, std::string> UploadedFiles() const;

 private:
  using Clock = std::chrono::steady_clock;
  using Event = DownloadFrameReader::Event;
  enum class Answer { kAck, kNak, kNone };
  void Run();
  void Serve();
  bool Play(const std::vector<DownloadAction>& actions, int block_size);
  void ReceiveUpload();
  bool SendFile(const DownloadAction& action, int block_size);
  bool SendAcked(const std::string& packet, bool spoil = false);
  Answer AwaitAnswer();
  // Reads what arrives until `until` or an event; false once the link has
  // ended.
  bool Pump(Clock::time_point until);
  bool NextEvent(Clock::time_point until, Event* event);
  void Send(const std::string& bytes);
  void Note(std::string line);
  void CloseLink();
  std::vector<DownloadAction> FolderActions() const;

  DownloadServiceOptions options_;
  std::function<void(const std::string&)> sink_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int wake_[2] = {-1, -1};
  int listener_ = -1;
  int link_ = -1;
  bool link_ended_ = false;
  uint16_t port_ = 0;
  platform::PseudoTerminal pty_;
  DownloadFrameReader reader_;
  std::deque<Event> events_;
  mutable std::mutex mutex_;
  std::condition_variable progress_;
  size_t sessions_ = 0;
  std::vector<std::string> requests_;
  std::vector<std::string> transcript_;
  std::vector<std::string> received_;
  std::map<std::string, std::string> uploaded_;
};

}  // namespace sim
