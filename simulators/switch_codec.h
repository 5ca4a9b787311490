// The simulated switch's own packet header and framing codec.
//
// Written apart from the payment client's code so that one mistake cannot
// hide on both ends of the link: a packet is eight header values, each
// followed by a comma, then the payload; over a serial line or in
// IP-to-serial mode it travels as STX, packet, ETX and a check byte (the
// exclusive-or of the packet bytes and ETX), acknowledged by ACK or refused
// by NAK, with ENQ asking for it again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEnq = 0x05;
inline constexpr char kAck = 0x06;
inline constexpr char kNak = 0x15;

// Wire codes of the packets the switch sends or answers on its own.
inline constexpr const char* kDelayCode = "D";
inline constexpr const char* kErrorCode = "E";
inline constexpr const char* kPingCode = "P";
inline constexpr const char* kClosedCode = "T";
inline constexpr const char* kStatusCode = "n";
inline constexpr const char* kEncryptedCode = "Y";
inline constexpr const char* kPublicKeyCode = "k";
inline constexpr const char* kSessionKeyCode = "s";
inline constexpr const char* kLoginCode = "L";

// Cipher codes in front of an encrypted packet's cipher text.
inline constexpr const char* kPrintableCipherCode = "3";
inline constexpr const char* kCbcCipherCode = "4";
inline constexpr const char* kOfbCipherCode = "9";
inline constexpr const char* kPinPadCipherCode = "S";
inline constexpr const char* kActivationCipherCode = "K";

struct SwitchHeader {
  std::string version = "4.5";
  long length = 0;
  std::string code;
  char direction = 'P';  // 'Q' request, 'P' response
  long attempt = 1;
  long error_code = 0;
  std::string client_id;
  std::string merchant_id;
};

// Header text for `header` (the eight values, each followed by a comma).
std::string EncodeHeader(const SwitchHeader& header);
// Header and payload, with the header's length set from the payload.
std::string EncodePacket(SwitchHeader header, const std::string& payload);

// Splits one packet off the front of a byte stream.
enum class SplitResult { kNeedMore, kBad, kPacket };
SplitResult SplitPacket(const std::string& stream, SwitchHeader* header, std::string* payload,
                        size_t* used);
// Parses a whole packet (header and payload, nothing after).
bool ParsePacket(const std::string& packet, SwitchHeader* header, std::string* payload);

// The check byte over a packet: exclusive-or of its bytes and ETX.
char CheckByte(const std::string& packet);
// STX, packet, ETX, check byte (a wrong one when `spoil_check` is set).
std::string FramePacket(const std::string& packet, bool spoil_check = false);

// Reads framed traffic byte by byte.
class FrameReader {
 public:
  struct Event {
    enum Kind { kFrame, kControl, kStray } kind;
    std::string data;      // the packet of a frame
    bool check_ok = true;  // frames only
    char byte = 0;         // control and stray bytes
  };
  std::vector<Event> Feed(const std::string& bytes);

 private:
  enum class State { kIdle, kData, kCheck } state_ = State::kIdle;
  std::string data_;
};

// Script text escapes: \xNN, \\, \" , \r, \n; and back for printing.
std::string Unescape(const std::string& text);
std::string Printable(const std::string& bytes);

}  // namespace sim
