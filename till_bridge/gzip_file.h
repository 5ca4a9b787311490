// Decompression of a downloaded gzip file, through zlib's gzip file
// functions and two thin wrappers: CZipper holds the open gzip file, CGZip
// reads its decompressed content.
#pragma once

#include <zlib.h>

#include <string>

namespace halcyra {

class CZipper {
 public:
  CZipper() = default;
  virtual ~CZipper();
  CZipper(const CZipper&) = delete;
  CZipper& operator=(const CZipper&) = delete;

  bool Open(const std::string& path);
  // False when the stream was damaged (a bad check value, cut short).
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }

 protected:
  gzFile file_ = nullptr;
};

class CGZip : public CZipper {
 public:
  // Up to `size` decompressed bytes: the count read, 0 at the end, -1 on a
  // failed read or when the file is not in gzip form at all.
  int Read(char* buffer, unsigned size);
};

// Decompresses `source` into `target` (created or replaced whole, never
// left half-written), reading in chunks as large as the compressed file.
// True when the content was written. A failed read writes nothing; so does
// an empty content, which sets `*empty` when given.
bool GunzipFile(const std::string& source, const std::string& target, bool* empty = nullptr);

}  // namespace halcyra
