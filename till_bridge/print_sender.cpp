/*
 * PrintSender keeps the till's endpoint name and user id together under one mutex, and every send
 * copies both out under that lock before sending, so a concurrent SetTillEndpoint can never pair
 * one till's name with another's user. Send refuses while no till is set. SendTo appends a NUL and
 * hands the bytes to the platform copy-data send, with the bridge's own endpoint as sender, and
 * writes code, name and status as a diagnostic on failure. PrintHeader builds the fixed-width
 * print header with snprintf.
 */
#include "till_bridge/print_sender.h"

#include <unistd.h>

#include <cstdio>

#include "platform/format.h"
#include "platform/message_bus.h"

namespace halcyra {

namespace {

// Kind as two zero-padded digits, then the literal 0 padded to 38 zeros, then a line feed: kind 1
// gives "01", 38 zeros and "\n", 41 characters, well inside the 64-byte buffer.
constexpr char kPrintHeaderFormat[] = "%02d%038d\n";
constexpr char kNoTill[] = "no till endpoint yet: message {} not sent";
constexpr char kNotDelivered[] = "message {} to {} not delivered: {}";

}  // namespace

std::string PrintHeader(int32_t kind) {
  char header[64];
  const int n = std::snprintf(header, sizeof(header), kPrintHeaderFormat, kind, 0);
  // snprintf returns the count written without the NUL; a negative result gives an empty header.
  return std::string(header, n > 0 ? static_cast<size_t>(n) : 0);
}

PrintSender::PrintSender(std::string own_endpoint, Diagnostic diagnostic)
    : own_endpoint_(std::move(own_endpoint)),
      till_uid_(::geteuid()),
      diagnostic_(std::move(diagnostic)) {}

void PrintSender::SetTillEndpoint(std::string name) {
  SetTillEndpoint(std::move(name), ::geteuid());
}

void PrintSender::SetTillEndpoint(std::string name, uid_t uid) {
  std::lock_guard lock(mutex_);
  till_ = std::move(name);
  till_uid_ = uid;
}

std::string PrintSender::TillEndpoint() const {
  std::lock_guard lock(mutex_);
  return till_;
}

bool PrintSender::SendPrint(std::string_view text) {
  return Send(kPrintMessageCode, text);
}

bool PrintSender::Send(uint32_t code, std::string_view text) {
  std::string till;
  uid_t uid;
  {
    std::lock_guard lock(mutex_);
    till = till_;
    uid = till_uid_;
  }
  if (till.empty()) {
    if (diagnostic_) diagnostic_(platform::FormatText(kNoTill, code));
    return false;
  }
  return SendTo(till, uid, code, text, kTillReplyWait);
}

bool PrintSender::SendTo(const std::string& name, uid_t uid, uint32_t code, std::string_view text,
                         platform::Millis wait) {
  std::string bytes(text);
  // The NUL is part of the payload, so the till receives text plus '\0'.
  bytes.push_back('\0');
  const platform::Result<int64_t> sent =
      platform::SendCopyData(name, uid, code, bytes, own_endpoint_, platform::Deadline::In(wait));
  if (!sent.ok() && diagnostic_)
    diagnostic_(platform::FormatText(kNotDelivered, code, name, sent.status().ToString()));
  return sent.ok();
}

platform::Status PrintSender::Reach(const std::string& name, uid_t uid) const {
  return platform::ReachEndpoint(name, uid, platform::Deadline::In(kTillReplyWait));
}

}  // namespace halcyra
