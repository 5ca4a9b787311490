// A whole download session against the simulated download service on the
// loopback address, which streams framed packets made from the input while
// links are planted in the client's working folder between them. However
// the packets and links fall: nothing outside the working folder is
// written or deleted, no link is followed out of it, and the set-password
// packets' texts never reach the log.
//
// The input is a run of records: an operation byte, a length byte and that
// many bytes of text. A final "S" always ends the script.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "download_client/protocol/session_testing.h"
#include "download_client/protocol/travoke_protocol.h"
#include "fuzz/fuzz_support.h"
#include "simulators/download_codec.h"
#include "simulators/download_sim.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using sim::DownloadAction;

constexpr const char* kSecret = "s3cr3t-pw";

enum Op : uint8_t {
  kRawPacket,
  kOpenFile,
  kWholeFile,
  kSetGroup,
  kSetDrive,
  kVariable,
  kPassword,
  kMessage,
  kClose,
  kSymlinkOut,
  kHardLinkOut,
  kFolderToLink,
  kEnd,
  kOpCount
};

// A relative path below the working folder made of the text's names; empty
// when it holds none.
std::string BelowWork(const std::string& text) {
  std::string path;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t slash = std::min(text.find('/', at), text.size());
    const std::string name = text.substr(at, slash - at);
    if (!name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos)
      path += (path.empty() ? "" : "/") + name;
    at = slash + 1;
  }
  return path;
}

// ETX ends a frame; a packet holding one could never arrive whole.
std::string WithoutEtx(std::string text) {
  std::erase(text, '\x03');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root = fuzz::ScratchFolder() + "/session";
  testsupport::RemoveTree(root);
  const std::string work = root + "/work";
  const std::string outside = root + "/outside";
  fs::create_directories(outside + "/deep");
  testsupport::WriteText(outside + "/keep.txt", "keep");
  testsupport::WriteText(outside + "/victim.txt", "victim");

  std::vector<DownloadAction> script;
  std::string others;  // every text sent but the passwords'
  int passwords = 0;
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t op = data[at] % kOpCount;
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    const std::string text(reinterpret_cast<const char*>(data + at + 2), length);
    at += 2 + length;
    std::string packet;
    switch (op) {
      case kRawPacket:
        packet = WithoutEtx(text);
        // A block's frame is told by its header: it is made whole here.
        if (!packet.empty() && packet[0] == 'W')
          packet = sim::WriteBlockPacket(0, packet.substr(1));
        break;
      case kOpenFile:
        packet = sim::OpenFilePacket(WithoutEtx(text), length % 7);
        break;
      case kWholeFile:
        script.push_back(DownloadAction::File(WithoutEtx(text), text));
        others += text;
        continue;
      case kSetGroup:
      case kSetDrive:
        packet = sim::OpenFilePacket(
            (op == kSetGroup ? "SETGROUP." : "SETDRIVE.") + WithoutEtx(text), 0);
        break;
      case kVariable:
        packet = "L" + WithoutEtx(text);
        break;
      case kPassword:
        script.push_back(DownloadAction::Packet(std::string(length % 2 ? "p" : "P") + kSecret +
                                                std::to_string(passwords++) + WithoutEtx(text)));
        continue;
      case kMessage:
        packet = "M" + WithoutEtx(text);
        break;
      case kClose:
        packet = "C";
        break;
      case kSymlinkOut:
      case kHardLinkOut:
      case kFolderToLink: {
        // No name at all: the working folder itself.
        const std::string below = BelowWork(text);
        if (below.empty() && op != kFolderToLink) continue;
        const std::string path = below.empty() ? work : work + "/" + below;
        script.push_back(DownloadAction::Call([=] {
          // Planted only through real folders: a link planted earlier is
          // the client's to refuse, not a way out for the planting.
          for (fs::path folder = fs::path(path).parent_path();
               folder.string().size() >= root.size(); folder = folder.parent_path()) {
            if (!fs::is_directory(fs::symlink_status(folder))) return;
          }
          std::error_code ec;
          if (op == kSymlinkOut) {
            fs::create_symlink(length % 2 ? outside : outside + "/keep.txt", path, ec);
          } else if (op == kHardLinkOut) {
            fs::create_hard_link(outside + "/victim.txt", path, ec);
          } else {
            fs::rename(path, path + ".moved", ec);
            fs::create_symlink(outside, path, ec);
          }
        }));
        continue;
      }
      default:
        packet = length % 2 ? "S" : "U";
    }
    others += packet;
    script.push_back(DownloadAction::Packet(packet));
  }
  script.push_back(DownloadAction::Packet("S"));

  const auto before = testsupport::FileTree(outside);
  travoke::TTravokeClientConfig config = travoke::LoopbackProfile(work, 512, 0);
  config.strLogFilePath = root + "/log";
  config.strLogFileName = "TravokeClient.log";
  config.bLoggingEnabled = true;
  config.bLogControlPackets = true;
  config.bLogProcessingPackets = true;
  config.lReadPacketTimeout = 1;
  config.lCharTimeout = 1;
  config.lReadPacketAttempts = 1;
  sim::DownloadServiceOptions options;
  options.script = std::move(script);
  options.ack_wait = std::chrono::milliseconds(2000);
  sim::DownloadService service;
  fuzz::Expect(service.Start(options), "the service starts");
  config.lServerPort1 = service.Port();
  travoke::TTravokeProtocol protocol;
  const int32_t result = protocol.DoTravokeProtocol(config, root, 1);
  service.Stop();

  fuzz::Expect(result == 0 || result == 1, "a session ends with 0 or 1");
  fuzz::Expect(result == 0 || protocol.lErrorCode() != 0, "a failed session says why");
  fuzz::Expect(testsupport::FileTree(outside) == before,
               "nothing outside the working folder changes");
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    fuzz::Expect(name == "work" || name == "work.lock" || name == "work.moved" || name == "log" ||
                     name == "outside",
                 "nothing is made beside the working folder");
  }
  const std::string log = testsupport::ReadText(root + "/log/TravokeClient.log");
  if (others.find(kSecret) == std::string::npos)
    fuzz::Expect(log.find(kSecret) == std::string::npos, "no password reaches the log");
  return 0;
}
