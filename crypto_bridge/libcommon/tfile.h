// TFile: a named file in a folder, opened as a buffered stream for reading,
// appending or writing, with line and data-line reading, escaped and binary
// output, size and time queries, renaming, copying, and archiving into
// another folder. It can also stand for one of the standard streams (the
// names "stdout", "stdin" and "stderr"). Failures are ERROR entries of the
// application log; operations give 0 or -1 unless a result is named.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "crypto_bridge/libcommon/tbytestring.h"
#include "crypto_bridge/libcommon/tstring.h"

namespace vanticrypt {

class TFile {
 public:
  enum OpenMode : int32_t { kRead = 0, kAppend = 1, kWrite = 2 };
  static constexpr int32_t kNoLimit = -1;
  static constexpr int32_t kMaxBinaryRead = 511;

  // Bound to the standard output.
  TFile();
  explicit TFile(const TString& path);
  TFile(const TString& folder, const TString& name);
  // Copies the names, marker, archive folder and size limit into a closed
  // object that has not verified its folder.
  TFile(const TFile& other);
  TFile& operator=(const TFile& other);
  virtual ~TFile();

  bool operator==(const TFile& other) const;
  bool operator!=(const TFile& other) const { return !(*this == other); }

  int Initialise(const TString& folder, const TString& name, int32_t max_size);
  int Initialise(const TString& path, int32_t max_size);
  void SetCommentMarker(const TString& marker) { comment_marker_ = marker; }
  void SetArchiveFolder(const TString& folder) { archive_folder_ = folder; }
  const TString& GetPath() const { return path_; }
  void GetPartOfPath(TString& out, int parts) const;
  bool IsCreated() const { return created_; }

  // --- opening and closing ---
  virtual int Open(int32_t mode, bool binary);
  virtual void Close();
  void Flush();

  // --- writing (open for append or write) ---
  virtual int Append(const TString& line, bool escape);
  int AppendText(const TString& text);
  int AppendByte(uint8_t byte);
  int AppendBinary(const TString& hex_text);

  // --- reading (open for reading) ---
  int GetChar();
  virtual int ReadLine(TString& line);
  int ReadDataLine(TString& line);
  // Reads up to and including `marker`; the next read starts right after it.
  int ReadUptoString(const TString& marker, TString& out);
  // At most `max_bytes`, never more than kMaxBinaryRead; the count read.
  int32_t ReadBinary(TByteString& out, int32_t max_bytes);
  int32_t CountLines();
  int64_t Tell();
  int Seek(int64_t offset);

  // --- the file on disk ---
  bool Exists() const;
  int64_t Size();
  int64_t Time();
  int Delete();
  // Refused when the target exists; across file systems by copy and delete.
  int Rename(const TString& new_path);
  int CopyFrom(const TFile& source, bool only_if_newer);
  int ArchiveToDir(const TString& folder, bool numbered);
  int ArchiveToSubdir(const TString& subfolder, bool numbered);
  int ArchiveToSiblingDir(const TString& folder, bool numbered);
  int MoveToDir(const TString& folder, bool numbered);
  int MoveToSubdir(const TString& subfolder, bool numbered);
  int MoveToSiblingDir(const TString& folder, bool numbered);
  // Archives and reopens the file once it has reached its size limit.
  int ArchiveIfNecessary();
  int ArchiveAndReopen();

 protected:
  // Extra open(2) flags for every open, such as O_NOFOLLOW.
  void SetExtraOpenFlags(int flags) { extra_open_flags_ = flags; }
  // A file that an open creates gets exactly `mode`, whatever the umask
  // (by default it gets 0666 narrowed by the umask).
  void SetCreationMode(mode_t mode) { creation_mode_ = mode; }

 private:
  void ResetAll();
  // Closed again on the same folder and name, keeping the size limit and
  // archive folder.
  void ResetKeeping();
  bool IsStandardStream() const;
  bool CanWrite() const;
  bool CanRead() const;
  int WriteEscaped(const TString& line);
  int ArchiveStep(int (*archive)(const TString&, const TString&, bool), const TString& folder,
                  bool numbered, const char* failure);
  int MoveStep(int (TFile::*archive)(const TString&, bool), const TString& folder, bool numbered,
               const char* failure);

  FILE* stream_ = nullptr;
  TString folder_;
  TString name_;
  TString path_;
  TString archive_folder_;
  int32_t max_size_ = kNoLimit;
  bool created_ = false;
  int32_t mode_ = kRead;
  TString comment_marker_;
  bool special_ = false;
  int32_t binary_ = 0;
  int extra_open_flags_ = 0;
  std::optional<mode_t> creation_mode_;
};

// The byte of the first two hexadecimal characters of `text`.
int GetByteValue(const char* text, uint8_t& byte);

}  // namespace vanticrypt
