// A channel over bytes scripted in memory, for tests and fuzz targets: each
// chunk arrives at its time on the process clock (a fake clock in tests),
// counted from when the channel was made, and everything written is
// recorded with the time it was written. A read with nothing arrived waits
// the channel's short slice (or until the next chunk is due, if sooner).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "download_client/protocol/download_channel.h"
#include "platform/clock.h"

namespace travoke {

class MemoryChannel final : public DownloadChannel {
 public:
  static constexpr const char* kClassName = "MemoryChannel";
  static constexpr platform::Millis kShortWait{10};

  struct Write {
    std::string bytes;
    platform::Millis at;
  };

  MemoryChannel();

  // `bytes` arrive `at` after the channel was made.
  MemoryChannel& Arrive(std::string bytes, platform::Millis at = platform::Millis(0));
  // From `at` on, once what arrived before is read, reads fail as on a
  // connection the peer has closed.
  MemoryChannel& Break(platform::Millis at);
  // Every write from now on fails with this code and text.
  void FailWrites(int32_t code, std::string text);

  int32_t Connect(std::shared_ptr<common::TConnectionInfo> oConnInfo,
                  std::shared_ptr<common::TQVClientLog> olog) override;
  int32_t Disconnect() override { return 0; }
  int32_t WriteData(const std::string& strData) override;

  const std::vector<Write>& writes() const { return writes_; }
  // Everything written, in order.
  std::string Written() const;
  // Chunks not yet due, and bytes due and not yet read.
  size_t pending() const { return chunks_.size() + arrived_.size(); }
  // The time since the channel was made.
  platform::Millis Elapsed() const;

 protected:
  const char* ClassName() const override { return kClassName; }
  int32_t ReadFromLine(std::string& bytes) override;
  int32_t ReadByteFromLine(std::string& byte) override;

 private:
  struct Chunk {
    std::string bytes;
    platform::Millis at;
    bool broken;
  };
  // Moves the chunks now due into arrived_; waits a slice when none is.
  // False when the connection is broken and nothing is left to read.
  bool Collect();

  platform::MonoClock::time_point made_;
  std::deque<Chunk> chunks_;  // in order of time
  std::string arrived_;
  bool broken_ = false;
  std::vector<Write> writes_;
  int32_t write_code_ = 0;
  std::string write_text_;
};

}  // namespace travoke
