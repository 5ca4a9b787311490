/*
 * Reads the bridge's XML configuration into a BridgeConfig that already holds its defaults.
 * ReadBridgeConfig opens the file through the trusted-file check, reads at most kMaxConfigBytes
 * from that descriptor, parses it with CXMLParser and walks the root's groups: plain texts from a
 * table of member pointers, then the testing, schedule, add-in, security, print port, update and
 * close-wait groups, each through a small reader of its own. A missing file is reported and
 * prompted yet returns OK with the config untouched; any other open or read failure returns a
 * refusal. AddinLibraryPath turns the configured library name into an absolute path.
 */
#include "till_bridge/bridge_config.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/format.h"
#include "platform/path.h"
#include "platform/scoped_fd.h"
#include "platform/trusted_file.h"
#include "till_bridge/bridge_diagnostic.h"
#include "till_bridge/xml_parser.h"

namespace halcyra {

namespace {

using TextField = std::string BridgeConfig::*;

// One row of kTextSettings: the group and child element names, and the BridgeConfig string member
// that receives the element's untrimmed text.
struct TextSetting {
  const char* group;
  const char* name;
  TextField field;
};

// The settings read as they stand.
constexpr TextSetting kTextSettings[] = {
    {"MERCHANT", "NAME", &BridgeConfig::merchant_name},
    {"MERCHANT", "ADDRESS1", &BridgeConfig::address_line1},
    {"MERCHANT", "ADDRESS2", &BridgeConfig::address_line2},
    {"MERCHANT", "ADDRESS3", &BridgeConfig::address_line3},
    {"MERCHANT", "PHONE", &BridgeConfig::site_phone},
    {"REPORTS", "REPORTDIR", &BridgeConfig::report_folder},
};

// Element names looked up below; FindChild is given these as they are.
constexpr char kTesting[] = "TESTING";
constexpr char kShowButtons[] = "SHOWBUTTONS";
constexpr char kTrue[] = "true";
constexpr char kSchedule[] = "SCHEDULE";
constexpr char kTmsCallTime[] = "TMSCALLTIME";
constexpr char kSubmitOfflineTime[] = "SUBMITOFFLINETIME";
constexpr char kAddin[] = "ADDIN";
constexpr char kLibrary[] = "LIBRARY";
constexpr char kSecurity[] = "SECURITY";
constexpr char kAllowUid[] = "ALLOWUID";
constexpr char kTill[] = "TILL";
constexpr char kPrintPort[] = "PRINTPORT";
constexpr char kAddress[] = "ADDRESS";
constexpr char kPort[] = "PORT";
constexpr char kAllow[] = "ALLOW";
constexpr char kUpdate[] = "UPDATE";
constexpr char kHost[] = "HOST";
constexpr char kBase[] = "BASE";
constexpr char kFrom[] = "FROM";
constexpr char kPublicKey[] = "PUBLICKEY";
constexpr char kCloseWaitSeconds[] = "CLOSEWAITSECONDS";
// Both messages take the full path of the file and the status text.
constexpr char kCannotOpen[] = "cannot open configuration file {}: {}";
constexpr char kRefused[] = "configuration file {} refused: {}";

// The texts of every child of `group` named `name`, trimmed; empty ones left out.
std::vector<std::string> Texts(const XmlElement* group, const char* name) {
  std::vector<std::string> texts;
  for (const XmlElement* e = CXMLParser::FindChild(name, group); e;
       e = CXMLParser::NextSibling(e)) {
    std::string text = TrimmedText(e->text);
    // Blank entries are dropped, so an empty element adds nothing to the list.
    if (!text.empty()) texts.push_back(std::move(text));
  }
  return texts;
}

// The leading decimal number (blanks, a sign, digits) of `text`: 0 without
// one, nothing beyond 32 bits.
std::optional<int32_t> LeadingNumber(std::string_view text) {
  // Blank or empty text gives 0. E.g. "  -12ab" skips the blanks, records the sign, reads 12,
  // stops at 'a' and gives -12; "+" alone gives 0.
  size_t at = text.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos) return 0;
  text.remove_prefix(at);
  const bool negative = text.front() == '-';
  if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // The bound is INT32_MAX + 1 so "-2147483648" still fits once negated; stopping here also
    // keeps a long run of digits from overflowing the int64.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  // After negation only the positive side can be too large: "2147483648" is refused, "-2147483648"
  // passes.
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

// A scheduled time of the SCHEDULE group as HHMM, or kNoTime.
int32_t ScheduledTime(const XmlElement* schedule, const char* name) {
  const XmlElement* element = CXMLParser::FindChild(name, schedule);
  if (!element) return kNoTime;
  const std::optional<int32_t> time = LeadingNumber(element->text);
  // E.g. "0730" reads as 730 and is kept; "2400" exceeds 2359 and "1260" has 60 minutes, so both
  // give kNoTime, as does a number beyond 32 bits.
  if (!time || *time < 0 || *time > 2359 || *time % 100 > 59) return kNoTime;
  return *time;
}

void ReadSecurity(BridgeConfig& config, const XmlElement* security) {
  for (const std::string& text : Texts(security, kAllowUid)) {
    uint32_t uid = 0;
    // The trimmed text must be the whole unsigned number: "1000" passes, "1000x" and "-1" fail,
    // and 4294967295 is left out.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
    // (uid_t)-1 stands for "no user".
    if (error == std::errc() && end == text.data() + text.size() && uid != uint32_t(-1))
      config.allowed_uids.push_back(static_cast<uid_t>(uid));
  }
  // With no valid ALLOWUID, or no SECURITY group at all, the effective user is the only one
  // allowed, so the list is never empty.
  if (config.allowed_uids.empty()) config.allowed_uids.push_back(::geteuid());
  // A name that can be no endpoint stays in the list: it matches nobody,
  // and the list still restricts.
  config.allowed_tills = Texts(security, kTill);
}

// The group's PORT into `port` when it holds a port number (1 to 65535);
// otherwise `port` keeps its value.
void ReadPort(const XmlElement* group, uint16_t& port) {
  const std::optional<int32_t> number = LeadingNumber(ChildText(kPort, group));
  // Leading digits count: "8080abc" sets 8080, while "0" or "70000" keeps the port as it was.
  if (number && *number > 0 && *number <= 65535) port = static_cast<uint16_t>(*number);
}

void ReadPrintPort(BridgeConfig& config, const XmlElement* print_port) {
  // The address changes only when one is given; the ALLOW list is replaced every time, empty when
  // there is none.
  if (std::string address = ChildText(kAddress, print_port); !address.empty())
    config.print_address = std::move(address);
  ReadPort(print_port, config.print_port);
  config.print_allow = Texts(print_port, kAllow);
}

void ReadUpdate(UpdateSettings& update, const XmlElement* group) {
  // Host, FROM and PUBLICKEY are overwritten even when absent; BASE keeps its default when empty.
  update.host = ChildText(kHost, group);
  ReadPort(group, update.port);
  if (std::string base = ChildText(kBase, group); !base.empty()) update.base = std::move(base);
  update.from = ChildText(kFrom, group);
  update.public_key = ChildText(kPublicKey, group);
}

// A whole number of 0 to kMaxCloseWaitSeconds, else the default.
int32_t CloseWaitSeconds(const XmlElement& element) {
  // Unlike LeadingNumber, the whole trimmed text must be the number: "30" gives 30, while "30s",
  // "" and "-1" give the default.
  const std::string text = TrimmedText(element.text);
  int32_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || seconds < 0 ||
      seconds > kMaxCloseWaitSeconds)
    return kDefaultCloseWaitSeconds;
  return seconds;
}

// `file` as a full path, for a person to find it.
std::string FullPath(const std::string& file) {
  // An absolute name stands as it is; a relative one is joined to the working folder, or returned
  // unchanged when getcwd fails, e.g. on a working folder longer than the 4096-byte buffer.
  // c_str() stops at the first NUL, so the unused padding is not joined.
  if (!file.empty() && file.front() == '/') return file;
  std::string here(4096, '\0');
  if (::getcwd(here.data(), here.size()) == nullptr) return file;
  return platform::JoinPath(here.c_str(), file);
}

// The first kMaxConfigBytes bytes of `file`, read from the descriptor
// `fd` that was checked.
platform::Result<std::string> ReadConfigFile(const platform::ScopedFd& fd,
                                             const std::string& file) {
  // Reads until end of file or until the buffer is full, retrying on EINTR; bytes beyond
  // kMaxConfigBytes are never read, and the buffer is cut down to the bytes actually got.
  std::string text(kMaxConfigBytes, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return platform::Status::PosixError("read " + FullPath(file), errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace

// Without a file the bridge allows only its own effective user.
BridgeConfig::BridgeConfig() : allowed_uids{::geteuid()} {}

platform::Status ReadBridgeConfig(BridgeConfig& config, platform::windows::PromptService& prompts,
                                  const std::string& file,
                                  const std::function<void(const std::string& line)>& diagnostic) {
  // Opened only when root or we alone control it and its way
  // (platform/trusted_file.h); once found, whatever fails is a refusal.
  const platform::Result<int> opened = platform::OpenTrustedFileToRead(file);
  // Only a missing file is the soft case: one diagnostic line, a prompt with OK, and an OK status
  // with `config` unchanged.
  if (!opened.ok() && opened.status().code() == ENOENT) {
    // Said first: a window's box waits for its OK.
    const std::string line =
        platform::FormatText(kCannotOpen, FullPath(file), opened.status().ToString());
    // Without a caller's diagnostic the line goes to BridgeDiagnostic.
    if (diagnostic)
      diagnostic(line);
    else
      BridgeDiagnostic(line);
    prompts.Ask({kUnableToOpenConfig, "", platform::windows::PromptButtons::kOk});
    return platform::Status::OK();
  }
  // The temporary ScopedFd closes the descriptor once ReadConfigFile returns; any other open
  // failure passes on as the text's status.
  const platform::Result<std::string> text =
      opened.ok() ? ReadConfigFile(platform::ScopedFd(*opened), file) : opened.status();
  // The refusal keeps the failure's own code and adds the full path to the message.
  if (!text.ok())
    return platform::Status::PosixError(
        platform::FormatText(kRefused, FullPath(file), text.status().ToString()),
        text.status().code());
  const CXMLParser parser(*text);
  const XmlElement* root = parser.Root();

  // A group present with its element missing clears the field to ""; a missing group leaves the
  // field as it was.
  for (const TextSetting& setting : kTextSettings) {
    const XmlElement* group = CXMLParser::FindChild(setting.group, root);
    if (!group) continue;
    const XmlElement* element = CXMLParser::FindChild(setting.name, group);
    config.*setting.field = element ? element->text : std::string();
  }
  if (const XmlElement* testing = CXMLParser::FindChild(kTesting, root)) {
    const XmlElement* show = CXMLParser::FindChild(kShowButtons, testing);
    // Compared without letter case, so "TRUE" turns the buttons on; any other text or a missing
    // SHOWBUTTONS turns them off, but only when a TESTING group exists.
    config.show_buttons = show && platform::EqualsNoCase(show->text, kTrue);
  }
  if (const XmlElement* schedule = CXMLParser::FindChild(kSchedule, root)) {
    // Once SCHEDULE exists, both times are overwritten; a missing child gives kNoTime.
    config.tms_call_time = ScheduledTime(schedule, kTmsCallTime);
    config.offline_submit_time = ScheduledTime(schedule, kSubmitOfflineTime);
  }
  if (const XmlElement* addin = CXMLParser::FindChild(kAddin, root)) {
    // An empty LIBRARY keeps the configured default.
    if (std::string library = ChildText(kLibrary, addin); !library.empty())
      config.addin_library = std::move(library);
  }
  // Cleared so the allowed users come only from this file; ReadSecurity puts back the effective
  // user when none is valid.
  config.allowed_uids.clear();
  ReadSecurity(config, CXMLParser::FindChild(kSecurity, root));
  if (const XmlElement* print_port = CXMLParser::FindChild(kPrintPort, root))
    ReadPrintPort(config, print_port);
  if (const XmlElement* update = CXMLParser::FindChild(kUpdate, root))
    ReadUpdate(config.update, update);
  if (const XmlElement* wait = CXMLParser::FindChild(kCloseWaitSeconds, root))
    config.close_wait_seconds = CloseWaitSeconds(*wait);
  return platform::Status::OK();
}

std::string AddinLibraryPath(const BridgeConfig& config, const std::string& program_folder) {
  // The name is normalised first; an absolute result stands, and anything else, an empty name
  // included, is joined to `program_folder`.
  const std::string library = platform::NormalisePath(config.addin_library);
  if (!library.empty() && library.front() == '/') return library;
  return platform::JoinPath(program_folder, library);
}

}  // namespace halcyra
