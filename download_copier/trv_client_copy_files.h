// TravokeCopyFiles: copies the files of one kind from one folder into
// another, the downloaded fuel-card configuration files ("*.csv") or the
// offline card configuration files ("*.cfg", optionally renamed without the
// client id), and writes what it did to its log. It shows nothing but its
// usage.
//
// Options, read from the program's arguments (a value is one argument, so a
// folder with blanks or dashes is taken whole):
//   -fromdir  folder to copy from (required)
//   -todir    folder to copy into (required)
//   -filetype 1 fuel configuration files, 2 offline configuration files
//             under their own names, 3 the same without the client id
//   -logfile  path of the log; without it nothing is logged
//   --help    show the usage and do nothing else
#pragma once

#include <span>
#include <string>

namespace travokecopyfiles::TrvClientCopyFiles {

// Exit statuses of Main.
inline constexpr int kExitDone = 0;    // nothing failed (also: no file matched; --help)
inline constexpr int kExitFailed = 1;  // an option check, a folder, the listing or a copy failed
inline constexpr int kExitUsage = 2;   // no arguments: the usage was shown

// The program: `args` are its arguments without the program's name.
// Every file the pattern matches is copied, whole or not at all, under its
// name as listed, byte for byte (a "\" in it is part of the name, not a
// separator); a failed copy is logged and the others go on. Only regular
// files are copied: each source is opened below the source folder without
// following a link and without waiting, so a matching name that is a
// symbolic link, a FIFO or any other kind of file is a failed copy, logged
// with the reason, and nothing behind it is read. Files are taken
// in byte order of their names, so when two map to one target the later one
// stays. A source folder that cannot be listed is a failure, not "no files".
int Main(std::span<const std::string> args);

// "<id>-<client id>.cfg" gives "<id>.cfg": everything from the last "-" on
// is replaced by ".cfg". A name without "-", or whose only "-" is its first
// character, comes back as it is.
std::string StripClientIdFromFileName(const std::string& strFileName);

// The usage, one line each, on standard output.
void ShowUsage();

}  // namespace travokecopyfiles::TrvClientCopyFiles
