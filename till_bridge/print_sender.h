// What the bridge sends to its till: print messages (receipts, reports and
// the print port's text) and results, each a text and a NUL, to the till
// endpoint of the latest request (its name and its user's id), waiting at
// most kTillReplyWait for the till to take it. One sender serves every
// thread of the bridge.
//
// Diagnostics name the till and the failure, never the text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/status.h"

namespace halcyra {

inline constexpr uint32_t kPrintMessageCode = 1;
inline constexpr uint32_t kResultMessageCode = 2;
inline constexpr platform::Millis kTillReplyWait{10000};

// The kinds of print text that carry a header.
inline constexpr int32_t kReceiptPrint = 1;
inline constexpr int32_t kReportPrint = 2;
// The header of a print text of `kind`: two digits, 38 zeros and a line feed.
std::string PrintHeader(int32_t kind);

class PrintSender {
 public:
  using Diagnostic = std::function<void(const std::string& line)>;

  // `own_endpoint` is the bridge's endpoint name, sent as the sender.
  PrintSender(std::string own_endpoint, Diagnostic diagnostic);

  // The till of our own user, or of user `uid`.
  void SetTillEndpoint(std::string name);
  void SetTillEndpoint(std::string name, uid_t uid);
  // Empty before the first request.
  std::string TillEndpoint() const;

  // Sends `text` and a NUL as a print message; false when it did not reach
  // the till (no till yet, or the send failed), with a diagnostic line.
  bool SendPrint(std::string_view text);
  // The same with any message code.
  bool Send(uint32_t code, std::string_view text);
  // The same to the till `name` of user `uid`, whichever the till endpoint
  // is, waiting at most `wait`.
  bool SendTo(const std::string& name, uid_t uid, uint32_t code, std::string_view text,
              platform::Millis wait);
  // OK when a message to the till `name` of user `uid` can arrive: a
  // process of that user serves its endpoint (waiting at most
  // kTillReplyWait for room in its queue); else why not.
  platform::Status Reach(const std::string& name, uid_t uid) const;

 private:
  mutable std::mutex mutex_;
  std::string own_endpoint_;
  std::string till_;
  uid_t till_uid_;
  Diagnostic diagnostic_;
};

}  // namespace halcyra
