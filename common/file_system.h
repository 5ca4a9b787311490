// FileSystem: the file and folder toolbox shared by the payment client, the
// add-in, the download client, the configurator and the file copier.
//
// Paths arrive as full paths, possibly written on Windows ("C:\Data\x.txt");
// each operation normalises them at this boundary and finds a file or folder
// that exists only in another letter case. Listings match their wildcard
// patterns without regard to case, with the Windows rule that "*.*" also
// matches a name without a full stop.
//
// Failures are reported by result: status operations return 0 on success and
// 1 on failure and set strErrorMessage to a fixed prefix followed by the
// system's description of the failure. Text files are read and written
// through small integer handles (see OpenFile).
#pragma once

#include <dirent.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// A date and time to the second, as the file times are reported.
struct FileDateTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const FileDateTime&) const = default;
};

// The read-only bit of the Windows attribute word taken by SetFileAttributes.
inline constexpr int32_t kFileAttributeReadOnly = 0x1;

class FileSystem {
 public:
  // OpenFile modes; any value other than these two opens for appending.
  static constexpr int16_t kForReading = 0;
  static constexpr int16_t kForWriting = 1;
  static constexpr int16_t kForAppending = 8;

  FileSystem();
  ~FileSystem();  // closes every stream still open
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // True when a search for the path finds any entry: a file, a folder, or a
  // name matching wildcards in the last component. Sets strErrorMessage on
  // every call ("<path> already exists" / "<path> does not exist"); a search
  // that fails part-way before finding a name is false with
  // "Error in FileExists - " and the reason.
  bool FileExists(const std::string& strFilePath);
  bool FolderExists(const std::string& strPath);

  int32_t CreateFolder(const std::string& strSource);
  // Deletes the folder with all it holds; one trailing separator is ignored.
  int32_t DeleteFolder(const std::string& strSource);
  // Copies a folder with its content and subfolders. A destination ending in
  // a separator is a folder to copy into; otherwise it names the copy.
  bool CopyFolder(const std::string& strSource, const std::string& strDestination, bool bOverWrite);
  // Copies each subfolder of the source (not its files, nor a symbolic link
  // to a folder) into the target. 0 done, 2 when the source cannot be
  // searched, 1 on failure.
  int32_t CopySubFolders(const std::string& strSource, const std::string& strTarget,
                         bool bOverWrite);
  int32_t GetFolderSize(const std::string& strFolder);
  // -1 for a missing file, a failure, or a size of 2 GiB or more.
  int32_t GetFileSize(const std::string& strFile);
  // Overwrites an existing target.
  int32_t CopyFile(const std::string& strSource, const std::string& strTarget);
  // Fails when the target exists.
  int32_t MoveFile(const std::string& strSource, const std::string& strTarget);
  int32_t DeleteFile(const std::string& strSource);
  // Only the read-only bit has a meaning here: set, the file loses its write
  // permissions; clear, its owner may write it again.
  bool SetFileAttributes(const std::string& strFilePath, int32_t lFileAttrib);
  // The creation time is the file's birth time where the file system keeps
  // one and its modification time otherwise. Outputs are left untouched on
  // failure.
  bool GetFileTimes(const std::string& strFileName, FileDateTime& dCreationDate,
                    FileDateTime& dAccessedDate, FileDateTime& dModifiedDate, bool bLocalTime);

  // strFiles ends with one empty element after the n names found, so its
  // highest index is n. 0 done (also when only folders match), 2 when nothing
  // matches, 1 on failure: among others a folder that is missing, cannot be
  // read or is not a folder, or whose reading fails part-way, with the
  // system's reason in strErrorMessage.
  //
  // Entries are told apart without following symbolic links: the two file
  // listings (GetFilesInFolder, NoOfFilesInFolder) take a link as a file,
  // even one to a folder, so that a caller which refuses links sees it; the
  // deletions leave a link to a folder alone, as they leave a folder.
  int32_t GetFilesInFolder(std::vector<std::string>& strFiles, const std::string& strPath,
                           const std::string& strPattern);
  // 0 for a folder that cannot be searched; -1 when more than 32,767 files
  // match or the reading fails part-way, with the reason in strErrorMessage.
  int32_t NoOfFilesInFolder(const std::string& strPath, const std::string& strPattern);
  // True when every matching file was deleted or nothing matched (also for a
  // folder that cannot be searched); false at the first file that cannot be
  // deleted, or when the reading fails part-way.
  bool DeleteFilesInFolder(const std::string& strPath, const std::string& strPattern);
  // Deletes every matching file whose creation date (UTC) lies at least
  // iDaysOld calendar days before today's local date.
  bool DeleteFilesInFolderByDay(const std::string& strPath, const std::string& strPattern,
                                int16_t iDaysOld);
  // The same, but leaves every file whose name `keep` accepts.
  bool DeleteFilesInFolderByDay(const std::string& strPath, const std::string& strPattern,
                                int16_t iDaysOld,
                                const std::function<bool(std::string_view)>& keep);

  static std::string GetFileNameNoExt(const std::string& strFileName);
  static std::string GetFileNameFromPath(const std::string& strFilePathString);
  // Empty when the name has no full stop after its first character.
  static std::string GetFileExtension(const std::string& strFileName);

  // Text files through handles. A handle is the 1-based position of the
  // stream in this object's table; 0 means no handle. A closed handle's number
  // is not given out again until every stream of the object is closed, after
  // which numbering starts again at 1.
  int32_t OpenFile(const std::string& strFile, int16_t iMode);
  void CloseFile(int32_t lFileHandle);
  // Writes the text, followed by CR LF when bLineOutput is true.
  int32_t WriteData(int32_t lFileHandle, const std::string& strBuf, bool bLineOutput);
  // One line (without its line end) when bLineInput; else lNoChars characters
  // when not 0; else the rest of the file.
  int32_t ReadData(int32_t lFileHandle, std::string& strInput, bool bLineInput, int32_t lNoChars);
  // Counts the lines from the current position to the end, leaving the
  // stream at its end.
  int32_t CountLines(int32_t lFileHandle);
  // Throws common::RuntimeFailure for a handle that is not open for reading.
  bool Eof(int32_t lFileHandle);

  const std::string& strErrorMessage() const { return error_message_; }

  struct Stream;

 private:
  Stream* StreamFor(int32_t handle);

  struct Slot {
    std::unique_ptr<Stream> stream;
    bool used = false;  // held a stream since the table was last emptied
  };
  std::vector<Slot> table_;
  int32_t open_count_ = 0;
  std::string error_message_;
};

// Test seam: the call that reads a listing's next entry (readdir), so that a
// test can make a listing fail part-way. Null restores readdir.
using ReadFolderEntry = dirent* (*)(DIR* folder);
void SetReadFolderEntry(ReadFolderEntry read);

}  // namespace common
