/*
 * Plays scripted bytes back through the download channel's read hooks and records every write with
 * the time it was made. Arrive and Break place chunks in a deque kept in time order. Each read
 * calls Collect, which moves every due chunk into one arrived buffer and sleeps only when nothing
 * is waiting. Times are measured on the process clock from construction.
 */
#include "download_client/protocol/memory_channel.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/tsocket.h"
#include "platform/format.h"

namespace travoke {

MemoryChannel::MemoryChannel() : made_(platform::GetClock().Now()) {}

platform::Millis MemoryChannel::Elapsed() const {
  return std::chrono::duration_cast<platform::Millis>(platform::GetClock().Now() - made_);
}

MemoryChannel& MemoryChannel::Arrive(std::string bytes, platform::Millis at) {
  Chunk chunk{std::move(bytes), at, false};
  // upper_bound places the chunk after any others due at the same time, so chunks with equal times
  // come out in the order they were scripted.
  const auto later = std::upper_bound(chunks_.begin(), chunks_.end(), at,
                                      [](platform::Millis t, const Chunk& c) { return t < c.at; });
  chunks_.insert(later, std::move(chunk));
  return *this;
}

MemoryChannel& MemoryChannel::Break(platform::Millis at) {
  const auto later = std::upper_bound(chunks_.begin(), chunks_.end(), at,
                                      [](platform::Millis t, const Chunk& c) { return t < c.at; });
  // A break is an empty chunk, so it adds no bytes and only sets broken_ when it falls due.
  chunks_.insert(later, Chunk{{}, at, true});
  return *this;
}

void MemoryChannel::FailWrites(int32_t code, std::string text) {
  write_code_ = code;
  write_text_ = std::move(text);
}

int32_t MemoryChannel::Connect(std::shared_ptr<common::TConnectionInfo>,
                               std::shared_ptr<common::TQVClientLog> olog) {
  log_ = std::move(olog);
  return 0;
}

int32_t MemoryChannel::WriteData(const std::string& strData) {
  if (!write_text_.empty()) {
    SetError(write_code_, write_text_);
    return 1;
  }
  // A failed write records nothing.
  writes_.push_back({strData, Elapsed()});
  return 0;
}

std::string MemoryChannel::Written() const {
  std::string all;
  for (const Write& w : writes_) all += w.bytes;
  return all;
}

bool MemoryChannel::Collect() {
  auto take_due = [&] {
    const platform::Millis now = Elapsed();
    while (!chunks_.empty() && chunks_.front().at <= now) {
      if (chunks_.front().broken) broken_ = true;
      arrived_ += chunks_.front().bytes;
      chunks_.pop_front();
    }
  };
  take_due();
  // Sleeps at most the short slice, and less when the next chunk is due sooner; a chunk already
  // late gives a negative wait, which is clamped to zero.
  if (arrived_.empty() && !broken_) {
    platform::Millis wait = kShortWait;
    if (!chunks_.empty()) wait = std::min(wait, chunks_.front().at - Elapsed());
    platform::GetClock().SleepFor(std::max(wait, platform::Millis(0)));
    take_due();
  }
  // Bytes that arrived before the break are still returned; the failure comes only once they have
  // all been read.
  if (arrived_.empty() && broken_) {
    SetError(kSocketReadCode, platform::FormatText(common::TSocket::kReadFailedFormat, ECONNRESET));
    return false;
  }
  return true;
}

int32_t MemoryChannel::ReadFromLine(std::string& bytes) {
  if (!Collect()) return 1;
  bytes = std::exchange(arrived_, std::string());
  return 0;
}

int32_t MemoryChannel::ReadByteFromLine(std::string& byte) {
  if (!Collect()) return 1;
  // When nothing has arrived yet, this still succeeds but leaves byte untouched, so the caller
  // sees no byte.
  if (arrived_.empty()) return 0;
  byte.assign(1, arrived_.front());
  arrived_.erase(0, 1);
  return 0;
}

}  // namespace travoke
