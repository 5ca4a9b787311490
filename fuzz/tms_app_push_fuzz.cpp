// The PIN pad application push (TTmsAppDownload::Download) of an arbitrary
// "download.txt", against a device that acknowledges every packet. The
// application folder holds plain files, links out of it and into it, a
// linked folder and a FIFO; beside it lies a file whose bytes must never
// reach the device. The first input byte chooses the block size (times 8),
// the rest is the list. Checks: the file data sent (the write-data packets,
// the only ones that carry a file's bytes) are the bytes of the listed plain
// files of the folder, in order, so nothing from outside the folder is sent
// (other packets carry the list's own text, which may hold anything); a
// list that names a file by an absolute path, a ".." component, a "\" or a
// NUL byte fails before any packet; a push that succeeds named only plain
// files of the folder. Time runs on a fake clock, and nothing may wait on
// the FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/qvclient_log.h"
#include "download_client/profile/travoke_client_config.h"
#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/iso_protocol.h"
#include "download_client/protocol/memory_channel.h"
#include "download_client/protocol/tms_app_download.h"
#include "fuzz/fuzz_support.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/scoped_fd.h"

namespace {

constexpr char kOutsideBytes[] = "OUTSIDE-THE-APPLICATION-FOLDER";

// The application folder, made once for the process.
const std::string& AppFolder() {
  static const std::string app = [] {
    const std::string root = fuzz::ScratchFolder() + "/push";
    const std::string folder = root + "/app";
    bool made = ::mkdir(root.c_str(), 0700) == 0 && ::mkdir(folder.c_str(), 0700) == 0 &&
                ::mkdir((folder + "/sub").c_str(), 0700) == 0 &&
                ::mkdir((root + "/elsewhere").c_str(), 0700) == 0;
    made = made && platform::WriteFileAtomically(root + "/outside.dat", kOutsideBytes).ok() &&
           platform::WriteFileAtomically(root + "/elsewhere/c.dat", kOutsideBytes).ok() &&
           platform::WriteFileAtomically(folder + "/a.dat", "inside a").ok() &&
           platform::WriteFileAtomically(folder + "/sub/b.dat", "inside b").ok() &&
           platform::WriteFileAtomically(folder + "/APP.OUT", std::string(300, 'p')).ok() &&
           platform::WriteFileAtomically(folder + "/empty.dat", "").ok();
    made = made && ::symlink("../outside.dat", (folder + "/out.lnk").c_str()) == 0 &&
           ::symlink("../elsewhere", (folder + "/up").c_str()) == 0 &&
           ::symlink("a.dat", (folder + "/in.lnk").c_str()) == 0 &&
           ::mkfifo((folder + "/fifo").c_str(), 0600) == 0;
    fuzz::Expect(made, "the application folder is laid out");
    return folder;
  }();
  return app;
}

// A file name that leads out of the folder by its text alone. A NUL byte
// counts: a path of the system ends there, so the name would open
// something other than the file it names.
bool LeadsOut(const std::string& name) {
  if (name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return true;
  return ("/" + name + "/").find("/../") != std::string::npos;
}

// A write-data frame as the link sends it: STX, "W", the data's length (2
// bytes) and offset (4 bytes), the data, and a 2-byte CRC.
constexpr size_t kWriteDataHeader = 8;
constexpr size_t kWriteDataTrailer = 2;

// The data of every write-data frame written, in order.
std::string SentFileData(const travoke::MemoryChannel& channel) {
  std::string data;
  for (const auto& write : channel.writes()) {
    const std::string& frame = write.bytes;
    if (frame.size() < kWriteDataHeader + kWriteDataTrailer || frame[0] != travoke::kStx ||
        frame[1] != 'W')
      continue;
    data += frame.substr(kWriteDataHeader, frame.size() - kWriteDataHeader - kWriteDataTrailer);
  }
  return data;
}

// The bytes of the listed files, in order, each read as a plain file of the
// folder (no link followed); the first that is not one ends them, so no
// byte sent for it or after it can match.
std::string ListedFilesData(const std::string& folder,
                            const std::vector<travoke::TTmsAppDownload::Entry>& entries) {
  const platform::ScopedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  fuzz::Expect(dir.get() >= 0, "the application folder opens");
  std::string data;
  for (const auto& entry : entries) {
    if (entry.kind != travoke::TTmsAppDownload::Entry::Kind::kFile) continue;
    const platform::Result<int> opened = platform::OpenRegularFileAt(dir.get(), entry.name, true);
    if (!opened.ok()) break;
    const platform::ScopedFd file(*opened);
    std::string text;
    if (!platform::ReadWholeFile(file.get(), entry.name, text).ok()) break;
    data += text;
  }
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const int32_t block_size = data[0] * 8;
  const std::string list(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string& folder = AppFolder();
  fuzz::Expect(platform::WriteFileAtomically(folder + "/download.txt", list).ok(),
               "the list is written");

  bool leads_out = false;
  for (const std::string& line : travoke::TTmsAppDownload::ListLines(list))
    if (travoke::TTmsAppDownload::Classify(line).kind ==
        travoke::TTmsAppDownload::Entry::Kind::kFile)
      leads_out = leads_out || LeadsOut(line);

  platform::ScopedFakeClock clock;
  auto channel = std::make_shared<travoke::MemoryChannel>();
  channel->Arrive(std::string(8192, travoke::kAck));
  travoke::TIsoProtocol link;
  link.InitialiseObject(channel, nullptr, 2, 0, 2, 2, travoke::kStx, 2, 3, false, false);
  common::TQVClientLog log;
  log.InitialiseLogging(fuzz::ScratchFolder(), "push.log", false, false, false);
  travoke::TTravokeClientConfig config;
  config.strTmsAppFolder = folder;
  travoke::TTmsAppDownload push;
  const int32_t result = push.Download(link, config, block_size, log);

  const std::string sent = channel->Written();
  const std::string file_data = SentFileData(*channel);
  const std::string listed_data = ListedFilesData(folder, push.Entries());
  fuzz::Expect(listed_data.starts_with(file_data),
               "nothing from outside is sent: the file data are the listed files' own bytes");
  if (result == 0 && block_size > 0)
    fuzz::Expect(file_data == listed_data, "a push that succeeds sends every listed file whole");
  if (leads_out) {
    fuzz::Expect(result == 1 && push.lErrorCode == travoke::kAbortedCode,
                 "a name leading out fails the push");
    fuzz::Expect(sent.empty(), "a name leading out is refused before any packet");
  }
  if (result != 0) {
    fuzz::Expect(push.lErrorCode != 0 && !push.strErrorMessage.empty(), "a failure says why");
    return 0;
  }
  for (const auto& entry : push.Entries()) {
    if (entry.kind != travoke::TTmsAppDownload::Entry::Kind::kFile) continue;
    struct stat st {};
    fuzz::Expect(::lstat((folder + "/" + entry.name).c_str(), &st) == 0 && S_ISREG(st.st_mode),
                 "a pushed file is a plain file of the folder");
  }
  return 0;
}
