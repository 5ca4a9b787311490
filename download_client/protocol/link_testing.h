// What the download link's tests share: the download client's log in a
// temporary folder, read back line by line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/qvclient_log.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace travoke {

class LinkLog {
 public:
  explicit LinkLog(bool control = true, bool processing = true)
      : log_(std::make_shared<common::TQVClientLog>()) {
    log_->InitialiseLogging(folder_.path(), "TravokeClient.log", true, control, processing);
  }
  const std::shared_ptr<common::TQVClientLog>& log() const { return log_; }
  // Each line's text after its "[PID-TID=...] " tag.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const std::string& line : capture_.Lines()) {
      const size_t tag = line.find("] ");
      if (tag != std::string::npos) lines.push_back(line.substr(tag + 2));
    }
    return lines;
  }
  // The lines that begin with `prefix`.
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : Lines())
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  }

 private:
  testsupport::TempFolder folder_{"linklog"};
  testsupport::LogFileCapture capture_{folder_.path(), "TravokeClient.log"};
  std::shared_ptr<common::TQVClientLog> log_;
};

}  // namespace travoke
