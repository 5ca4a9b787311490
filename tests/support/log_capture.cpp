/*
 * Three capture helpers for tests. LogCapture keeps entries and a stack-dump count in memory under
 * one mutex. LogFileCapture notes each matching log file's size at construction and later returns
 * only the lines added past it. OutputCapture redirects a descriptor into a file in its own
 * temporary folder and restores the descriptor on destruction.
 */
#include "tests/support/log_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "platform/path.h"

namespace testsupport {

void LogCapture::Record(uint32_t level, uint32_t flags, std::string text) {
  std::lock_guard lock(mutex_);
  entries_.push_back({level, flags, std::move(text)});
}

void LogCapture::RecordV(uint32_t level, uint32_t flags, const char* format, va_list args) {
  char text[4096];
  // Longer output is cut at 4095 bytes, keeping the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  Record(level, flags, text);
}

void LogCapture::RecordStackDump() {
  std::lock_guard lock(mutex_);
  ++stack_dumps_;
}

std::vector<LogCapture::Entry> LogCapture::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> LogCapture::Texts() const {
  std::vector<std::string> texts;
  // Goes through Entries(), so the texts come from one copy taken under the lock.
  for (const Entry& e : Entries()) texts.push_back(e.text);
  return texts;
}

int LogCapture::StackDumps() const {
  std::lock_guard lock(mutex_);
  return stack_dumps_;
}

void LogCapture::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  stack_dumps_ = 0;
}

LogFileCapture::LogFileCapture(std::string folder, std::string suffix)
    : folder_(std::move(folder)), suffix_(std::move(suffix)), start_(Sizes()) {}

std::map<std::string, size_t> LogFileCapture::Sizes() const {
  std::map<std::string, size_t> sizes;
  for (const std::string& name : FilesIn(folder_)) {
    if (name.size() >= suffix_.size() &&
        name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) == 0) {
      sizes[name] = ReadText(platform::JoinPath(folder_, name)).size();
    }
  }
  return sizes;
}

std::vector<std::string> LogFileCapture::Lines() const {
  std::vector<std::string> lines;
  for (const auto& [name, size] : Sizes()) {
    const auto start = start_.find(name);
    // A file absent at start counts from 0, so a log begun meanwhile is read whole. A file of 120
    // bytes at start and 150 now yields its last 30 bytes.
    const size_t from = start == start_.end() ? 0 : start->second;
    // A file that did not grow, or shrank, adds nothing.
    if (size <= from) continue;
    std::istringstream in(ReadText(platform::JoinPath(folder_, name)).substr(from));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  return lines;
}

OutputCapture::OutputCapture(int fd) : fd_(fd) {
  // Flushes the C streams so output buffered before the capture goes to the old target, not to the
  // file.
  std::fflush(nullptr);
  const int file =
      ::open((folder_ / "output").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The original descriptor is kept before dup2 replaces it, so the destructor can put it back. If
  // the file cannot be opened, the descriptor is left as it was.
  saved_ = ::dup(fd_);
  if (file >= 0) {
    ::dup2(file, fd_);
    ::close(file);
  }
}

OutputCapture::~OutputCapture() {
  std::fflush(nullptr);
  if (saved_ >= 0) {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
}

std::string OutputCapture::Text() const {
  std::fflush(nullptr);
  return ReadText(folder_ / "output");
}

}  // namespace testsupport
