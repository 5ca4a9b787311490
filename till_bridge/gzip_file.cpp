#include "till_bridge/gzip_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/atomic_file.h"

namespace halcyra {

namespace {

// zlib reads at most an int's worth at a time; the chunks stay far below.
constexpr off_t kMinChunk = 4096;
constexpr off_t kMaxChunk = 16 * 1024 * 1024;

}  // namespace

CZipper::~CZipper() {
  Close();
}

bool CZipper::Open(const std::string& path) {
  Close();
  file_ = ::gzopen(path.c_str(), "rbe");
  return file_ != nullptr;
}

bool CZipper::Close() {
  if (!file_) return true;
  const int result = ::gzclose(file_);
  file_ = nullptr;
  return result == Z_OK;
}

int CGZip::Read(char* buffer, unsigned size) {
  if (!file_) return -1;
  const int got = ::gzread(file_, buffer, size);
  // A file without the gzip header would be passed through as it is.
  if (got > 0 && ::gzdirect(file_)) return -1;
  return got;
}

bool GunzipFile(const std::string& source, const std::string& target, bool* empty) {
  if (empty) *empty = false;
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) return false;
  const size_t chunk = static_cast<size_t>(std::clamp(info.st_size, kMinChunk, kMaxChunk));
  CGZip zip;
  if (!zip.Open(source)) return false;
  platform::AtomicFileWriter writer;
  if (!writer.Open(target).ok()) return false;
  std::vector<char> buffer(chunk);
  size_t total = 0;
  for (;;) {
    const int got = zip.Read(buffer.data(), static_cast<unsigned>(buffer.size()));
    if (got < 0) return false;  // the writer goes unpublished
    if (got == 0) break;
    total += static_cast<size_t>(got);
    if (!writer.Append({buffer.data(), static_cast<size_t>(got)}).ok()) return false;
  }
  if (!zip.Close()) return false;
  if (total == 0) {
    if (empty) *empty = true;
    return false;
  }
  return writer.Publish().ok();
}

}  // namespace halcyra
