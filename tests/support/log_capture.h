// Capturing what code under test logs.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace testsupport {

// Entries recorded in memory, in order, from any thread. A log channel's
// test hook (the crypto bridge's LogRecorder, for one) forwards its entries
// here; the test reads them back.
class LogCapture {
 public:
  struct Entry {
    uint32_t level;
    uint32_t flags;
    std::string text;
  };

  void Record(uint32_t level, uint32_t flags, std::string text);
  // Records the printf-style entry (texts longer than 4095 bytes are cut).
  void RecordV(uint32_t level, uint32_t flags, const char* format, va_list args);
  void RecordStackDump();

  std::vector<Entry> Entries() const;
  std::vector<std::string> Texts() const;
  int StackDumps() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  int stack_dumps_ = 0;
};

// The lines that log files in `folder` gain while the capture lives: every
// file whose name ends in `suffix` (a log that starts a new file meanwhile
// included), in name order, without their CR LF or LF ends.
class LogFileCapture {
 public:
  explicit LogFileCapture(std::string folder, std::string suffix = ".log");
  std::vector<std::string> Lines() const;

 private:
  std::map<std::string, size_t> Sizes() const;

  std::string folder_;
  std::string suffix_;
  std::map<std::string, size_t> start_;
};

// What the process writes to a descriptor (standard error unless told)
// while the capture lives, kept in a file of its own temporary folder.
class OutputCapture {
 public:
  explicit OutputCapture(int fd = 2);
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Everything written so far (the C streams are flushed first).
  std::string Text() const;

 private:
  int fd_;
  int saved_ = -1;
  TempFolder folder_{"output"};
};

}  // namespace testsupport
