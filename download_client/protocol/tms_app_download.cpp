/*
 * Sends the files and settings named in a list file, in list order, to a device over TIsoProtocol.
 * ReadListFile trims the list's lines and classifies each one as a configuration variable, a
 * switch, or a file, flagging files whose name contains a code-file mark. Every listed file is
 * opened and sized before anything is sent, and a name that could reach outside the folder is
 * refused. Download then sends each entry. A variable takes one packet; anything else takes an
 * open-file packet, data blocks of lBlockSize with their offsets, and a close. A
 * session-successful packet ends the run. Progress fields track the current file, and the first
 * failure stops the run with its code and text set.
 */
#include "download_client/protocol/tms_app_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/travoke_packet.h"
#include "platform/atomic_file.h"
#include "platform/event_pump.h"
#include "platform/format.h"
#include "platform/path.h"

namespace travoke {
namespace {

// A switch line needs at least one character after its eight-letter word, so "SETGROUP1" is a
// switch and "SETGROUP" alone is classified as a file.
constexpr size_t kSwitchMinLength = 9;
constexpr size_t kSwitchWordLength = 8;

std::string TrimBlanks(const std::string& line) {
  // Blank here includes CR, so lines from a list with CRLF endings lose their trailing CR.
  const auto first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Upper(std::string text) {
  // Changes only ASCII letters, with no locale, so other bytes pass through unchanged.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string ReadAt(int fd, int64_t offset, int32_t count) {
  std::string data(static_cast<size_t>(count), '\0');
  size_t done = 0;
  while (done < data.size()) {
    // pread leaves the descriptor's offset alone, so blocks can be read at any offset in any
    // order.
    const ssize_t n = ::pread(fd, data.data() + done, data.size() - done,
                              static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error stops the loop; the shorter string returned lets the caller detect
    // the shortfall by its size.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  return data;
}

bool EndsInSeparator(const std::string& folder) {
  // Either separator counts, so a folder ending in "\" gets no "/" added.
  return !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
}

// A listed file name that could name something outside the folder by its
// text alone: absolute, with a ".." component, or holding a "\" (a
// separator to the device and to a list written on Windows) or a NUL.
bool RefusedName(const std::string& name) {
  // A NUL would cut the name short where the system reads it ("..\0x").
  if (name.empty() || name.front() == '/' ||
      name.find_first_of(std::string_view("\\\0", 2)) != std::string::npos)
    return true;
  // Any component equal to ".." refuses the name, e.g. "a/../b" as well as "../b".
  const std::vector<std::string> names = platform::PathNames(name);
  return std::find(names.begin(), names.end(), "..") != names.end();
}

// " - <path> is not a regular file" (or "is a symbolic link") when that is
// why `status` failed; empty otherwise.
std::string NotRegularReason(const platform::Status& status, const std::string& path) {
  if (!platform::IsNotRegularFile(status)) return {};
  // ELOOP is reported as a symbolic link, and any other not-regular reason as a file that is not
  // regular.
  const std::string_view what =
      status.code() == ELOOP ? platform::kSymbolicLinkText : platform::kNotRegularFileText;
  return " - " + path + " " + std::string(what);
}

}  // namespace

void TTmsAppDownload::SetError(int32_t code, std::string text) {
  lErrorCode = code;
  strErrorMessage = std::move(text);
}

std::vector<std::string> TTmsAppDownload::ListLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Lines are split on "\n"; blank lines are dropped after trimming, so every line returned holds
  // at least one character.
  for (std::string line; std::getline(in, line);) {
    line = TrimBlanks(line);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

TTmsAppDownload::Entry TTmsAppDownload::Classify(const std::string& line) {
  Entry entry;
  entry.name = line;
  // Indexing the first character is safe because ListLines yields no empty lines.
  if (line[0] == '*' || line[0] == '#') {
    entry.kind = Entry::Kind::kConfigVariable;
    return entry;
  }
  const std::string upper = Upper(line);
  // The word is matched case-insensitively through the upper-cased copy, e.g. "setdrive:2" is a
  // switch.
  if (line.size() >= kSwitchMinLength && (upper.compare(0, kSwitchWordLength, "SETGROUP") == 0 ||
                                          upper.compare(0, kSwitchWordLength, "SETDRIVE") == 0)) {
    entry.kind = Entry::Kind::kSwitch;
    return entry;
  }
  // The marks are searched anywhere in the upper-cased name, and any one match sets the flag.
  for (const char* mark : kCodeFileMarks)
    if (upper.find(mark) != std::string::npos) entry.code_file = true;
  return entry;
}

int32_t TTmsAppDownload::ReadListFile(const std::string& strFolder) {
  return common::GuardWithCode(
      kUnexpectedFailureCode, kClassName, "ReadListFile", lErrorCode, strErrorMessage, 1,
      [&]() -> int32_t {
        // Cleared first, so a failed read leaves no entries from an earlier list.
        entries_.clear();
        std::string text;
        // The folder is joined without a separator, so it must already end in one, as Download
        // ensures.
        const std::string list_path = strFolder + kListFileName;
        if (const platform::Status read = platform::ReadWholeFile(list_path, text); !read.ok()) {
          SetError(kAbortedCode,
                   std::string(kListFileOpenText) + NotRegularReason(read, list_path));
          return 1;
        }
        std::vector<Entry> entries;
        for (const std::string& line : ListLines(text)) {
          Entry entry = Classify(line);
          if (entry.kind == Entry::Kind::kFile) {
            platform::ScopedFd file;
            // A listed file that cannot be opened stops the whole list before anything is sent.
            if (OpenListedFile(strFolder, line, file) != 0) return 1;
            struct stat info {};
            // A size above INT32_MAX is refused because the entry and the packets hold the size as
            // int32_t.
            if (::fstat(file.get(), &info) != 0 || info.st_size > INT32_MAX) {
              SetError(kAbortedCode, platform::FormatText(kTmsFileOpenFormat, strFolder + line));
              return 1;
            }
            entry.size = static_cast<int32_t>(info.st_size);
          }
          entries.push_back(std::move(entry));
        }
        // A list with only blank lines is reported as nothing to send.
        if (entries.empty()) {
          SetError(kNothingToSendCode, kNoFilesText);
          return 1;
        }
        // Entries replace the member only after every line passed, so entries_ is either the whole
        // list or empty.
        entries_ = std::move(entries);
        return 0;
      });
}

int32_t TTmsAppDownload::OpenListedFile(const std::string& folder, const std::string& name,
                                        platform::ScopedFd& file) {
  if (RefusedName(name)) {
    SetError(kAbortedCode, platform::FormatText(kRefusedListNameFormat, name));
    return 1;
  }
  const std::string path = folder + name;
  // The folder is opened once and the name is opened relative to it, so the name is resolved from
  // that folder.
  const platform::ScopedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  platform::Result<int> opened =
      dir.get() >= 0 ? platform::OpenRegularFileAt(dir.get(), name, true)
                     : platform::Result<int>(platform::Status::PosixError("cannot open", errno));
  if (opened.ok()) {
    file.reset(*opened);
    return 0;
  }
  // A link anywhere on the way could lead out of the folder: the name is
  // refused as one that climbs out would be.
  if (opened.status().code() == ELOOP && platform::IsNotRegularFile(opened.status())) {
    SetError(kAbortedCode, platform::FormatText(kRefusedListNameFormat, name));
    return 1;
  }
  // Other failures name the full path, with a reason added when the file is not regular.
  SetError(kAbortedCode, platform::FormatText(kTmsFileOpenFormat, path) +
                             NotRegularReason(opened.status(), path));
  return 1;
}

int32_t TTmsAppDownload::Send(TIsoProtocol& oIso, const std::string& packet) {
  if (oIso.SendPacket(packet) == 0) return 0;
  SetError(oIso.lErrorCode(), oIso.strErrorMessage());
  return 1;
}

int32_t TTmsAppDownload::Download(TIsoProtocol& oIso, TTravokeClientConfig& oConfig,
                                  int32_t lBlockSize, common::TQVClientLog& olog) {
  return common::GuardWithCode(
      kUnexpectedFailureCode, kClassName, "Download", lErrorCode, strErrorMessage, 1,
      [&]() -> int32_t {
        // Writes back into the caller's configuration, so the folder keeps its added separator
        // after the call.
        if (!EndsInSeparator(oConfig.strTmsAppFolder)) oConfig.strTmsAppFolder += "/";
        const std::string folder = oConfig.strTmsAppFolder;
        if (ReadListFile(folder) != 0) {
          olog.Logit(kListFailedText);
          return 1;
        }
        // Set before the first entry, so every packet of the run uses acknowledged sending.
        oIso.bAckPackets = true;
        int32_t result = 0;
        for (const Entry& entry : entries_) {
          // Lets other pending events run between entries.
          platform::DoEvents();
          olog.Logit(platform::FormatText("Filename={}, FileSize={}", entry.name, entry.size));
          strDownloadFileName = entry.name;
          lDownloadFileSize = entry.size;
          lFileBytesDownloaded = 0;
          result = SendEntry(oIso, folder, entry, lBlockSize, olog);
          // The first entry that fails stops the loop, with its error already set; later entries
          // are not sent.
          if (result != 0) break;
        }
        // The progress fields are cleared whether the run succeeded or not.
        strDownloadFileName.clear();
        lDownloadFileSize = 0;
        lFileBytesDownloaded = 0;
        if (result != 0) return 1;
        TTravokePacket packet;
        std::string successful;
        // Sent only after every entry went through.
        packet.BuildSessionSuccessfulPacket(successful);
        return Send(oIso, successful);
      });
}

int32_t TTmsAppDownload::SendEntry(TIsoProtocol& oIso, const std::string& folder,
                                   const Entry& entry, int32_t lBlockSize,
                                   common::TQVClientLog& olog) {
  TTravokePacket packet;
  std::string text;
  if (entry.kind == Entry::Kind::kConfigVariable) {
    packet.BuildConfigSysPacket(text, entry.name);
    return Send(oIso, text);
  }
  // Switch entries take this path too, but get only the open and close packets, since just file
  // entries carry data.
  if (packet.BuildOpenFilePacket(text, entry.name, entry.code_file, entry.size, false) != 0) {
    SetError(packet.lErrorCode(), packet.strErrorMessage());
    return 1;
  }
  if (Send(oIso, text) != 0) return 1;
  // An empty file or a block size of zero or less sends no data packets, just the open and the
  // close.
  if (entry.kind == Entry::Kind::kFile && entry.size > 0 && lBlockSize > 0 &&
      SendFileData(oIso, folder, entry, lBlockSize, olog) != 0)
    return 1;
  packet.BuildCloseFilePacket(text);
  return Send(oIso, text);
}

int32_t TTmsAppDownload::SendFileData(TIsoProtocol& oIso, const std::string& folder,
                                      const Entry& entry, int32_t lBlockSize,
                                      common::TQVClientLog& olog) {
  platform::ScopedFd file;
  // The file is opened again through the same checks, so a name changed since listing is still
  // refused.
  if (OpenListedFile(folder, entry.name, file) != 0) return 1;
  const int fd = file.get();
  const std::string path = folder + entry.name;
  int64_t offset = 0;
  for (;;) {
    // For a size of 2500 and a block size of 1000, the counts are 1000, 1000, 500, and then 0,
    // which ends the loop.
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(lBlockSize, entry.size - offset));
    // The position is logged before the zero check, so each file's log ends with a zero-length
    // line.
    olog.Logit(platform::FormatText("FilePosition={}, lCharstoRead={}", offset, count));
    if (count <= 0) return 0;
    // A read_block function, when set, replaces ReadAt for every block.
    const std::string data = read_block ? read_block(fd, offset, count) : ReadAt(fd, offset, count);
    // A block shorter than asked, e.g. from a file that shrank since listing, stops the file with
    // a read error.
    if (static_cast<int32_t>(data.size()) != count) {
      SetError(kAbortedCode, platform::FormatText(kTmsFileReadFormat, path));
      return 1;
    }
    TTravokePacket packet;
    std::string text;
    if (packet.BuildWriteDataToFilePacket(text, data, offset) != 0) {
      SetError(packet.lErrorCode(), packet.strErrorMessage());
      return 1;
    }
    if (Send(oIso, text) != 0) return 1;
    offset += count;
    // Progress counts only blocks that were sent.
    lFileBytesDownloaded = static_cast<int32_t>(offset);
  }
}

}  // namespace travoke
