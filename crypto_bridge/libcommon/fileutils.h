// Free functions on paths, folders and whole files: taking a path apart,
// telling files and folders apart, folder chains, copying, archive names
// (time-stamped, optionally numbered), temporary files and their clean-up,
// the program search along PATH, deleting a folder tree, moving files with a
// stop marker on failure, and readable symbol names.
//
// Paths are Linux paths: '/' separates folders, there are no drive letters,
// and the root folder "/" plays the part of a drive root. Results are 0 for
// success and -1 for failure unless stated; failures are ERROR entries of the
// application log.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include "crypto_bridge/libcommon/tlist.h"
#include "crypto_bridge/libcommon/tstring.h"

namespace vanticrypt {

// Results of GetFileType.
enum FileType : int {
  kFileTypeError = 0,  // a failed status call
  kFileTypeNone = 1,   // nothing exists at the path
  kFileTypeFile = 2,
  kFileTypeFolder = 3,
  kFileTypeRoot = 4,  // the root folder "/"
};

// Path parts for GetPartOfFilename, OR-ed together.
enum PathPart : int {
  kPartDrive = 0x01,  // always empty on Linux
  kPartFolder = 0x02,
  kPartName = 0x04,       // base name without extension
  kPartExtension = 0x08,  // with its dot
  kPartParent = 0x10,     // the folder above the folder part
};

// Every folder this library creates gets this mode.
inline constexpr mode_t kFolderMode = 0750;
// A folder holding this file is left alone by the file finder.
inline constexpr char kStopFileName[] = "STOPFILE";

char PathSeparator();

// ---- paths and tests --------------------------------------------------------

void GetPartOfFilename(const TString& path, int parts, TString& out);
int GetFileType(const TString& path);
// A file or folder exists (a trailing separator is ignored).
bool FileExists(const TString& path);
// A folder exists (a trailing separator is ignored).
bool IsDirectory(const TString& path);
int64_t fsize(const TString& path);
// Seconds since 1970; -1 on failure.
int64_t GetModificationTime(const TString& path);

// ---- folders ----------------------------------------------------------------

// Creates every missing folder of the path, from the top down.
int ForceMkdir(const TString& path);
int VerifyDirectory(const TString& folder);
int VerifyFilesDirectory(const TString& path);
int ChangeDirectory(const TString& folder);
int ForceChangeDirectory(const TString& folder);
// Deletes the folder with all it holds; a symbolic link inside it is removed
// as a link, never followed.
int DeleteDirectoryTree(const TString& folder);

// ---- files and archives -----------------------------------------------------

int fcopy(const TString& source, const TString& target);
int ArchiveFileToDirectory(const TString& file, const TString& folder, bool numbered);
int ArchiveFileToSubdir(const TString& file, const TString& subfolder, bool numbered);
int ArchiveFileToSiblingDir(const TString& file, const TString& folder_name, bool numbered);
int ArchiveFile(const TString& file, const TString& target);
// <folder>/<name>-<stamp><ext>, or <name>-A#<n>-<stamp><ext> when numbered,
// with _0, _1, ... before the extension while the name is taken.
void BuildArchiveName(const TString& file, const TString& folder, TString& out, bool numbered);
void MakeUniqueName(TString& path);
void MakeUniqueIfExists(TString& path);
// Moves every file of the list into the target folder (numbered names);
// writes the stop marker into the stop folder when any move fails.
int MoveFilesToDir(const TString& stop_folder, const TString& target_folder,
                   const TList<TString>& list);

// ---- temporary files and programs -------------------------------------------

// The temporary folder (TMPDIR) of an environment source (see hostos.h).
void GetTempDirectory(TString& out, int source);
// Creates a new, empty temporary file of this library (mode 0600) in the
// process's temporary folder and gives its path.
int GetTempFilename(TString& out);
void CleanTempFolders();
// Deletes this library's temporary files in the folder that are old, empty
// or too big.
void CleanTempFolder(const TString& folder);
// The full path of a program found in the folders of PATH; 0 found, -1 not.
int FindExe(const TString& name, TString& out);
// The readable form of a mangled symbol name, or the name itself.
void UndecorateName(const TString& decorated, TString& out);

}  // namespace vanticrypt
