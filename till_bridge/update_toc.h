// The update server's table of contents ("gettoc.php"), read with the
// bridge's XML reader (names in any case):
//
//   TOC                        the root; another root refuses the table
//   TOC/UPDATE                 an offer; the first whose VERSIONID is above
//                              our own version id, and whose MINVERID (when
//                              given) is not above it, is taken
//   UPDATE/FILE                SOURCE (the name on the server), TARGET (a
//                              path inside the install folder), SHA256 (the
//                              digest of the bytes served, 64 hex digits),
//                              VERSIONID, OS, NOOVERWRITE
//   UPDATE/LAUNCH              FILENAME, PARM, VERSIONID, OS, NOWAIT,
//                              DELETE, CLOSEDOWN
//
// A FILE or LAUNCH is taken when it has no VERSIONID or our id is below it,
// and when it has no OS or its OS is "Linux" or "All" (any case). A FILE
// with an empty SOURCE or TARGET is skipped. Among the files taken, a
// TARGET that is absolute, holds "..", '\' or ':', or names a folder, a
// SOURCE that cannot stand in a request line, or a missing or malformed
// SHA256 refuses the whole offer. Texts are read without blanks at their
// ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halcyra {

struct UpdateFile {
  std::string source;
  std::string target;
  std::string sha256;  // lower case
  bool no_overwrite = false;
};

struct UpdateLaunch {
  std::string filename;
  std::string parm;
  bool no_wait = false;
  bool delete_after = false;
  bool close_down = false;
};

struct UpdateOffer {
  int32_t version_id = 0;
  std::vector<UpdateFile> files;       // taken, in document order
  std::vector<UpdateLaunch> launches;  // taken, in document order
};

struct TocSelection {
  enum class Outcome { kOffer, kNoOffer, kRefused };
  Outcome outcome = Outcome::kNoOffer;
  std::string reason;  // kRefused: why
  UpdateOffer offer;   // kOffer
};

TocSelection SelectUpdate(std::string_view toc, int32_t own_version_id);

// Whether `text` is 64 hexadecimal digits (either case).
bool IsSha256Text(std::string_view text);
// Empty when `target` may be written inside the install folder by the text
// rules above; else why not.
std::string TargetRefusal(std::string_view target);

}  // namespace halcyra
