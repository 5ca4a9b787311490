/*
 * Serves the reads shared by both channels, and serves bytes put back by Unread before touching
 * the line. ReadData hands all of them over at once without reading the line, while ReadCharacter
 * hands over only the first. Only an empty store lets either method reach the subclass's line
 * read.
 */
#include "download_client/protocol/download_channel.h"

#include <utility>

namespace travoke {

int32_t DownloadChannel::ReadData(std::string& strInData) {
  return Guarded("ReadData", [&]() -> int32_t {
    strInData.clear();
    if (!unread_.empty()) {
      strInData.swap(unread_);
      return 0;
    }
    return ReadFromLine(strInData);
  });
}

int32_t DownloadChannel::ReadCharacter(std::string& strInData) {
  return Guarded("ReadCharacter", [&]() -> int32_t {
    strInData.clear();
    if (!unread_.empty()) {
      strInData.assign(1, unread_.front());
      unread_.erase(0, 1);
      return 0;
    }
    return ReadByteFromLine(strInData);
  });
}

void DownloadChannel::Unread(const std::string& bytes) {
  unread_.insert(0, bytes);
}

std::string DownloadChannel::TakeUnread() {
  return std::exchange(unread_, std::string());
}

}  // namespace travoke
