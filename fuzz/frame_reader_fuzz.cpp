// Feeds arbitrary bytes from the line through the frame reader of the serial
// framing, as the serial link and the TCP link's IP-to-serial mode receive
// them. The first byte chooses the read's options:
//   bit 0 end the read at a delay packet, bit 1 end it when the line is quiet
//   (partly arrived frames go back to the port), bit 2 an overall limit,
//   bits 4-5 the time-out (1 to 4 seconds).
// Time runs on a fake clock, so time-outs pass at once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/failure.h"
#include "payment_client/link/frame_codec.h"
#include "payment_client/link/frame_port.h"
#include "platform/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const bool exit_on_delay = (options & 0x01) != 0;
  const bool exit_on_zero = (options & 0x02) != 0;
  const int32_t max_read = (options & 0x04) != 0 ? 2 : 0;
  const int32_t timeout = 1 + ((options >> 4) & 0x03);

  platform::ScopedFakeClock clock;
  qvclient::MemoryFramePort port;
  qvclient::RecordingFrameOwner owner;
  qvclient::FrameCodec codec(port, owner, qvclient::FrameRules{5, 3, 3});
  port.Arrive(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  try {
    // Packet after packet until a read fails or the line has nothing more.
    for (int reads = 0; reads < 64 && port.queued() > 0; ++reads) {
      std::string header, payload;
      if (codec.ReadFrame(timeout, max_read, header, payload, false, exit_on_delay, exit_on_zero) !=
          0)
        break;
    }
  } catch (const common::RuntimeFailure&) {
    // The runtime's own errors (a bad number in a header); the link's method
    // boundary reports them as its failure.
  }
  return 0;
}
