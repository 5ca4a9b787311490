// TTmsAppDownload: pushes a PIN pad's application from a folder to the device
// over its link, as a download server would: the entries of the folder's
// "download.txt" in list order (files, configuration variables, group and
// drive switches), then the session-successful packet. Each packet waits
// for the device's ACK (a NAK has it sent again).
//
// A line of the list is one entry, trimmed; empty lines are skipped. A line
// that begins with "*" or "#" is a configuration variable ("name=value"); a
// line of 9 characters or more whose first 8 are "SETGROUP" or "SETDRIVE"
// (any case) is a group or drive switch; anything else names a file of the
// folder, which must exist when the list is read. A file whose upper-cased
// name holds one of kCodeFileMarks is sent as a code file.
//
// The list arrives by download, so a name may not lead out of the folder:
// one that is absolute, has a ".." component, holds a "\" or passes a
// symbolic link fails the list before any packet is sent. Listed files are
// opened without following links and without waiting, regular files only.
//
// Methods return 0 for success and 1 for failure with lErrorCode and
// strErrorMessage set; nothing is thrown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/qvclient_log.h"
#include "download_client/profile/travoke_client_config.h"
#include "download_client/protocol/iso_protocol.h"
#include "platform/scoped_fd.h"

namespace travoke {

class TTmsAppDownload {
 public:
  static constexpr const char* kClassName = "TTmsAppDownload";
  static constexpr const char* kListFileName = "download.txt";
  static constexpr const char* kListFailedText = "Failed reading tms client list file";
  static constexpr const char* kCodeFileMarks[] = {".LIB", ".OUT", ".P7S", ".OS",
                                                   ".SCM", ".VSO", ".CRT", ".ZIP"};

  struct Entry {
    enum class Kind { kFile, kConfigVariable, kSwitch };
    Kind kind = Kind::kFile;
    std::string name;  // the line as read, trimmed
    int32_t size = 0;
    bool code_file = false;
  };

  // Pushes the application of oConfig.strTmsAppFolder (a separator is
  // appended to it when it has none) in data blocks of at most lBlockSize
  // bytes; 0 or less sends each file as its open and close packets only.
  // Leaves the link's acknowledgements on.
  int32_t Download(TIsoProtocol& oIso, TTravokeClientConfig& oConfig, int32_t lBlockSize,
                   common::TQVClientLog& olog);
  // Fills the entries from strFolder + "download.txt"; strFolder ends in a
  // separator.
  int32_t ReadListFile(const std::string& strFolder);
  // The list's entries as text: each line trimmed of blanks, empty ones
  // left out.
  static std::vector<std::string> ListLines(const std::string& text);
  // Classifies one trimmed, non-empty line (a file's size is left 0).
  static Entry Classify(const std::string& line);
  const std::vector<Entry>& Entries() const { return entries_; }

  // Reads up to `count` bytes of an open file at `offset`; what it returns
  // is what was read (shorter at the file's end or on a failure). Tests
  // replace it to make a file shrink.
  std::function<std::string(int fd, int64_t offset, int32_t count)> read_block;

  std::string strErrorMessage;
  int32_t lErrorCode = 0;
  std::string strDownloadFileName;
  int32_t lDownloadFileSize = 0;
  int32_t lFileBytesDownloaded = 0;

 private:
  int32_t SendEntry(TIsoProtocol& oIso, const std::string& folder, const Entry& entry,
                    int32_t lBlockSize, common::TQVClientLog& olog);
  int32_t SendFileData(TIsoProtocol& oIso, const std::string& folder, const Entry& entry,
                       int32_t lBlockSize, common::TQVClientLog& olog);
  // Opens the listed file `name` of `folder` for reading, refusing a name
  // that could lead out of the folder (RefusedName, or a symbolic link at
  // any step) and anything but a regular file, without waiting on it.
  int32_t OpenListedFile(const std::string& folder, const std::string& name,
                         platform::ScopedFd& file);
  int32_t Send(TIsoProtocol& oIso, const std::string& packet);
  void SetError(int32_t code, std::string text);

  std::vector<Entry> entries_;
};

}  // namespace travoke
