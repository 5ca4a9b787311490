// Feeds arbitrary chunks from the line to the download link's frame
// assembly, as TIsoProtocol::ReadPacket receives them over TCP or a COM
// port. The first byte chooses the link's settings:
//   bit 0 CRC-16 (else the LRC), bit 1 acknowledgements on, bits 2-3 the
//   read attempts (0 to 3), bit 4 begin the first read with an STX already
//   taken from the line.
// The rest is chunks, each a length byte, a delay byte (tens of
// milliseconds after the chunk before) and its bytes. Time runs on a fake
// clock, so every time-out passes at once; every read must end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "download_client/protocol/iso_protocol.h"
#include "download_client/protocol/memory_channel.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const int32_t checksum_type = (options & 0x01) != 0 ? 2 : 0;
  const bool acks = (options & 0x02) != 0;
  const int32_t read_attempts = (options >> 2) & 0x03;
  const bool start_with_stx = (options & 0x10) != 0;

  platform::ScopedFakeClock clock;
  auto channel = std::make_shared<travoke::MemoryChannel>();
  for (fuzz::TimedChunk& chunk : fuzz::TimedChunks(data + 1, size - 1))
    channel->Arrive(std::move(chunk.bytes), platform::Millis(chunk.at_ms));
  travoke::TIsoProtocol iso;
  iso.InitialiseObject(channel, nullptr, checksum_type, 10, 1, 1, travoke::kStx, read_attempts, 3,
                       false, acks);
  std::string start = start_with_stx ? std::string(1, travoke::kStx) : std::string();
  for (int reads = 0; reads < 64 && channel->pending() > 0; ++reads) {
    std::string packet;
    if (iso.ReadPacket(packet, start) != 0) {
      fuzz::Expect(iso.lErrorCode() != 0 && !iso.strErrorMessage().empty(),
                   "a failed read reports why");
      continue;
    }
    start.clear();
    if (!packet.empty() && packet[0] == travoke::kWriteBlockType) {
      // A write block is exactly as long as its length field says.
      fuzz::Expect(packet.size() >= 3, "a write block has its length");
      const size_t length = (static_cast<size_t>(static_cast<uint8_t>(packet[1])) << 8) |
                            static_cast<uint8_t>(packet[2]);
      fuzz::Expect(packet.size() == length + 7, "a write block ends at its length");
    } else {
      fuzz::Expect(packet.find(travoke::kEtx) == std::string::npos,
                   "a control frame's packet holds no ETX");
    }
  }
  return 0;
}
