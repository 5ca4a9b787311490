// The payment client's process-wide state and the functions that many of its
// classes share: error filtering through "FilterError.ini", the last status
// with its localised text and the till's status file "QvStatus.txt", file
// operations with retries, card-number masking, the card-token test and a
// folder-path function.
//
// The payment client is driven from one thread at a time; the state is one
// object per process, reached through State().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "common/qvclient_log.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/ip_controller.h"
#include "platform/ini_profile.h"

namespace qvclient {

// The connection controller; made and released by the session start and stop.
class TQVConnectionControl;
// The hidden form whose timer is the connection monitor.
class frmTimer;

namespace QVClient {

struct ModuleState {
  // The shared configuration every class reads.
  std::unique_ptr<QVClientParms> oParms;
  // The client log. Links made during a session share it, so a link never
  // outlives the log it writes to.
  std::shared_ptr<common::TQVClientLog> oLog;
  // The one connection controller; present while a session runs.
  std::shared_ptr<TQVConnectionControl> oConnectionControl;
  // The switch address fallback.
  std::unique_ptr<TQvClientIPController> oIPController;
  // The connection monitor's form, made on first use and kept for the process.
  std::shared_ptr<frmTimer> frmTimerInstance;
  // The last status reported by the switch or the PIN entry device.
  int32_t lStatusCode = 0;
  std::string strStatusMessage;
  // POS-features bit map of the last login.
  int32_t lPosFeatures = 0;
};

// The process-wide state.
ModuleState& State();

// The shared configuration and the connection controller; each throws
// common::RuntimeFailure while there is none.
const QVClientParms& RequireParms();
TQVConnectionControl& RequireConnectionControl();

// The process log, or while there is none a log that writes nothing.
common::TQVClientLog& gLog();

// The result code a server error is reported with.
inline constexpr int32_t kServerErrorCode = 99999;

// Shared configuration flags; false when there is no shared configuration.
bool gAutoResponseLogin();
bool gAutoResponseLogout();
bool gAutoResponseChangePassword();
bool gAutoResponseEndSession();
bool gConvertReportDates();
bool gConvertReportFieldsToVerbose();
// True while the connection controller exists.
bool gIsCommsObjectCreated();

// The login kept for an automatic new login. The password is held only in
// memory, never logged, and wiped by gWipeSavedSecrets().
void gSaveLoginDetails(const std::string& strPassword, int32_t lClientType);
void gGetLoginDetails(std::string& strPassword, int32_t& lClientType);
// Wipes the kept login; called when the till logs out.
void gWipeLoginDetails();
void gSetPosFeatures(int32_t lPosFeatures);
int32_t gGetPosFeatures();
// The clear card number and track 2 data kept between an offline card
// enquiry and the offline authorisation.
void gSaveCardData(const std::string& strPAN, const std::string& strTrack2Data);
void gGetSavedCardData(std::string& strPAN, std::string& strTrack2Data);
// Wipes the saved card number and track data.
void gClearSavedCardData();
// Wipes the saved password, card number and track data; called when the
// session stops.
void gWipeSavedSecrets();
// Overwrites a secret text's bytes, then empties it and releases its memory.
void WipeText(std::string& text);
// Wipes the secret texts it names when it goes out of scope, however the
// scope is left.
class WipeOnExit {
 public:
  template <typename... Texts>
  explicit WipeOnExit(Texts&... texts) : texts_{&texts...} {}
  ~WipeOnExit() {
    for (std::string* text : texts_) WipeText(*text);
  }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::vector<std::string*> texts_;
};

// The code and text a request reports after an error from the switch: with
// filtering on, the family's alternate message from "FilterError.ini" and
// 99999 for a listed server error. Callers may pass their own error
// properties as the outputs.
void gFilterError(int32_t lCode, const std::string& strText, int32_t& lCodeOut,
                  std::string& strTextOut);
// True when a configured retry error has the hundreds of `lCode`: each code
// divided by 100 and rounded, halves to the even number (30150 and 30250
// both give 302). RetryError1 to RetryError<NumRetryErrors> are looked at;
// one that is missing reads as 0.
bool gIsRetryError(int32_t lCode);
// The same answer from a parse of "FilterError.ini", whatever the filtering
// setting, in one pass over the section's keys.
bool IsRetryErrorIn(const platform::IniSnapshot& filter_file, int32_t lCode);
bool gRetryDeclinedLogin();
bool gLoginOnRetry();

// Records a status message; its text is localised from "StatusMessage.ini"
// where that has one, while the status file gets the text as received.
void gSetStatus(const std::string& strText, int32_t lCode);
// Called when an exchange begins: no status, and no status file.
void gClearStatus();
int32_t gGetStatusCode();
std::string gGetStatusMessage();
void gWriteStatusFile(const std::string& strText, int32_t lCode);
void gDeleteStatusFile();

// The folder with a trailing separator. Throws common::RuntimeFailure for the
// empty text.
std::string gAddTrailingBackslash(const std::string& strFolder);

// File operations tried up to lAttempts times, each failed attempt logged.
// Copy and delete: 0 done, 1 failed. Open: the handle, 0 when every attempt
// failed.
int32_t gCopyFile(common::FileSystem& oFileSystem, const std::string& strSource,
                  const std::string& strTarget, int32_t lAttempts);
int32_t gOpenFile(common::FileSystem& oFileSystem, int16_t iMode, const std::string& strFile,
                  int32_t lAttempts);
int32_t gDeleteFile(common::FileSystem& oFileSystem, const std::string& strFile, int32_t lAttempts);

std::string gObscureString(const std::string& strText, int16_t iKeepFirst, int16_t iKeepLast);
std::string gRepeatStar(int16_t n);
// Card numbers (13 or more digits, unbroken or in groups joined by single
// blanks or hyphens) keep their first six and last four digits.
std::string gObscureNumericStrings(const std::string& strText);
// A keyed card number that starts with "TOK:" (any letter case).
bool gIsTokenCardNumber(const std::string& strCardNumber, bool bKeyed);

}  // namespace QVClient
}  // namespace qvclient
