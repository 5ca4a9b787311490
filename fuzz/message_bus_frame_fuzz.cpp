// The message endpoints' frames as a receiver reads them: a frame that
// parses builds again to the same bytes, within the limits.
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/message_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view frame = fuzz::AsText(data, size);
  platform::Result<platform::CopyData> message = platform::ParseMessageFrame(frame);
  if (message.ok()) {
    fuzz::Expect(message->bytes.size() <= platform::kMaxPayload, "payloads within the limit");
    fuzz::Expect(message->sender.empty() || platform::IsValidEndpointName(message->sender),
                 "a sender is an endpoint name");
    fuzz::Expect(
        platform::BuildMessageFrame(message->code, message->sender, message->bytes) == frame,
        "a parsed frame builds again to its bytes");
  } else {
    fuzz::Expect(message.status().code() == EPROTO, "a malformed frame is EPROTO");
  }
  platform::Result<int64_t> reply = platform::ParseReplyFrame(frame);
  if (reply.ok())
    fuzz::Expect(platform::BuildReplyFrame(*reply) == frame, "a reply builds again to its bytes");
  return 0;
}
