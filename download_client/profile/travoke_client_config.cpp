/*
 * Reads and writes a client's profiles in a key-value INI file. One table maps each profile key to
 * a member of TTravokeClientConfig together with the form in which its text is parsed and
 * produced. GetConfiguration loads every table key of a profile section into the object, and
 * SaveConfiguration writes them all back in one file update. For a new profile it also takes the
 * next number from the profile count. The setters write one or two keys in a single update.
 * GetPlatforms fills a cache that the index-based accessors read, so it must run before them.
 */
#include "download_client/profile/travoke_client_config.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <variant>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/kv_ini_file.h"
#include "common/mervasco_string.h"
#include "common/trim_spaces.h"
#include "platform/path.h"

namespace travoke {
namespace {

using Config = TTravokeClientConfig;
using common::MervascoString::SafeCDbl;
using common::MervascoString::SafeCInt;
using common::MervascoString::SafeCLng;

// How a key's value is read and written.
enum class Form {
  // Kept exactly as read, spaces included.
  kText,         // unchanged
  // Written back as held in the member, so the spaces stay removed after a load and save.
  kTrimmedText,  // spaces around it removed on reading
  kLong,         // 32-bit number
  kInteger,      // 16-bit number
  // Read as 32 bits and range-checked: 40000 exceeds 32767 and throws overflow, ending
  // GetConfiguration with the earlier keys already loaded.
  kComPort,      // 16-bit number; a value beyond 16 bits stops the load
  // Written by DoubleText so the value reads back unchanged.
  kDouble,
  // Read case-insensitively against kTrue; any other text, however spelled, loads as false.
  kFlag,          // "TRUE" / "FALSE"
  // Read trimmed and case-insensitively against kFullDownload for 0; every other text loads as 1.
  kDownloadType,  // "F" full (0) / "P" partial (1)
};

using Member = std::variant<std::string Config::*, int32_t Config::*, int16_t Config::*,
                            double Config::*, bool Config::*>;

// The member's variant alternative must match the form: string for kText and kTrimmedText, int32_t
// for kLong and kDownloadType, int16_t for kInteger and kComPort, double for kDouble, bool for
// kFlag. Otherwise std::get throws and the call fails through Guarded.
struct Key {
  std::string_view name;
  Form form;
  Member member;
};

// The keys of a profile, in the order in which they are read and written.
const std::array<Key, 64> kProfileKeys = {{
    {"ProfileName", Form::kText, &Config::strProfileName},
    {"Mode", Form::kLong, &Config::lOperatingMode},
    {"WorkingFolder", Form::kTrimmedText, &Config::strWorkingFolder},
    {"PlatformName", Form::kText, &Config::strPlatformName},
    {"DownloadType", Form::kDownloadType, &Config::lDownloadType},
    {"ApplicationID", Form::kTrimmedText, &Config::strApplicationID},
    {"TerminalID", Form::kTrimmedText, &Config::strTerminalId},
    {"PTID", Form::kTrimmedText, &Config::strPTid},
    {"EpromID", Form::kTrimmedText, &Config::strEpromID},
    {"BlockSize", Form::kLong, &Config::lBlockSize},
    {"FolderPerDownloadAttempt", Form::kFlag, &Config::bFolderperDownloadAttempt},
    {"DeleteFolderAfterDownloadAttempt", Form::kFlag, &Config::bDeleteFolderPerDownloadAttempt},
    {"ScriptFileName", Form::kTrimmedText, &Config::strScriptFileName},
    {"ExecuteScriptFile", Form::kFlag, &Config::bExecuteScriptFile},
    {"MemorySize", Form::kLong, &Config::lMemory},
    {"TmsAppListFile", Form::kText, &Config::strTmsAppListFile},
    {"TmsAppFolder", Form::kText, &Config::strTmsAppFolder},
    {"LogFilePath", Form::kTrimmedText, &Config::strLogFilePath},
    {"LogFileName", Form::kTrimmedText, &Config::strLogFileName},
    {"LoggingEnabled", Form::kFlag, &Config::bLoggingEnabled},
    {"LogControlPackets", Form::kFlag, &Config::bLogControlPackets},
    {"LogProcessingPackets", Form::kFlag, &Config::bLogProcessingPackets},
    {"ServerMode", Form::kLong, &Config::lServerMode},
    {"ServerIPAddress1", Form::kTrimmedText, &Config::strServerIPAddress1},
    {"ServerIPAddress2", Form::kTrimmedText, &Config::strServerIPAddress2},
    {"ServerIPAddress3", Form::kTrimmedText, &Config::strServerIPAddress3},
    {"ServerPortNo1", Form::kLong, &Config::lServerPort1},
    {"ServerPortNo2", Form::kLong, &Config::lServerPort2},
    {"ServerPortNo3", Form::kLong, &Config::lServerPort3},
    {"ServerBlockedSocket", Form::kFlag, &Config::bServerBlockedSocket},
    {"ServerComPort", Form::kComPort, &Config::iServerComPort},
    {"ServerBaudRate", Form::kLong, &Config::lServerBaudRate},
    {"ServerParity", Form::kText, &Config::strServerParity},
    {"ServerDatabits", Form::kInteger, &Config::iServerDatabits},
    {"ServerStopbit", Form::kDouble, &Config::dServerStopBit},
    {"ServerFlowControl", Form::kInteger, &Config::iServerFlowControl},
    {"ServerConnectTimeout", Form::kLong, &Config::lServerConnectTimeout},
    {"ClientMode", Form::kLong, &Config::lClientMode},
    {"ClientIPAddress1", Form::kTrimmedText, &Config::strClientIPAddress1},
    {"ClientIPAddress2", Form::kTrimmedText, &Config::strClientIPAddress2},
    {"ClientIPAddress3", Form::kTrimmedText, &Config::strClientIPAddress3},
    {"ClientPortNo1", Form::kLong, &Config::lClientPort1},
    {"ClientPortNo2", Form::kLong, &Config::lClientPort2},
    {"ClientPortNo3", Form::kLong, &Config::lClientPort3},
    {"ClientBlockedSocket", Form::kFlag, &Config::bClientBlockedSocket},
    {"ClientComPort", Form::kComPort, &Config::iClientComPort},
    {"ClientBaudRate", Form::kLong, &Config::lClientBaudRate},
    {"ClientParity", Form::kText, &Config::strClientParity},
    {"ClientDatabits", Form::kInteger, &Config::iClientDatabits},
    {"ClientStopbit", Form::kDouble, &Config::dClientStopBit},
    {"ClientFlowControl", Form::kInteger, &Config::iClientFlowControl},
    {"ClientConnectTimeout", Form::kLong, &Config::lClientConnectTimeout},
    {"ReadPacketAttempts", Form::kLong, &Config::lReadPacketAttempts},
    {"SendPacketAttempts", Form::kLong, &Config::lSendPacketAttempts},
    {"CharTimeout", Form::kLong, &Config::lCharTimeout},
    {"ConnectAttempts", Form::kLong, &Config::lConnectAttempts},
    {"ReadPacketTimeout", Form::kLong, &Config::lReadPacketTimeout},
    {"ConfigTitle", Form::kText, &Config::strConfigTitle},
    {"ReleaseTitle", Form::kText, &Config::strReleaseTitle},
    {"Autobaud", Form::kFlag, &Config::bAutoBaud},
    {"InjectPublicKeyFile", Form::kFlag, &Config::bInjectPublicKeyFile},
    {"PublicKeyFileLocation", Form::kText, &Config::strPublickeyLocation},
    {"PassThruType", Form::kLong, &Config::lPassThruType},
    {"UploadFileTypes", Form::kLong, &Config::lUploadFileType},
}};

// These names must match table entries; otherwise a setter would write a key that GetConfiguration
// never reads.
constexpr std::string_view kClientComPortKey = "ClientComPort";
constexpr std::string_view kServerComPortKey = "ServerComPort";
constexpr std::string_view kClientBaudRateKey = "ClientBaudRate";
constexpr std::string_view kTerminalIdKey = "TerminalID";
constexpr std::string_view kApplicationIdKey = "ApplicationID";
constexpr std::string_view kProfileNameKey = "ProfileName";
constexpr std::string_view kWriteFailed = "The value could not be written: ";

// The profile file in `folder`, ready to read and write.
common::TKvIniFile ProfileFile(const std::string& folder) {
  // Each call builds a fresh file object, so no file state is kept between calls.
  common::TKvIniFile file;
  file.strIniFileDir = folder;
  file.strIniFileName = std::string(Config::kFileName);
  return file;
}

// The prefix followed by the decimal id; a negative id yields a minus sign after the prefix.
std::string ProfileSection(int32_t profile_id) {
  return std::string(Config::kProfileSectionPrefix) + std::to_string(profile_id);
}

std::string Read(const platform::IniSnapshot& file, std::string_view section,
                 std::string_view key) {
  // A missing key reads as the empty default.
  return file.GetString(section, key, "", Config::kReadBufferSize);
}

// The failure of a value the file cannot take: reported, not silently lost.
common::RuntimeFailure WriteFailure(std::string_view section, std::string_view key) {
  // For example "The value could not be written: TerminalID in [section] of file", naming the key
  // whose change was refused.
  return common::RuntimeFailure(std::string(kWriteFailed) + std::string(key) + " in [" +
                                std::string(section) + "] of " + std::string(Config::kFileName));
}

// The shortest decimal text that reads back as the same double: 1, 1.5, 2.
std::string DoubleText(double value) {
  // to_chars without a format gives the shortest text that round-trips, for example 1.5 as "1.5"
  // and 2.0 as "2"; 32 characters hold any such form.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Parses one key's text into its member by the key's form; the inverse of Text.
void Load(Config& config, const Key& key, const std::string& value) {
  switch (key.form) {
    case Form::kText:
      config.*std::get<std::string Config::*>(key.member) = value;
      return;
    case Form::kTrimmedText:
      config.*std::get<std::string Config::*>(key.member) = std::string(common::TrimSpaces(value));
      return;
    case Form::kLong:
      config.*std::get<int32_t Config::*>(key.member) = SafeCLng(value);
      return;
    case Form::kInteger:
      // The 16-bit result is stored without the range check that kComPort applies.
      config.*std::get<int16_t Config::*>(key.member) = SafeCInt(value);
      return;
    case Form::kComPort: {
      const int32_t port = SafeCLng(value);
      // The range check runs before the member is touched, so on overflow the member keeps its old
      // value.
      if (port < std::numeric_limits<int16_t>::min() || port > std::numeric_limits<int16_t>::max())
        throw common::RuntimeFailure(common::kRuntimeOverflow);
      config.*std::get<int16_t Config::*>(key.member) = static_cast<int16_t>(port);
      return;
    }
    case Form::kDouble:
      config.*std::get<double Config::*>(key.member) = SafeCDbl(value);
      return;
    case Form::kFlag:
      config.*std::get<bool Config::*>(key.member) = platform::EqualsNoCase(value, Config::kTrue);
      return;
    case Form::kDownloadType:
      config.*std::get<int32_t Config::*>(key.member) =
          platform::EqualsNoCase(common::TrimSpaces(value), Config::kFullDownload) ? 0 : 1;
      return;
  }
}

// Produces a key's file text from its member; for each form it gives the text that Load reads back
// to the same value.
std::string Text(const Config& config, const Key& key) {
  switch (key.form) {
    case Form::kText:
    case Form::kTrimmedText:
      return config.*std::get<std::string Config::*>(key.member);
    case Form::kLong:
      return std::to_string(config.*std::get<int32_t Config::*>(key.member));
    case Form::kInteger:
    case Form::kComPort:
      return std::to_string(config.*std::get<int16_t Config::*>(key.member));
    case Form::kDouble:
      return DoubleText(config.*std::get<double Config::*>(key.member));
    case Form::kFlag:
      return std::string(config.*std::get<bool Config::*>(key.member) ? Config::kTrue
                                                                      : Config::kFalse);
    case Form::kDownloadType:
      return std::string(config.*std::get<int32_t Config::*>(key.member) == 0
                             ? Config::kFullDownload
                             : Config::kPartialDownload);
  }
  // Reached only for a form value outside the enumeration.
  return std::string();
}

// Reads the keys "1", "2", ... of `section` up to the first empty value.
template <typename Each>
void ReadNumberedList(const platform::IniSnapshot& file, std::string_view section, bool trim,
                      Each&& each) {
  // The first empty value ends the list, so for keys 1, 2 and 4 only 1 and 2 are read; with trim,
  // a value of blanks also ends it.
  for (int32_t n = 1;; ++n) {
    std::string value = Read(file, section, std::to_string(n));
    if (trim) value = std::string(common::TrimSpaces(value));
    if (value.empty()) return;
    each(std::move(value));
  }
}

// The ids of a platform record's field: separated by ":", each one trimmed
// being empty left out. False when the field cannot be split.
bool SplitIds(const std::string& field, std::vector<std::string>& ids) {
  // Colons become commas so the CSV splitter breaks the field; "A: B::C" gives "A", " B" and "C".
  std::string record = field;
  std::replace(record.begin(), record.end(), ':', ',');
  std::vector<std::string> fields;
  int16_t count = 0;
  if (common::CSVRecord().BreakOutFields(fields, count, record) != 0) return false;
  for (int16_t i = 0; i < count; ++i) {
    // Only the emptiness test uses the trimmed text, so a stored id keeps its own spaces; ids are
    // appended to what `ids` already holds.
    if (!common::TrimSpaces(fields[i]).empty()) ids.push_back(fields[i]);
  }
  return true;
}

}  // namespace

// Turns any exception from `body` into return value 1, setting lErrorCode and strErrorMessage; on
// success it returns 0 and leaves both as they were.
template <typename Body>
int32_t TTravokeClientConfig::Guarded(std::string_view method, Body&& body) {
  try {
    body();
    return 0;
  } catch (...) {
    lErrorCode = kFailureCode;
    strErrorMessage =
        common::FailureText(kClassName, method, common::CurrentExceptionDescription());
    return 1;
  }
}

// The outputs are assigned only after the whole list is read, so a failure leaves them unchanged;
// lNoApplications always equals the vector's size.
int32_t TTravokeClientConfig::ReadApplications(const std::string& strConfigFileLoc,
                                               std::vector<std::string>& strApplications,
                                               int32_t& lNoApplications) {
  return Guarded("ReadApplications", [&] {
    const platform::IniSnapshot file = ProfileFile(strConfigFileLoc).GetINISnapshot();
    std::vector<std::string> applications;
    ReadNumberedList(file, kApplicationSection, /*trim=*/false,
                     [&](std::string value) { applications.push_back(std::move(value)); });
    lNoApplications = static_cast<int32_t>(applications.size());
    strApplications = std::move(applications);
  });
}

int32_t TTravokeClientConfig::GetProfileNamesAndCount(const std::string& strConfigFileLoc,
                                                      std::vector<std::string>& strProfileNames,
                                                      int32_t& lProfileCount) {
  return Guarded("GetProfileNamesAndCount", [&] {
    const platform::IniSnapshot file = ProfileFile(strConfigFileLoc).GetINISnapshot();
    // A negative count is treated as 0; a count above kMaxProfileCount fails before any memory is
    // reserved.
    const int32_t count = std::max(SafeCLng(Read(file, kGeneralSection, kProfileCountKey)), 0);
    if (count > kMaxProfileCount) throw common::RuntimeFailure(common::kRuntimeOutOfMemory);
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int32_t i = 1; i <= count; ++i)
      names.push_back(Read(file, ProfileSection(i), kProfileNameKey));
    strProfileNames = std::move(names);
    lProfileCount = count;
  });
}

// Loads into the object itself, in table order, so after a failure the members before the failing
// key hold new values and the rest old ones.
int32_t TTravokeClientConfig::GetConfiguration(const std::string& strConfigFileLoc,
                                               int32_t lProfileId) {
  return Guarded("GetConfiguration", [&] {
    const platform::IniSnapshot file = ProfileFile(strConfigFileLoc).GetINISnapshot();
    const std::string section = ProfileSection(lProfileId);
    for (const Key& key : kProfileKeys) Load(*this, key, Read(file, section, key.name));
  });
}

void TTravokeClientConfig::WriteProfileKeys(std::string_view method,
                                            const std::string& strConfigFileLoc, int32_t lProfileId,
                                            const KeyValues& values) {
  // The keys of one setter go into the file together or not at all; a value
  // the file cannot hold leaves it as it was.
  Guarded(method, [&] {
    const std::string section = ProfileSection(lProfileId);
    // Requires a non-empty `values`; when UpdateINI fails without any refused Set, the failure
    // names this first key.
    std::string_view refused = values.front().first;
    // The update keeps all changes only if the callback returns true, so returning false at the
    // first refused key writes none of them.
    const bool written =
        ProfileFile(strConfigFileLoc)
            .UpdateINI([&](const platform::IniSnapshot&, platform::IniChanges& changes) {
              for (const auto& [key, value] : values) {
                if (!changes.Set(section, key, value)) {
                  refused = key;
                  return false;
                }
              }
              return true;
            }) != 0;
    // The result of Guarded is discarded, so callers of the setters see a failure only through
    // lErrorCode and strErrorMessage.
    if (!written) throw WriteFailure(section, refused);
  });
}

void TTravokeClientConfig::SetBaudRateForProfile(const std::string& strConfigFileLoc,
                                                 int32_t lProfileId, int32_t lBaudRate) {
  WriteProfileKeys("SetBaudRateForProfile", strConfigFileLoc, lProfileId,
                   {{kClientBaudRateKey, std::to_string(lBaudRate)}});
}

void TTravokeClientConfig::SetComPortForProfile(const std::string& strConfigFileLoc,
                                                int32_t lProfileId, int32_t lComPort) {
  const std::string port = std::to_string(lComPort);
  // Client and server ports get the same text in one update; a port such as 70000 is written, but
  // a later GetConfiguration fails with overflow.
  WriteProfileKeys("SetComPortForProfile", strConfigFileLoc, lProfileId,
                   {{kClientComPortKey, port}, {kServerComPortKey, port}});
}

void TTravokeClientConfig::SetTravokeTerminalIdForProfile(const std::string& strConfigFileLoc,
                                                          int32_t lProfileId,
                                                          const std::string& strTrvTermId) {
  WriteProfileKeys("SetTravokeTerminalIdForProfile", strConfigFileLoc, lProfileId,
                   {{kTerminalIdKey, strTrvTermId}});
}

void TTravokeClientConfig::SetApplicationForProfile(const std::string& strConfigFileLoc,
                                                    int32_t lProfileId,
                                                    const std::string& strApplication) {
  WriteProfileKeys("SetApplicationForProfile", strConfigFileLoc, lProfileId,
                   {{kApplicationIdKey, strApplication}});
}

// Clears the cache first, and swallows any failure without setting the error fields, so a failure
// shows only as fewer platforms.
void TTravokeClientConfig::GetPlatforms(const std::string& strConfigFileLoc) {
  platforms_.clear();
  try {
    const platform::IniSnapshot file = ProfileFile(strConfigFileLoc).GetINISnapshot();
    ReadNumberedList(file, kPlatformsSection, /*trim=*/true, [&](std::string record) {
      std::vector<std::string> fields;
      int16_t count = 0;
      if (common::CSVRecord().BreakOutFields(fields, count, record) != 0) return;
      // A record needs a name, EPROM ids and application ids, as in "P1,E1:E2,A1"; a record with
      // fewer than three fields or an empty id field is skipped.
      if (count < 3 || fields[1].empty() || fields[2].empty()) return;
      Platform platform{fields[0], {}, {}};
      // A record is kept only when both id fields split; partial results of a skipped record are
      // discarded with it.
      if (!SplitIds(fields[1], platform.eproms) || !SplitIds(fields[2], platform.applications))
        return;
      platforms_.push_back(std::move(platform));
    });
  } catch (...) {
    // The platforms read before the failure stay.
  }
}

int32_t TTravokeClientConfig::SaveConfiguration(const std::string& strConfigFileLoc,
                                                int32_t lProfileId, bool bNewProfile) {
  return Guarded("SaveConfiguration", [&] {
    common::TKvIniFile file = ProfileFile(strConfigFileLoc);
    // The profile and, for a new one, the count in one replace of the file,
    // the count read under the same lock: a crash leaves the old profile or
    // the new one, and two savers never take the same number.
    int32_t profile_id = lProfileId;
    std::string section = ProfileSection(profile_id);
    std::string_view refused;
    bool overflow = false;
    const bool written =
        file.UpdateINI([&](const platform::IniSnapshot& now, platform::IniChanges& changes) {
          if (bNewProfile) {
            // With a count of 4, the new profile becomes 5, its section is written, and the count
            // is set to "5" in the same update.
            const int32_t count = SafeCLng(Read(now, kGeneralSection, kProfileCountKey));
            overflow = count == std::numeric_limits<int32_t>::max();
            if (overflow) return false;
            profile_id = count + 1;
          }
          // Reassigned inside the update so that the failure message names the section that was
          // actually tried.
          section = ProfileSection(profile_id);
          for (const Key& key : kProfileKeys) {
            if (!changes.Set(section, key.name, Text(*this, key))) {
              refused = key.name;
              return false;
            }
          }
          return !bNewProfile ||
                 changes.Set(kGeneralSection, kProfileCountKey, std::to_string(profile_id));
        }) != 0;
    if (overflow) throw common::RuntimeFailure(common::kRuntimeOverflow);
    // An empty `refused` means the count's change or the update itself failed; the message then
    // names ProfileName.
    if (!written) throw WriteFailure(section, refused.empty() ? kProfileNameKey : refused);
    // The new number is recorded only after the file was written.
    if (bNewProfile) new_profile_id_ = profile_id;
  });
}

const TTravokeClientConfig::Platform* TTravokeClientConfig::PlatformAt(int32_t index) const {
  // A negative or too-large index gives null; a returned pointer is invalidated by the next
  // GetPlatforms, which clears the vector.
  if (index < 0 || static_cast<size_t>(index) >= platforms_.size()) return nullptr;
  return &platforms_[static_cast<size_t>(index)];
}

std::string TTravokeClientConfig::GetPlatFormName(int32_t lPlatformIndex) const {
  const Platform* p = PlatformAt(lPlatformIndex);
  return p ? p->name : std::string();
}

int32_t TTravokeClientConfig::GetEpromCount(int32_t lPlatformIndex) const {
  const Platform* p = PlatformAt(lPlatformIndex);
  return p ? static_cast<int32_t>(p->eproms.size()) : 0;
}

int32_t TTravokeClientConfig::GetApplicationCount(int32_t lPlatformIndex) const {
  const Platform* p = PlatformAt(lPlatformIndex);
  return p ? static_cast<int32_t>(p->applications.size()) : 0;
}

namespace {
// Stored ids are never empty after trimming, so an empty result always means an index out of
// range.
std::string ItemAt(const std::vector<std::string>& items, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return std::string();
  return items[static_cast<size_t>(index)];
}
}  // namespace

std::string TTravokeClientConfig::GetEpromName(int32_t lPlatformIndex, int32_t lEpromIndex) const {
  const Platform* p = PlatformAt(lPlatformIndex);
  return p ? ItemAt(p->eproms, lEpromIndex) : std::string();
}

std::string TTravokeClientConfig::GetApplicationName(int32_t lPlatformIndex,
                                                     int32_t lApplicationIndex) const {
  const Platform* p = PlatformAt(lPlatformIndex);
  return p ? ItemAt(p->applications, lApplicationIndex) : std::string();
}

void TTravokeClientConfig::AddUploadFileType(int32_t lFileType) {
  // Builds a bit mask: 0 clears it, while 1 and 2 set their bits, so adding 1 and then 2 gives 3;
  // any other value is ignored.
  switch (lFileType) {
    case 0:
      lUploadFileType = 0;
      break;
    case 1:
      lUploadFileType |= 1;
      break;
    case 2:
      lUploadFileType |= 2;
      break;
    default:
      break;
  }
}

}  // namespace travoke
