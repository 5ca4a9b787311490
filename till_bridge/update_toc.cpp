/*
 * Turns the update server's table of contents into a TocSelection. SelectUpdate parses the text,
 * checks the root and picks one UPDATE by its version ids. It then gathers the FILE and LAUNCH
 * children that Taken accepts. Files are validated as they are gathered, and any bad one refuses
 * the whole offer; launches are copied without checks.
 */
#include "till_bridge/update_toc.h"

#include <cctype>
#include <limits>
#include <optional>

#include "platform/format.h"
#include "platform/path.h"
#include "till_bridge/xml_parser.h"

namespace halcyra {

namespace {

constexpr char kToc[] = "TOC";
constexpr char kUpdate[] = "UPDATE";
constexpr char kVersionId[] = "VERSIONID";
constexpr char kMinVerId[] = "MINVERID";
constexpr char kFile[] = "FILE";
constexpr char kLaunch[] = "LAUNCH";
constexpr char kSource[] = "SOURCE";
constexpr char kTarget[] = "TARGET";
constexpr char kSha256[] = "SHA256";
constexpr char kOs[] = "OS";
constexpr char kNoOverwrite[] = "NOOVERWRITE";
constexpr char kFileName[] = "FILENAME";
constexpr char kParm[] = "PARM";
constexpr char kNoWait[] = "NOWAIT";
constexpr char kDelete[] = "DELETE";
constexpr char kCloseDown[] = "CLOSEDOWN";
constexpr char kOsLinux[] = "Linux";
constexpr char kOsAll[] = "All";

constexpr char kNotToc[] = "the table's root is \"{}\", not TOC";
constexpr char kNoSha256[] = "the file {} has no valid SHA256";
constexpr char kBadSource[] = "the source \"{}\" cannot be requested";
constexpr char kBadTarget[] = "the target \"{}\" {}";
constexpr char kAbsolute[] = "is absolute";
constexpr char kParent[] = "holds \"..\"";
constexpr char kBackslash[] = "holds \"\\\"";
constexpr char kColon[] = "holds \":\"";
constexpr char kFolder[] = "names a folder";

bool Has(const XmlElement* element, const char* name) {
  return CXMLParser::FindChild(name, element) != nullptr;
}

// A version id: a decimal number of at most 32 bits; nothing otherwise.
std::optional<int32_t> VersionId(const XmlElement* element, const char* name) {
  const XmlElement* child = CXMLParser::FindChild(name, element);
  if (!child) return std::nullopt;
  const std::string text = TrimmedText(child->text);
  // More than 10 characters is refused before any digit is read, so "0000000042" gives 42 but
  // "00000000042" is refused. Ten digits still fit int64_t, and 4000000000 fails the 32-bit check
  // below.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

// The VERSIONID and OS conditions of a FILE or LAUNCH.
bool Taken(const XmlElement* element, int32_t own) {
  if (Has(element, kVersionId)) {
    const std::optional<int32_t> below = VersionId(element, kVersionId);
    // A VERSIONID that is no number reads as 0: our id is at least that.
    if (!below || own >= *below) return false;
  }
  if (Has(element, kOs)) {
    const std::string os = ChildText(kOs, element);
    if (!platform::EqualsNoCase(os, kOsLinux) && !platform::EqualsNoCase(os, kOsAll)) return false;
  }
  return true;
}

// A name that goes into the request line as it is.
bool IsRequestableSource(std::string_view source) {
  for (char c : source)
    if (static_cast<uint8_t>(c) <= ' ' || c == 0x7F || c == '?' || c == '#') return false;
  return true;
}

}  // namespace

bool IsSha256Text(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<uint8_t>(c))) return false;
  return true;
}

std::string TargetRefusal(std::string_view target) {
  const char* why = nullptr;
  // front() and back() need a non-empty target; SelectUpdate skips empty targets before calling
  // this. The checks run in order and the first match gives the reason, so "/a/../b" is reported
  // as absolute.
  if (target.front() == '/')
    why = kAbsolute;
  else if (target.find("..") != std::string_view::npos)
    why = kParent;
  else if (target.find('\\') != std::string_view::npos)
    why = kBackslash;
  else if (target.find(':') != std::string_view::npos)
    why = kColon;
  else if (target.back() == '/' || target == "." || target.ends_with("/."))
    why = kFolder;
  return why ? platform::FormatText(kBadTarget, target, why) : std::string();
}

TocSelection SelectUpdate(std::string_view toc, int32_t own_version_id) {
  TocSelection selection;
  const CXMLParser parser(toc);
  const XmlElement* root = parser.Root();
  // Compared without regard to case, so a root named "toc" is accepted.
  if (!platform::EqualsNoCase(root->name, kToc)) {
    selection.outcome = TocSelection::Outcome::kRefused;
    selection.reason = platform::FormatText(kNotToc, root->name);
    return selection;
  }
  const XmlElement* update = CXMLParser::FindChild(kUpdate, root);
  for (; update; update = CXMLParser::NextSibling(update)) {
    const std::optional<int32_t> version = VersionId(update, kVersionId);
    // With our id 10404, an UPDATE whose VERSIONID is 10404 or not a valid number is passed over.
    // One at 10500 is taken with MINVERID 10000, but not with MINVERID 10450 or a non-numeric one.
    if (!version || *version <= own_version_id) continue;
    if (Has(update, kMinVerId)) {
      const std::optional<int32_t> min = VersionId(update, kMinVerId);
      if (!min || *min > own_version_id) continue;
    }
    selection.offer.version_id = *version;
    break;
  }
  // The loop leaves update pointing at the chosen offer. Null means none qualified, which is
  // returned as kNoOffer with an empty offer.
  if (!update) return selection;

  UpdateOffer& offer = selection.offer;
  const auto refuse = [&selection](std::string reason) {
    selection.outcome = TocSelection::Outcome::kRefused;
    selection.reason = std::move(reason);
    // The partial file list is cleared so a refused selection carries no offer; the lambda returns
    // a copy of the selection.
    selection.offer = {};
    return selection;
  };
  for (const XmlElement* e = CXMLParser::FindChild(kFile, update); e;
       e = CXMLParser::NextSibling(e)) {
    if (!Taken(e, own_version_id)) continue;
    UpdateFile file;
    file.source = ChildText(kSource, e);
    file.target = ChildText(kTarget, e);
    // An empty SOURCE or TARGET skips just this file, whereas a bad non-empty one refuses the
    // whole offer.
    if (file.source.empty() || file.target.empty()) continue;
    if (std::string why = TargetRefusal(file.target); !why.empty()) return refuse(std::move(why));
    if (!IsRequestableSource(file.source))
      return refuse(platform::FormatText(kBadSource, file.source));
    file.sha256 = ChildText(kSha256, e);
    if (!IsSha256Text(file.sha256)) return refuse(platform::FormatText(kNoSha256, file.source));
    // Lowered after validation, to match the lower-case digits that Sha256Hex produces.
    for (char& c : file.sha256) c = static_cast<char>(std::tolower(static_cast<uint8_t>(c)));
    file.no_overwrite = Has(e, kNoOverwrite);
    offer.files.push_back(std::move(file));
  }
  for (const XmlElement* e = CXMLParser::FindChild(kLaunch, update); e;
       e = CXMLParser::NextSibling(e)) {
    if (!Taken(e, own_version_id)) continue;
    UpdateLaunch launch;
    launch.filename = ChildText(kFileName, e);
    launch.parm = ChildText(kParm, e);
    // Each flag is set by the mere presence of its child, whatever text the child holds.
    launch.no_wait = Has(e, kNoWait);
    launch.delete_after = Has(e, kDelete);
    launch.close_down = Has(e, kCloseDown);
    offer.launches.push_back(std::move(launch));
  }
  selection.outcome = TocSelection::Outcome::kOffer;
  return selection;
}

}  // namespace halcyra
