#include "payment_client/offline/counted_file.h"

#include <cerrno>
#include <utility>

#include "common/mervasco_string.h"
#include "platform/atomic_file.h"

namespace qvclient::counted_file {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeaderStart = "H,";
constexpr std::string_view kTrailerStart = "T,";

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string FileText(const std::vector<std::string>& records) {
  const std::string count = std::to_string(records.size());
  std::string text;
  text.append(kHeaderStart).append(count).append(kLineEnd);
  for (const std::string& r : records) text.append(r).append(kLineEnd);
  text.append(kTrailerStart).append(count).append(kLineEnd);
  return text;
}

int32_t RecordCount(std::string_view line) {
  const auto comma = line.find(',');
  if (comma == std::string_view::npos) return 0;
  return common::MervascoString::SafeCLng(line.substr(comma + 1));
}

Content Read(const std::string& path) {
  Content content;
  std::string text;
  content.status = platform::ReadWholeFile(path, text);
  if (!content.status.ok()) {
    content.outcome =
        content.status.code() == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kUnreadable;
    return content;
  }
  std::vector<std::string> lines = SplitLines(text);
  if (lines.empty()) {
    content.outcome = ReadOutcome::kNoHeader;
    return content;
  }
  const int32_t n = RecordCount(lines[0]);
  if (n < 0 || static_cast<size_t>(n) >= lines.size()) {
    content.outcome = ReadOutcome::kShort;
    return content;
  }
  content.records.assign(std::make_move_iterator(lines.begin() + 1),
                         std::make_move_iterator(lines.begin() + 1 + n));
  content.outcome = ReadOutcome::kRead;
  return content;
}

RewriteResult Rewrite(const std::string& path, const std::string& backup_path,
                      platform::Millis lock_wait, const Change& change,
                      const std::function<bool()>& prepare) {
  using Failure = RewriteResult::Failure;
  RewriteResult result;
  platform::FileLock lock;
  result.lock_path = platform::LockPathFor(path);
  if (!lock.Lock(result.lock_path, lock_wait).ok()) {
    result.failure = Failure::kLock;
    return result;
  }
  if (prepare && !prepare()) {
    result.failure = Failure::kPrepare;
    return result;
  }
  Content content = Read(path);
  result.read = content.outcome;
  if (content.outcome != ReadOutcome::kRead && content.outcome != ReadOutcome::kMissing) {
    result.failure = Failure::kRead;
    result.status = content.status;
    return result;
  }
  switch (change(content.records, content.outcome == ReadOutcome::kRead)) {
    case Decision::kStop:
      result.failure = Failure::kStopped;
      return result;
    case Decision::kKeep:
      return result;
    case Decision::kPublish:
      break;
  }
  const std::string text = FileText(content.records);
  result.status = platform::WriteFileAtomically(path, text);
  if (!result.status.ok()) {
    result.failure = Failure::kPublish;
    return result;
  }
  result.published = true;
  if (!backup_path.empty()) result.backup = platform::WriteFileAtomically(backup_path, text);
  return result;
}

}  // namespace qvclient::counted_file
