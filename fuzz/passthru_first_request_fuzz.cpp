// The pass-through session's first step on whatever a device on the COM
// port sends: the search for its first request (GetFirstPacketFromDevice,
// pass-through type 0) or the upload authorisation and request
// (GetFirstPacketFromDeviceForUpload, types 1 and 2), and the patching of
// that request from the profile. The device's bytes come over a scripted
// channel; time runs on a fake clock, so every wait passes at once, and the
// line breaks when the bytes are used up. The COM port itself is never
// opened: a speed change (which reopens it) fails.
//
// Input: a byte of choices (bits 0-1 the pass-through type, 3 taken as 0;
// bit 2 automatic speed search; bit 3 the profile's terminal and
// application ids set), then chunks of the device's bytes, each a length
// byte, a delay byte (tens of milliseconds after the chunk before) and its
// bytes.
//
// Each step ends with 0 and a request of a kind its type allows, or 1 with
// a code. A request the profile patches carries the profile's terminal id
// where its kind keeps one, and its PTID is the request's field 9. The
// profile's line speed is written only when a request came.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/csv_record.h"
#include "download_client/profile/travoke_client_config.h"
#include "download_client/protocol/memory_channel.h"
#include "download_client/protocol/travoke_protocol.h"
#include "download_client/protocol/vfi_packet.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/ini_profile.h"

namespace travoke {

class TTravokeProtocolTestPeer {
 public:
  static int32_t FirstRequest(TTravokeProtocol& protocol, std::shared_ptr<DownloadChannel> device,
                              TTravokeClientConfig& config, const std::string& folder,
                              std::string& request, std::string& ptid, int32_t& kind) {
    return protocol.FirstRequestOver(std::move(device), config, folder, 1, request, ptid, kind);
  }
};

}  // namespace travoke

namespace {

using travoke::TTravokeProtocol;

constexpr const char* kProfile = "[PROFILE_1]\r\nClientBaudRate=19200\r\n";
constexpr const char* kTerminalId = "T0001";
constexpr const char* kApplicationId = "EFTAPP";

std::vector<std::string> Fields(const std::string& record) {
  std::vector<std::string> fields;
  int16_t count = 0;
  if (common::CSVRecord().BreakOutFields(fields, count, record) != 0) fields.clear();
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool setup = [] {
    // COM8 leads nowhere: the port is never opened.
    ::setenv("EFT_SERIAL_DEVICES", ("COM8=" + fuzz::ScratchFolder() + "/no-device").c_str(), 1);
    return true;
  }();
  (void)setup;
  const uint8_t choices = data[0];
  const int32_t type = (choices & 0x03) == 3 ? 0 : choices & 0x03;
  const bool ids = (choices & 0x08) != 0;

  platform::ScopedFakeClock clock;
  auto device = std::make_shared<travoke::MemoryChannel>();
  int at_ms = 0;
  for (fuzz::TimedChunk& chunk : fuzz::TimedChunks(data + 1, size - 1)) {
    at_ms = chunk.at_ms;
    device->Arrive(std::move(chunk.bytes), platform::Millis(chunk.at_ms));
  }
  device->Break(platform::Millis(at_ms + 1));

  const std::string profile = fuzz::WriteScratchFile("TravokeClient.ini", kProfile);
  travoke::TTravokeClientConfig config;
  config.lOperatingMode = 2;
  config.lPassThruType = type;
  config.bAutoBaud = (choices & 0x04) != 0;
  config.iClientComPort = 8;
  config.lClientBaudRate = 19200;
  config.strClientParity = "N";
  config.iClientDatabits = 8;
  config.dClientStopBit = 1;
  config.lClientConnectTimeout = 1;
  config.lConnectAttempts = 1;
  config.lReadPacketTimeout = 2;
  config.lCharTimeout = 1;
  config.lReadPacketAttempts = 2;
  config.lSendPacketAttempts = 2;
  config.lUploadFileType = 1;
  if (ids) {
    config.strTerminalId = kTerminalId;
    config.strApplicationID = kApplicationId;
    config.strReleaseTitle = "Rel 3";
    config.strConfigTitle = "Cfg A";
  }

  TTravokeProtocol protocol;
  std::string request, ptid;
  int32_t kind = -1;
  const int32_t result = travoke::TTravokeProtocolTestPeer::FirstRequest(
      protocol, device, config, fuzz::ScratchFolder(), request, ptid, kind);
  fuzz::Expect(result == 0 || result == 1, "the step answers 0 or 1");
  if (result == 1) {
    fuzz::Expect(protocol.lErrorCode() != 0 && !protocol.strErrorMessage().empty(),
                 "a failed step says why");
    if (type == 0)
      fuzz::Expect(fuzz::FileContents(profile) == kProfile, "no request, no line speed written");
    return 0;
  }
  const std::vector<std::string> fields = Fields(request);
  if (type == 0) {
    fuzz::Expect(kind == TTravokeProtocol::kKindEnquiry || kind == TTravokeProtocol::kKindPartial ||
                     kind == TTravokeProtocol::kKindFull ||
                     kind == TTravokeProtocol::kKindContact ||
                     kind == TTravokeProtocol::kKindLastContact,
                 "a device's request is an enquiry, a download or a service contact");
    const std::string speed(
        platform::IniSnapshot::Read(profile).Find("PROFILE_1", "ClientBaudRate").value_or(""));
    fuzz::Expect(speed == "19200" || speed == "115200",
                 "the line speed that found the request is written");
    if (kind == TTravokeProtocol::kKindEnquiry) {
      fuzz::Expect(ptid.empty(), "an enquiry carries no PTID");
      if (ids && fields.size() > 8) fuzz::Expect(fields[8] == kTerminalId, "an enquiry's id");
      return 0;
    }
  } else {
    fuzz::Expect(kind == (type == 1 ? TTravokeProtocol::kKindUpload : TTravokeProtocol::kKindFull),
                 "an upload's kind is its type's");
  }
  // A download or service contact is patched; any other request of the
  // device goes on as it came.
  bool last = false;
  const bool patched = type != 0 || kind != TTravokeProtocol::kKindPartial ||
                       travoke::TVFIPacket().GetPacketType(request, last) != travoke::kVfiOther;
  fuzz::Expect(ptid == (patched ? travoke::TVFIPacket().GetPTid(request) : std::string()),
               "the PTID is field 9 of a patched request");
  if (ids && patched && fields.size() > 5)
    fuzz::Expect(fields[5] == kTerminalId, "the profile's terminal id goes in");
  return 0;
}
