/*
 * Holds the payment client's module-wide state and the helpers the link classes share: parameters
 * and connection control reached through State(), saved login and card secrets kept apart and
 * wiped when replaced, error filtering and retry rules read from FilterError.ini, the status
 * message and status file, and file operations retried a set number of times with each failure
 * logged. Many helpers catch every exception and fall back to a default such as false, the
 * unfiltered error or nothing written; RequireParms, RequireConnectionControl and
 * gAddTrailingBackslash throw instead.
 */
#include "payment_client/link/qvclient_module.h"

#include <string.h>

#include "common/failure.h"
#include "common/kv_ini_file.h"
#include "common/logging.h"
#include "common/mervasco_string.h"
#include "payment_client/link/status_msg_convertor.h"
#include "platform/atomic_file.h"
#include "platform/format.h"
#include "platform/path.h"

namespace qvclient::QVClient {

namespace {

constexpr const char* kFilterErrorFile = "FilterError.ini";
constexpr const char* kAlternateMessages = "ALTERNATE MESSAGES";
constexpr const char* kServerErrors = "SERVER ERRORS";
constexpr const char* kServerErrorListKey = "List";
// SERVER ERRORS is read as List1 to List10.
constexpr int kServerErrorLists = 10;
constexpr const char* kRetryErrors = "RETRY ERRORS";
constexpr const char* kNumRetryErrorsKey = "NumRetryErrors";
constexpr const char* kRetryErrorKey = "RetryError";
constexpr const char* kRetryDeclinedLoginKey = "RetryDeclinedLogin";
constexpr const char* kLoginOnRetryKey = "LoginOnRetry";
constexpr const char* kTrue = "TRUE";
// Passed as the buffer size on every INI read.
constexpr int32_t kIniBufferSize = 10000;

constexpr const char* kStatusFile = "QvStatus.txt";

// A failed attempt: the file or files, the attempt's number, the file
// system's message.
constexpr const char* kCopyFailed = "Failed copying file {} -> {} , attempt={} [{}]";
constexpr const char* kOpenFailed = "Failed opening file {} , attempt={} [{}]";
constexpr const char* kDeleteFailed = "Failed deleting file {} , attempt={} [{}]";
// An unexpected failure, with its description.
constexpr const char* kCopyFileFailure = "gCopyFile() Failed - {}";
constexpr const char* kOpenFileFailure = "gOpenFile() Failed - {}";
constexpr const char* kDeleteFileFailure = "gDeleteFile() Failed - {}";

constexpr const char* kTokenPrefix = "TOK:";

// Secrets live here, apart from the rest of the state, so that only the
// functions below reach them.
struct Secrets {
  std::string strSavedPassword;
  int32_t lSavedClientType = 0;
  std::string strSavedPAN;
  std::string strSavedTrack2Data;
  ~Secrets();
};

// The static Secrets is wiped when it is destroyed at program exit as well.
Secrets::~Secrets() {
  WipeText(strSavedPassword);
  WipeText(strSavedPAN);
  WipeText(strSavedTrack2Data);
}

Secrets& SavedSecrets() {
  static Secrets secrets;
  return secrets;
}

// The old secret's bytes are zeroed before the assignment, so replacing a value does not leave the
// earlier one readable in the buffer.
void Keep(std::string& slot, const std::string& value) {
  WipeText(slot);
  slot = value;
}

// Null when no parameters are set; every caller in this file checks before use.
const QVClientParms* Parms() {
  return State().oParms.get();
}

// Only ASCII a to z are raised; other bytes pass through unchanged.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// "FilterError.ini" in the error filter folder; throws when there is no
// shared configuration or the folder is empty.
common::TKvIniFile FilterFile() {
  common::TKvIniFile ini;
  // Both RequireParms and gAddTrailingBackslash throw, which is what makes the helpers above fall
  // back.
  ini.strIniFileDir = gAddTrailingBackslash(RequireParms().strFilterErrorFilePath);
  ini.strIniFileName = kFilterErrorFile;
  return ini;
}

std::string Read(common::TKvIniFile& ini, const char* section, const std::string& key) {
  return ini.GetINIString(section, key, "", kIniBufferSize);
}

bool FilteringOn() {
  const QVClientParms* parms = Parms();
  return parms && parms->bFilterErrors;
}

// True only when filtering is on and the key's value in RETRY ERRORS reads TRUE in any letter
// case; any exception gives false.
bool RetryFlag(const char* key) {
  try {
    if (!FilteringOn()) return false;
    common::TKvIniFile ini = FilterFile();
    return Upper(Read(ini, kRetryErrors, key)) == kTrue;
  } catch (...) {
    return false;
  }
}

std::string StatusFilePath() {
  return RequireParms().strStatusFileLocation + kStatusFile;
}

void LogError(const std::string& text) {
  gLog().Logit(text, true);
}

// Runs `attempt` up to `attempts` times until it succeeds, logging each
// failure as failed(attempt number, the file system's message).
template <typename Result, typename Attempt, typename Succeeded, typename Failed>
Result WithAttempts(common::FileSystem& fs, int32_t attempts, Failed failed,
                    const char* failure_format, Result failure, Attempt attempt,
                    Succeeded succeeded) {
  try {
    // Zero or fewer attempts skip the loop and return `failure` with nothing logged.
    for (int32_t i = 1; i <= attempts; ++i) {
      Result r = attempt();
      if (succeeded(r)) return r;
      LogError(failed(i, fs.strErrorMessage()));
    }
    return failure;
  } catch (...) {
    // An exception ends all remaining attempts at once.
    LogError(platform::FormatText(failure_format, common::CurrentExceptionDescription()));
    return failure;
  }
}

}  // namespace

// Throws when no parameters are set; helpers that must work without them use Parms() instead.
const QVClientParms& RequireParms() {
  if (!State().oParms) throw common::RuntimeFailure("Object variable not set");
  return *State().oParms;
}

// One state for the module, created on first use; tests reset it by assigning a fresh ModuleState.
ModuleState& State() {
  static ModuleState state;
  return state;
}

common::TQVClientLog& gLog() {
  // Never initialised, so it writes nothing.
  static common::TQVClientLog* const nowhere = new common::TQVClientLog();
  // Callers always get a log object, the real one once State().oLog is set.
  return State().oLog ? *State().oLog : *nowhere;
}

bool gAutoResponseLogin() {
  return Parms() && Parms()->bAutoResponseLogin;
}
bool gAutoResponseLogout() {
  return Parms() && Parms()->bAutoResponseLogout;
}
bool gAutoResponseChangePassword() {
  return Parms() && Parms()->bAutoResponseChangePassword;
}
bool gAutoResponseEndSession() {
  return Parms() && Parms()->bAutoResponseEndSession;
}
bool gConvertReportDates() {
  return Parms() && Parms()->bConvertReportDates;
}
bool gConvertReportFieldsToVerbose() {
  return Parms() && Parms()->bConvertReportFieldsToVerbose;
}
bool gIsCommsObjectCreated() {
  return State().oConnectionControl != nullptr;
}

TQVConnectionControl& RequireConnectionControl() {
  if (!State().oConnectionControl) throw common::RuntimeFailure("Object variable not set");
  return *State().oConnectionControl;
}

void gSaveLoginDetails(const std::string& strPassword, int32_t lClientType) {
  Keep(SavedSecrets().strSavedPassword, strPassword);
  SavedSecrets().lSavedClientType = lClientType;
}

void gGetLoginDetails(std::string& strPassword, int32_t& lClientType) {
  strPassword = SavedSecrets().strSavedPassword;
  lClientType = SavedSecrets().lSavedClientType;
}

void gSetPosFeatures(int32_t lPosFeatures) {
  State().lPosFeatures = lPosFeatures;
}
int32_t gGetPosFeatures() {
  return State().lPosFeatures;
}

void gSaveCardData(const std::string& strPAN, const std::string& strTrack2Data) {
  Keep(SavedSecrets().strSavedPAN, strPAN);
  Keep(SavedSecrets().strSavedTrack2Data, strTrack2Data);
}

void gGetSavedCardData(std::string& strPAN, std::string& strTrack2Data) {
  strPAN = SavedSecrets().strSavedPAN;
  strTrack2Data = SavedSecrets().strSavedTrack2Data;
}

void gClearSavedCardData() {
  WipeText(SavedSecrets().strSavedPAN);
  WipeText(SavedSecrets().strSavedTrack2Data);
}

// explicit_bzero zeroes the bytes in a way the compiler may not drop; shrink_to_fit then asks to
// release the buffer.
void WipeText(std::string& text) {
  ::explicit_bzero(text.data(), text.size());
  text.clear();
  text.shrink_to_fit();
}

void gWipeLoginDetails() {
  WipeText(SavedSecrets().strSavedPassword);
  SavedSecrets().lSavedClientType = 0;
}

void gWipeSavedSecrets() {
  gWipeLoginDetails();
  gClearSavedCardData();
}

void gFilterError(int32_t lCode, const std::string& strText, int32_t& lCodeOut,
                  std::string& strTextOut) {
  // Copies first: the outputs may be the caller's own inputs.
  const int32_t code = lCode;
  const std::string text = strText;
  lCodeOut = code;
  strTextOut = text;
  try {
    if (!FilteringOn()) return;
    common::TKvIniFile ini = FilterFile();
    const std::string code_text = std::to_string(code);
    // A one-character code such as 7 keeps its text and code; "-5" has two characters and goes on
    // with an empty family.
    if (code_text.size() < 2) return;  // no family
    // The family drops the last two digits: 30150 gives 301, looked up in ALTERNATE MESSAGES.
    const std::string family = code_text.substr(0, code_text.size() - 2);
    const std::string alternate = family.empty() ? "" : Read(ini, kAlternateMessages, family);
    const std::string bracketed = "[" + code_text + "]";
    int32_t result_code = code;
    // The code must appear bracketed, as [30150], in one of the lists; the first match maps it to
    // kServerErrorCode.
    for (int i = 1; i <= kServerErrorLists; ++i) {
      if (Read(ini, kServerErrors, kServerErrorListKey + std::to_string(i)).find(bracketed) !=
          std::string::npos) {
        result_code = kServerErrorCode;
        break;
      }
    }
    // The outputs change only after every read succeeds, and the catch restores the unfiltered
    // pair if any read throws.
    strTextOut = alternate.empty() ? text : alternate;
    lCodeOut = result_code;
  } catch (...) {
    lCodeOut = code;
    strTextOut = text;
  }
}

namespace {

// `code` / 100 rounded to the nearest whole number, a half to the even one.
int32_t Hundreds(int32_t code) {
  // Integer division truncates toward zero: 3050 gives 30 (r 50, q even), 3150 gives 32 (q 31
  // odd), and -3151 gives -32 (r -51).
  int32_t q = code / 100;
  const int32_t r = code % 100;  // the sign of `code`
  const int32_t away = code < 0 ? -1 : 1;
  const int32_t half = r < 0 ? -r : r;
  if (half > 50 || (half == 50 && q % 2 != 0)) q += away;
  return q;
}

}  // namespace

// Codes match by their rounded hundreds, so 30101 and 30149 match an entry of 30100 while 30150
// rounds to 302 and does not.
bool IsRetryErrorIn(const platform::IniSnapshot& filter_file, int32_t lCode) {
  using common::MervascoString::SafeCLng;
  const int32_t n =
      SafeCLng(filter_file.GetString(kRetryErrors, kNumRetryErrorsKey, "", kIniBufferSize));
  const int32_t wanted = Hundreds(lCode);
  const auto errors = common::TKvIniFile::NumberedValues(filter_file, kRetryErrors, kRetryErrorKey,
                                                         n, kIniBufferSize);
  for (const auto& [number, value] : errors)
    if (Hundreds(SafeCLng(value)) == wanted) return true;
  // Each of RetryError1 to RetryError<n> that is missing reads as 0.
  return static_cast<int64_t>(errors.size()) < int64_t{n} && wanted == 0;
}

bool gIsRetryError(int32_t lCode) {
  try {
    if (!FilteringOn()) return false;
    // Filtering off or any exception, such as no parameters or an empty folder, gives false.
    return IsRetryErrorIn(FilterFile().GetINISnapshot(), lCode);
  } catch (...) {
    return false;
  }
}

bool gRetryDeclinedLogin() {
  return RetryFlag(kRetryDeclinedLoginKey);
}
bool gLoginOnRetry() {
  return RetryFlag(kLoginOnRetryKey);
}

void gSetStatus(const std::string& strText, int32_t lCode) {
  try {
    const QVClientParms& parms = RequireParms();
    // The localised text wins in the module state, while the status file still gets the caller's
    // text.
    std::string localised =
        TStatusMsgConvertor().LocaliseStatusMsg(parms.strConfigFileLocation, lCode);
    State().strStatusMessage = localised.empty() ? strText : localised;
    State().lStatusCode = lCode;
    if (parms.bWriteToStatusFile) gWriteStatusFile(strText, lCode);
  } catch (...) {
    // Nothing more to record.
  }
}

void gClearStatus() {
  try {
    State().lStatusCode = 0;
    State().strStatusMessage.clear();
    // With no parameters the status is cleared in memory only.
    if (Parms() && Parms()->bWriteToStatusFile) gDeleteStatusFile();
  } catch (...) {
  }
}

int32_t gGetStatusCode() {
  return State().lStatusCode;
}
std::string gGetStatusMessage() {
  return State().strStatusMessage;
}

// The file holds one line, for example "30056,Timed out waiting for response from Quorvane\r\n";
// any failure is dropped.
void gWriteStatusFile(const std::string& strText, int32_t lCode) {
  try {
    // Replaced whole, so the till never reads half a status.
    platform::WriteFileAtomically(platform::ResolvePath(StatusFilePath()),
                                  std::to_string(lCode) + "," + strText + "\r\n");
  } catch (...) {
  }
}

void gDeleteStatusFile() {
  try {
    common::FileSystem fs;
    fs.DeleteFile(StatusFilePath());
  } catch (...) {
  }
}

std::string gAddTrailingBackslash(const std::string& strFolder) {
  // An empty folder throws rather than yielding a bare separator.
  if (strFolder.empty()) throw common::RuntimeFailure(common::kRuntimeInvalidCall);
  return platform::AddTrailingSeparator(strFolder, '\\');
}

// CopyFile returning 0 counts as success; 1 is returned when every attempt fails or one throws.
int32_t gCopyFile(common::FileSystem& oFileSystem, const std::string& strSource,
                  const std::string& strTarget, int32_t lAttempts) {
  return WithAttempts<int32_t>(
      oFileSystem, lAttempts,
      [&](int32_t i, const std::string& message) {
        return platform::FormatText(kCopyFailed, strSource, strTarget, i, message);
      },
      kCopyFileFailure, 1, [&] { return oFileSystem.CopyFile(strSource, strTarget); },
      [](int32_t r) { return r == 0; });
}

// A handle above 0 counts as opened; 0 is returned when every attempt fails or one throws.
int32_t gOpenFile(common::FileSystem& oFileSystem, int16_t iMode, const std::string& strFile,
                  int32_t lAttempts) {
  return WithAttempts<int32_t>(
      oFileSystem, lAttempts,
      [&](int32_t i, const std::string& message) {
        return platform::FormatText(kOpenFailed, strFile, i, message);
      },
      kOpenFileFailure, 0, [&] { return oFileSystem.OpenFile(strFile, iMode); },
      [](int32_t h) { return h > 0; });
}

// A result of 0 counts as deleted; 1 is returned when every attempt fails or one throws.
int32_t gDeleteFile(common::FileSystem& oFileSystem, const std::string& strFile,
                    int32_t lAttempts) {
  return WithAttempts<int32_t>(
      oFileSystem, lAttempts,
      [&](int32_t i, const std::string& message) {
        return platform::FormatText(kDeleteFailed, strFile, i, message);
      },
      kDeleteFileFailure, 1, [&] { return oFileSystem.DeleteFile(strFile); },
      [](int32_t r) { return r == 0; });
}

std::string gObscureString(const std::string& strText, int16_t iKeepFirst, int16_t iKeepLast) {
  return common::ObscureString(strText, iKeepFirst, iKeepLast);
}

std::string gRepeatStar(int16_t n) {
  return common::RepeatStar(n);
}

std::string gObscureNumericStrings(const std::string& strText) {
  return common::ObscureNumericStrings(strText);
}

// Only a keyed number can be a token, and only when it starts with TOK: in any letter case, such
// as "tok:1234".
bool gIsTokenCardNumber(const std::string& strCardNumber, bool bKeyed) {
  return bKeyed && strCardNumber.size() >= 4 && Upper(strCardNumber.substr(0, 4)) == kTokenPrefix;
}

}  // namespace qvclient::QVClient
