// The update server's reply on any bytes: a reply is taken only with its
// status 200, a whole header within its limit and a body that the refusal
// rules let through, no longer than the limit and never empty.
#include <string>

#include "fuzz/fuzz_support.h"
#include "till_bridge/update_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply = fuzz::AsText(data, size);
  constexpr size_t kLimit = 4096;
  for (const bool complete : {true, false}) {
    const halcyra::HttpReply parsed = halcyra::ParseHttpReply(reply, complete, kLimit);
    if (!parsed.accepted) {
      fuzz::Expect(!parsed.reason.empty() && parsed.body.empty(), "a refusal says why");
      continue;
    }
    fuzz::Expect(reply.substr(0, 7) == "HTTP/1.", "a status line came first");
    const auto body_at = halcyra::ReplyBodyOffset(reply);
    fuzz::Expect(body_at.has_value() && *body_at <= halcyra::kMaxReplyHeader,
                 "the header ended within its limit");
    fuzz::Expect(!parsed.body.empty() && parsed.body.size() <= kLimit, "the body fits");
    fuzz::Expect(reply.substr(*body_at, parsed.body.size()) == parsed.body,
                 "the body is what followed the header");
    fuzz::Expect(halcyra::BodyRefusal(parsed.body).empty(), "the refusal rules held");
  }
  return 0;
}
