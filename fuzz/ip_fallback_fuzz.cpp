// The switch address fallback read from the client's configuration file
// (section "IP FALLBACK", written by a person, the configurator or an
// earlier run): the order of the addresses to try, the address that
// answered, and a confirmed transaction counted.
//
// Input: a byte of choices (bits 0-1 the named server, 0 for none; bit 2
// the force flag; bits 3-4 the address that answers: the first, second or
// third, or the text given), then, cut at the first NUL, the file and that
// text.
//
// The order is always the servers turned round, each with its own port,
// and the first server comes first unless the file's fallback is enabled;
// with the fallback off nothing is written unless a server is forced; what
// the file holds besides the section stays.
#include <cstdint>
#include <string>
#include <vector>

#include "common/connection_info.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/link/ip_controller.h"
#include "platform/ini_profile.h"
#include "platform/path.h"

namespace {

using qvclient::TQvClientIPController;

constexpr const char* kFile = "QvClientConfig.ini";
constexpr const char* kAddresses[3] = {"A", "B", "C"};
constexpr int32_t kPorts[3] = {1001, 1002, 1003};

std::string Sentinel(const std::string& path) {
  return std::string(platform::IniSnapshot::Read(path).Find("FUZZ OTHER", "Keep").value_or("-"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choices = data[0];
  const int32_t index = choices & 0x03;
  const bool force = (choices & 0x04) != 0;
  const int32_t answering = (choices >> 3) & 0x03;
  const std::vector<std::string> parts = fuzz::SplitInput(data + 1, size - 1, 2);
  const std::string path =
      fuzz::WriteScratchFile(kFile, parts[0] + "\r\n[FUZZ OTHER]\r\nKeep=kept\r\n");
  const std::string before = fuzz::FileContents(path);
  const std::string sentinel = Sentinel(path);
  const bool enabled = platform::EqualsNoCase(platform::IniSnapshot::Read(path)
                                                  .Find(TQvClientIPController::kSection, "Enabled")
                                                  .value_or(""),
                                              "TRUE");

  TQvClientIPController controller;
  fuzz::Expect(controller.InitialiseController(kAddresses[0], kAddresses[1], kAddresses[2],
                                               kPorts[0], kPorts[1], kPorts[2],
                                               fuzz::ScratchFolder(), kFile, index, force) == 0,
               "the controller always starts");
  common::TConnectionInfo info;
  controller.GetConnectionDetails(info);
  const std::string got[3] = {info.strIPAddress1, info.strIPAddress2, info.strIPAddress3};
  const int32_t ports[3] = {info.lIPPortNo1, info.lIPPortNo2, info.lIPPortNo3};
  if (index == 0 || force) {
    int first = 0;
    while (first < 3 && got[0] != kAddresses[first]) ++first;
    fuzz::Expect(first < 3, "the first address is a server's");
    for (int i = 0; i < 3; ++i)
      fuzz::Expect(got[i] == kAddresses[(first + i) % 3] && ports[i] == kPorts[(first + i) % 3],
                   "the order is the servers turned round, each with its port");
    fuzz::Expect(first == 0 || enabled, "without the fallback the first server comes first");
  } else {
    fuzz::Expect(got[0] == kAddresses[index - 1] && ports[0] == kPorts[index - 1] &&
                     got[1].empty() && got[2].empty(),
                 "a named server is the only address");
  }

  const std::string address = answering < 3 ? kAddresses[answering] : parts[1];
  controller.SetConnectionDetails(address);
  controller.IncrementFallbackCounter();
  controller.IncrementFallbackCounter();
  controller.ResetFallbackSettings();

  if (!enabled && !force)
    fuzz::Expect(fuzz::FileContents(path) == before, "with the fallback off nothing is written");
  fuzz::Expect(Sentinel(path) == sentinel, "what the file holds besides the section stays");
  return 0;
}
