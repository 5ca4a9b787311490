// The report watch's handling of a name the folder watch reports, for any
// name and any entry under it (a file with any bytes, a link to such a
// file, a FIFO, a folder): a report name not forwarded last is sent whole,
// after the report header, in messages of at most 100000 bytes when it is a
// regular file of ours, and refused with one diagnostic line otherwise;
// any other name sends and says nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/message_bus.h"
#include "platform/message_loop.h"
#include "till_bridge/print_sender.h"
#include "till_bridge/report_watch.h"

namespace {

constexpr char kTill[] = "fuzztill";

// The bridge's side and a till that records what it takes.
struct Bridge {
  Bridge() {
    const std::string runtime = fuzz::ScratchFolder() + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::mkdir(folder.c_str(), 0700);
    auto opened = platform::MessageEndpoint::Open(kTill, [this](const platform::CopyData& m) {
      const std::lock_guard<std::mutex> lock(mutex);
      messages.push_back(m.bytes);
      return int64_t{0};
    });
    fuzz::Expect(opened.ok(), "the till's endpoint opens");
    till = std::move(*opened);
    sender.SetTillEndpoint(kTill);
    watch.RestartReportWatch(false);
    fuzz::Expect(watch.Armed(), "the report folder is watched");
  }
  std::vector<std::string> Take() {
    const std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(messages, {});
  }

  const std::string folder = fuzz::ScratchFolder() + "/reports";
  std::mutex mutex;
  std::vector<std::string> messages;
  std::vector<std::string> diagnostics;
  std::unique_ptr<platform::MessageEndpoint> till;
  platform::MessageLoop loop;
  halcyra::PrintSender sender{"fuzzbridge",
                              [this](const std::string& line) { diagnostics.push_back(line); }};
  halcyra::ReportWatch watch{loop, sender, folder,
                             [this](const std::string& line) { diagnostics.push_back(line); }};
  std::string last_forwarded;
};

bool IsEntryName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: the till's thread may outlive the run's last input.
  static Bridge* const bridge = new Bridge();
  const std::vector<std::string> parts = fuzz::SplitInput(data, size, 3);
  const int kind = parts[0].empty() ? 0 : static_cast<unsigned char>(parts[0][0]) % 4;
  const std::string& name = parts[1];
  const std::string& content = parts[2];
  if (!IsEntryName(name)) return 0;

  const std::string path = bridge->folder + "/" + name;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  const std::string aside = fuzz::WriteScratchFile("content", content);
  bool made = false;
  switch (kind) {
    case 0:
      made = std::rename(aside.c_str(), path.c_str()) == 0;
      break;
    case 1:
      made = ::symlink(aside.c_str(), path.c_str()) == 0;
      break;
    case 2:
      made = ::mkfifo(path.c_str(), 0600) == 0;
      break;
    default:
      made = ::mkdir(path.c_str(), 0700) == 0;
      break;
  }
  fuzz::Expect(made, "the entry is made");
  bridge->diagnostics.clear();
  bridge->Take();

  bridge->watch.Consider(name);

  const std::vector<std::string> messages = bridge->Take();
  const bool considered = name.size() > 4 && name.starts_with(halcyra::kReportPrefix) &&
                          path.size() <= halcyra::kMaxReportPath && path != bridge->last_forwarded;
  if (!considered) {
    fuzz::Expect(messages.empty() && bridge->diagnostics.empty(), "other names do nothing");
  } else if (kind == 0) {
    std::vector<std::string> expected;
    const std::string header = halcyra::PrintHeader(halcyra::kReportPrint);
    size_t at = 0;
    do {
      expected.push_back(header + content.substr(at, halcyra::kMaxReportChunk) + '\0');
      at += halcyra::kMaxReportChunk;
    } while (at < content.size());
    fuzz::Expect(messages == expected, "a report goes whole, after its header");
    fuzz::Expect(bridge->diagnostics.empty(), "a report sent says nothing");
  } else {
    fuzz::Expect(messages.empty(), "a link, FIFO or folder sends nothing");
    fuzz::Expect(bridge->diagnostics.size() == 1 &&
                     bridge->diagnostics[0].starts_with("report not forwarded: " + path + " "),
                 "a link, FIFO or folder is refused with one line");
  }
  if (considered) bridge->last_forwarded = path;
  std::filesystem::remove_all(path, ec);
  return 0;
}
