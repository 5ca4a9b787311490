// The serial framing, shared by the serial link and the TCP link's
// IP-to-serial mode: STX, packet, ETX, and a check byte, the exclusive-or of
// the packet's bytes and ETX. The receiver answers ACK to accept a frame and
// NAK to refuse it; ENQ asks for it again.
//
// A FrameCodec runs one send or one read over a FramePort and reports its
// failure and the bytes it saw to a FrameOwner (frame_port.h). Time-outs read
// the process clock, so a fake clock runs them at once.
#pragma once

#include <cstdint>
#include <string>

#include "payment_client/link/frame_port.h"
#include "platform/clock.h"

namespace qvclient {

namespace link_frame {
inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEnq = 0x05;
inline constexpr char kAck = 0x06;
inline constexpr char kNak = 0x15;
// The check byte over `data` (the packet, without ETX).
char CheckByte(const std::string& data);
std::string Frame(const std::string& packet);
}  // namespace link_frame

struct FrameRules {
  int32_t ack_timeout_seconds;  // from the first transmission; resends do not move it
  int32_t send_attempts;        // transmissions of a frame
  int32_t read_attempts;        // frames received with a bad check byte, the last fails the read
};

class FrameCodec {
 public:
  static constexpr int32_t kTimeoutCode = 30056;
  static constexpr const char* kTimeoutText = "Timed out waiting for response from Quorvane";
  static constexpr const char* kDumpText = "Dumping Rx buffer :";
  static constexpr int32_t kMaxReadCode = 30259;
  static constexpr const char* kMaxReadText = "Max serial or tcpip read time out has been reached";
  static constexpr int32_t kAckTimeoutCode = 30172;
  static constexpr const char* kAckTimeoutText = "Timed out waiting for ACK from server";
  static constexpr int32_t kWriteRefusedCode = 30089;
  static constexpr const char* kWriteRefusedText = "Failed writing packet to com port";
  static constexpr int32_t kReadRefusedCode = 30092;
  static constexpr const char* kReadRefusedText = "Failed reading packet from com port";
  // Delay packets restart a read's time-out.
  static constexpr int32_t kDelayType = 6;

  // The port and the owner are not owned and must outlive the codec.
  FrameCodec(FramePort& port, FrameOwner& owner, const FrameRules& rules)
      : port_(port), owner_(owner), rules_(rules) {}

  // Sends `packet` as a frame and waits for its ACK, resending on NAK or ENQ.
  // 0, or 1 with the failure reported.
  int32_t SendFrame(const std::string& packet);
  // Reads framed packets until one that is not a delay packet (or, with
  // bExitOnDelayPacket, any); each frame is acknowledged or refused.
  // `max_read_seconds` (0: none) bounds the whole read, delay packets
  // included. With bExitOnZeroBytesRead a quiet channel ends the read at
  // once (1, no failure set) and the bytes of a partly arrived frame go back
  // to the port. A bad header or payload may also throw common::RuntimeFailure,
  // which the link's method boundary turns into its failure.
  int32_t ReadFrame(int32_t lTimeout, int32_t max_read_seconds, std::string& strHeader,
                    std::string& strPayLoad, bool bDoEvents, bool bExitOnDelayPacket,
                    bool bExitOnZeroBytesRead);

  // What every framing's read shares.
  // The deadline `seconds` from now.
  static platform::Deadline SecondsFromNow(int32_t seconds);
  // Reports the overall limit's failure once `overall` has passed (0 seconds: no limit).
  static bool OverallLimitReached(FrameOwner& owner, int32_t max_read_seconds,
                                  const platform::Deadline& overall);
  // Ends a read whose deadline passed: logs what did arrive, reports 30056, gives 1.
  static int32_t EndReadAtDeadline(FrameOwner& owner, const std::string& arrived);

 private:
  FramePort& port_;
  FrameOwner& owner_;
  const FrameRules rules_;
};

}  // namespace qvclient
