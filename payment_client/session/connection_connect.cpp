// Connecting the controller: the switch link or offline working, the
// session-key exchange with its address changes and public-key refreshes,
// the replay's single connect, and the enrolment of a till.
#include <filesystem>
#include <string>

#include "common/encryption.h"
#include "common/failure.h"
#include "payment_client/cards/card_dates.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/key_file.h"
#include "payment_client/link/public_key.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/session_key.h"
#include "payment_client/offline/submit_offline.h"
#include "payment_client/session/connection_controller.h"
#include "platform/atomic_file.h"
#include "platform/format.h"
#include "platform/path.h"

#ifndef QVCLIENT_VERSION_MAJOR
#error "the build names the library's version"
#endif

namespace qvclient {
namespace {

constexpr const char* kNotSetText = "Object variable or With block variable not set";
constexpr const char* kKeyFileBackupSuffix = ".bak";
// A key's fingerprint: the start of the SHA-1 of its hexadecimal text.
constexpr size_t kFingerprintLength = 16;
// The activation code's digests as hexadecimal text.
constexpr size_t kSha1HexLength = 40;
constexpr size_t kMd5HexLength = 32;
constexpr size_t kEnrolmentKeyLength = 32;

// True only for the two encryption levels that call for an AES session key; any other level lets a
// plain link go online without a key exchange.
bool Level2Or3(int32_t level) {
  return level == QVPARMS_EC_LEVEL2 || level == QVPARMS_EC_LEVEL3;
}

// Returns "?" when hashing fails, so a log line can still be written; otherwise it returns the
// first 16 characters of the hash text.
std::string Fingerprint(const std::string& key) {
  std::string hash;
  if (common::TEncryption().GenerateHash(0, key, hash) != 0) return "?";
  return hash.substr(0, kFingerprintLength);
}

}  // namespace

// Both the main and the Tallomax key/IV pairs are handed to WipeText, so neither is left in the
// strings when the controller goes.
QvConnectionController::~QvConnectionController() {
  QVClient::WipeText(strAesSessionKey_);
  QVClient::WipeText(strAesInitVector_);
  QVClient::WipeText(strTxAesSessionKey_);
  QVClient::WipeText(strTxAesInitVector_);
}

std::string QvConnectionController::VersionLine() {
  return platform::FormatText("QvClient Dll v{}.{}.{}", QVCLIENT_VERSION_MAJOR,
                              QVCLIENT_VERSION_MINOR, QVCLIENT_VERSION_REVISION);
}

// Throws instead of returning a null reference when the shared parameters have not been loaded;
// every method here that reads settings goes through this check first.
const QVClientParms& QvConnectionController::Parms() const {
  const auto& parms = QVClient::State().oParms;
  if (!parms) throw common::RuntimeFailure(kNotSetText);
  return *parms;
}

// Same guard for the comms object; callers may therefore call Comm() repeatedly without checking
// it.
TQuorvaneComms& QvConnectionController::Comm() const {
  if (!oComm_) throw common::RuntimeFailure(kNotSetText);
  return *oComm_;
}

// A serial link is never secure, whatever the caller or the parameters ask; otherwise either the
// call's flag or the bMakeSecure setting is enough.
bool QvConnectionController::SecureLink(bool bMakeSecureConnection) const {
  const QVClientParms& parms = Parms();
  return parms.lOperatingMode != QVPARMS_OM_SERIALCOMMS &&
         (bMakeSecureConnection || parms.bMakeSecure);
}

bool QvConnectionController::NeedsSessionKey(bool secure) const {
  return secure || Level2Or3(Parms().lEncryptionType);
}

// Sets the flag before logging, so Connect's later upload check (which needs !bOfflineMode_) sees
// the fallback.
void QvConnectionController::GoOffline() {
  bOfflineMode_ = true;
  QVClient::gLog().Logit(kOfflineLine);
}

void QvConnectionController::OnlineLine() const {
  if (Parms().bOfflineModeEnabled) QVClient::gLog().Logit(kOnlineLine);
}

// Copies the comms object's error into this controller, where Connect's and the Disconnect
// methods' logging reads it.
void QvConnectionController::TakeCommError() {
  lErrorCode_ = Comm().lErrorCode();
  strErrorMessage_ = Comm().strErrorMessage();
}

// Returns 1 so callers can write `return TakeError(x)` or `result = TakeError(x)` to record a
// failure and fail in one step.
template <typename Source>
int32_t QvConnectionController::TakeError(const Source& source) {
  lErrorCode_ = source.lErrorCode();
  strErrorMessage_ = source.strErrorMessage();
  return 1;
}

void QvConnectionController::SubmitOfflineTransactions(bool bUploadOfflineReferrals) {
  const QVClientParms& parms = Parms();
  TQVSubmitOfflineTransactions().SubmitTransactions(
      parms.strOfflineTransFileLocation, parms.bOfflineEncryptTransFile,
      !parms.strOfflineBackupTransFileLocation.empty(), parms.strOfflineBackupTransFileLocation,
      bUploadOfflineReferrals);
}

// Returns 0 when online or working offline, 1 on failure (error logged), and 2 when the key file
// cannot be read, in which case the error is recorded but not logged and the link stays open.
int32_t QvConnectionController::Connect(bool bForceOfflineMode, bool bMakeSecureConnection,
                                        int32_t lServerIndex, bool bStartupConnection,
                                        bool bUploadOfflineReferrals) {
  return Run("Connect", 1, [&] {
    QVClient::gLog().Logit(VersionLine());
    const QVClientParms& parms = Parms();
    TQuorvaneComms& comm = Comm();
    const bool secure = SecureLink(bMakeSecureConnection);
    comm.bSecureConnection = secure;
    // Offline working exists only on a TCP/IP link.
    const bool offline_allowed =
        parms.lOperatingMode == QVPARMS_OM_TCPIPCOMMS && parms.bOfflineModeEnabled;

    int32_t result = 1;
    if (bForceOfflineMode && offline_allowed) {
      comm.StartClient(false, true, 0, false);  // the PIN-pad side alone
      bOfflineMode_ = true;
      QVClient::gLog().Logit(kForcedOfflineLine);
      result = 0;
    } else {
      // Inside a replay or an upload (a retry reconnecting) neither starts again.
      const bool stored_work = StoredWorkRunning();
      // Local confirmations run before the main link is started; StoredWorkRunning is read once,
      // before either scope exists, so the same value guards this step and the upload below.
      if (bStartupConnection && parms.bLocalConfirmEnabled && !stored_work) {
        const StoredWorkScope scope(*this);
        ProcessLocalConfirmRequests(secure);
      }
      // Cleared before each start, so a forced-offline state from an earlier call does not survive
      // a successful reconnect.
      bOfflineMode_ = false;
      if (comm.StartClient(true, true, lServerIndex, false) != 0) {
        if (offline_allowed) {
          GoOffline();
          result = 0;
        } else {
          TakeCommError();
        }
      } else if (!NeedsSessionKey(secure)) {
        OnlineLine();
        result = 0;
      } else {
        TQvEncryptionKeyFile key_file;
        if (key_file.ReadConfiguration(parms.strEncryptionKeyFileLocation) != 0) {
          TakeError(key_file);
          result = 2;  // the link stays open
        } else {
          result = ExchangeSessionKey(key_file, secure);
        }
      }
      // Stored offline transactions go up only over a link that is open:
      // never after falling back to offline working.
      if (result == 0 && !bOfflineMode_ && parms.bOfflineModeEnabled && !stored_work) {
        const StoredWorkScope scope(*this);
        SubmitOfflineTransactions(bUploadOfflineReferrals);
      }
    }
    if (result == 1) QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
    return result;
  });
}

// Tries up to kKeyAttempts times while the result stays 1. Example: a refusal at index 0 stops the
// client, restarts at NextQuorvaneIndex(0) and loops to try the key there; kNoKey and
// kRefreshFailed also loop, against the same address.
int32_t QvConnectionController::ExchangeSessionKey(TQvEncryptionKeyFile& oKeyFile, bool secure) {
  const bool offline_allowed =
      Parms().lOperatingMode == QVPARMS_OM_TCPIPCOMMS && Parms().bOfflineModeEnabled;
  int32_t result = 1;
  for (int attempt = 0; attempt < kKeyAttempts && result == 1; ++attempt) {
    const KeyAttempt outcome = TrySessionKey(oKeyFile, secure);
    if (outcome == KeyAttempt::kAccepted) {
      OnlineLine();
      result = 0;
    } else if (outcome == KeyAttempt::kRefused) {
      // The switch refused the key: try the next address.
      TQuorvaneComms& comm = Comm();
      comm.StopClient();
      const int32_t next = NextQuorvaneIndex(comm.lConnectionIndex());
      QVClient::gLog().Logit(kKeyExchangeFailedLine + std::to_string(next));
      // A failed restart on a TCP/IP link with offline working enabled drops to offline and ends
      // the loop with 0; otherwise the comms error is kept and the next attempt goes ahead on the
      // link as it stands.
      if (comm.StartClient(true, true, next, true) != 0) {
        if (offline_allowed) {
          GoOffline();
          result = 0;
        } else {
          TakeCommError();
        }
      }
    }
  }
  return result;
}

QvConnectionController::KeyAttempt QvConnectionController::TrySessionKey(
    TQvEncryptionKeyFile& oKeyFile, bool secure) {
  // A secure link always uses level 3 (256-bit) keys, whatever level the parameters set.
  if (GenerateSessionKeyAndIv(secure ? QVPARMS_EC_LEVEL3 : Parms().lEncryptionType, false) != 0)
    return KeyAttempt::kNoKey;
  TQVClientSessionKey session_key;
  if (session_key.SendSessionKey(oKeyFile.strKey, strAesSessionKey_, strAesInitVector_,
                                 oKeyFile.lKeyIndex, false) != 0) {
    TakeError(session_key);
    // Any failure other than kRejectedCode is reported as a refusal, which sends
    // ExchangeSessionKey to the next address.
    if (session_key.lErrorCode() != TQVClientSessionKey::kRejectedCode) return KeyAttempt::kRefused;
    // Refused under a key the switch no longer holds: fetch its key in the
    // clear and send the same session key under it.
    if (GetNewRsaPublicKey(oKeyFile, true, "", "") != 0 || !SendKeyAgain(oKeyFile))
      return KeyAttempt::kRefused;
    return KeyAttempt::kAccepted;
  }
  // Expiry is checked only after the switch has accepted the session key, because the new public
  // key is then requested over that session.
  const QvDate today = QvDate::FromDays(CardDates::LocalToday());
  if (oKeyFile.dtKeyExpiryDate < today) {
    // The key has expired: a new one, asked for under the session key just
    // agreed, and the session key again under it.
    if (GetNewRsaPublicKey(oKeyFile, false, "", "") != 0 || !SendKeyAgain(oKeyFile))
      return KeyAttempt::kRefreshFailed;
  }
  return KeyAttempt::kAccepted;
}

// Resends the current session key and IV under whatever key oKeyFile now holds, so it must follow
// a successful GetNewRsaPublicKey that has updated oKeyFile.
bool QvConnectionController::SendKeyAgain(const TQvEncryptionKeyFile& oKeyFile) {
  TQVClientSessionKey session_key;
  if (session_key.SendSessionKey(oKeyFile.strKey, strAesSessionKey_, strAesInitVector_,
                                 oKeyFile.lKeyIndex, false) == 0)
    return true;
  TakeError(session_key);
  return false;
}

// Unlike Connect, this makes one key attempt with no address change, no offline fallback, no local
// confirmations and no upload; the secure flag is used as passed, without SecureLink's serial-mode
// check.
int32_t QvConnectionController::InternalConnect(int32_t lServerIndex, bool bMakeSecureConnection) {
  return Run("InternalConnect", 1, [&] {
    bOfflineMode_ = false;
    if (Comm().StartClient(true, true, lServerIndex, false) != 0) {
      TakeCommError();
      return 1;
    }
    int32_t result = 0;
    if (Level2Or3(Parms().lEncryptionType) || bMakeSecureConnection) {
      TQvEncryptionKeyFile key_file;
      if (key_file.ReadConfiguration(Parms().strEncryptionKeyFileLocation) != 0)
        result = TakeError(key_file);
      else if (TrySessionKey(key_file, bMakeSecureConnection) != KeyAttempt::kAccepted)
        result = 1;
    }
    if (result == 0)
      OnlineLine();
    else
      QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
    return result;
  });
}

// Always returns 0 and never marks the client logged out; a failed stop is only recorded and
// logged.
void QvConnectionController::InternalDisconnect() {
  Run("InternalDisconnect", 0, [&] {
    if (Comm().StopClient() != 0) {
      TakeCommError();
      QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
    }
    return 0;
  });
}

// The client is marked logged out only when the link actually stops; on failure the logged-in
// state is left as it was.
int32_t QvConnectionController::Disconnect() {
  return Run("Disconnect", 1, [&] {
    if (Comm().StopClient() == 0) {
      SetClientAsLoggedOut();
      return 0;
    }
    TakeCommError();
    QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
    return 1;
  });
}

int32_t QvConnectionController::GenerateSessionKeyAndIv(int32_t lEncryptionType,
                                                        bool bTallomaxKey) {
  return Run("GenerateSessionKeyAndIv", 1, [&] {
    common::TEncryption encryption;
    std::string key, iv;
    // Level 2 gets a 128-bit key; every other level, including level 3, gets 256 bits.
    if (encryption.GenerateAesKey(lEncryptionType == QVPARMS_EC_LEVEL2 ? 128 : 256, key) != 0) {
      lErrorCode_ = kNoAesKeyCode;
      strErrorMessage_ = encryption.strErrorMessage();
      return 1;
    }
    if (encryption.GenerateAesIV(iv) != 0) {
      QVClient::WipeText(key);
      lErrorCode_ = kNoAesIvCode;
      strErrorMessage_ = encryption.strErrorMessage();
      return 1;
    }
    // The new values are built in locals and the old ones wiped only after both succeed, so a
    // failure leaves the previous key and IV in place.
    std::string& key_slot = bTallomaxKey ? strTxAesSessionKey_ : strAesSessionKey_;
    std::string& iv_slot = bTallomaxKey ? strTxAesInitVector_ : strAesInitVector_;
    QVClient::WipeText(key_slot);
    QVClient::WipeText(iv_slot);
    key_slot = std::move(key);
    iv_slot = std::move(iv);
    return 0;
  });
}

// Returns 0 when the new key is fetched and saved into the folder; a fetch or save failure records
// the error and returns 1; a failed backup write throws before the key file is touched.
int32_t QvConnectionController::GetNewRsaPublicKey(TQvEncryptionKeyFile& oKeyFile,
                                                   bool bSessionDeclined,
                                                   const std::string& strMerchantID,
                                                   const std::string& strClientID) {
  return Run("GetNewRsaPublicKey", 1, [&] {
    // Copied before the fetch changes oKeyFile, so the log line can compare the old and new
    // fingerprints.
    const std::string old_key = oKeyFile.strKey;
    TQVClientPublicKey public_key;
    if (public_key.GetPublicKey(oKeyFile, bSessionDeclined, strMerchantID, strClientID, false) != 0)
      return TakeError(public_key);
    const std::string& folder = Parms().strEncryptionKeyFileLocation;
    if (bSessionDeclined) {
      // A key that came in the clear replaces the file only with the old
      // file kept beside it.
      const std::string path = platform::ResolvePath(QVClient::gAddTrailingBackslash(folder) +
                                                     std::string(TQvEncryptionKeyFile::kFileName));
      std::string previous;
      // If the current file cannot be read (for example it does not exist), no backup is made and
      // the update still goes ahead.
      if (const platform::Status read = platform::ReadWholeFile(path, previous); read.ok()) {
        if (const platform::Status kept = platform::WriteFileAtomically(
                path + kKeyFileBackupSuffix, previous, platform::kStoreFileMode);
            !kept.ok())
          throw common::RuntimeFailure(kept.ToString());
      }
    }
    if (oKeyFile.UpdateConfiguration(folder) != 0) return TakeError(oKeyFile);
    if (bSessionDeclined)
      QVClient::gLog().Logit(platform::FormatText(kKeyReplacedLine, Fingerprint(old_key),
                                                  Fingerprint(oKeyFile.strKey)));
    return 0;
  });
}

int32_t QvConnectionController::GenerateEncryptionKeyFile(const std::string& strMerchantID,
                                                          const std::string& strClientID,
                                                          const std::string& strActivationCode) {
  // Starts its own link at server index 0, fetches the key, then stops the link whether or not the
  // fetch worked; the stop's result is ignored and the fetch's result is returned.
  return Run("GenerateEncryptionKeyFile", 1, [&] {
    // The temporary key made from the activation code never outlives the
    // enrolment.
    const QVClient::WipeOnExit wipe(strAesSessionKey_, strAesInitVector_);
    bOfflineMode_ = false;
    if (Comm().StartClient(true, true, 0, false) != 0) {
      TakeCommError();
      return 1;
    }
    TQvEncryptionKeyFile key_file;
    const int32_t result =
        GetNewPublicKeyDetails(strMerchantID, strClientID, strActivationCode, key_file);
    Comm().StopClient();
    return result;
  });
}

int32_t QvConnectionController::GetNewPublicKeyDetails(const std::string& strMerchantID,
                                                       const std::string& strClientID,
                                                       const std::string& strActivationCode,
                                                       TQvEncryptionKeyFile& oKeyFile) {
  return Run("GetNewPublicKeyDetails", 1, [&] {
    common::TEncryption encryption;
    std::string sha1, md5;
    // The digests of the activation code are wiped whichever way the lambda ends.
    const QVClient::WipeOnExit wipe_digests(sha1, md5);
    if (encryption.GenerateHash(0, strActivationCode, sha1) != 0 ||
        encryption.GenerateHash(1, strActivationCode, md5) != 0) {
      lErrorCode_ = kDigestCode;
      strErrorMessage_ = encryption.strErrorMessage();
      return 1;
    }
    // Guards the fixed offsets below; a shorter digest would otherwise make assign or append go
    // past the string's end.
    if (sha1.size() < kSha1HexLength || md5.size() < kMd5HexLength)
      throw common::RuntimeFailure(common::kRuntimeInvalidCall);
    QVClient::WipeText(strAesSessionKey_);
    QVClient::WipeText(strAesInitVector_);
    // Key: the first 128 bits of the SHA-1. IV: the SHA-1's last 32 bits,
    // then the first 96 bits of the MD5.
    strAesSessionKey_.assign(sha1, 0, kEnrolmentKeyLength);
    // Worked through: key = sha1[0..31] (32 hex characters = 128 bits); IV = sha1[32..39] (40 - 32
    // = 8 characters) followed by md5[0..23] (32 - 8 = 24 characters), which also makes 32
    // characters.
    strAesInitVector_.assign(sha1, kEnrolmentKeyLength, kSha1HexLength - kEnrolmentKeyLength);
    strAesInitVector_.append(md5, 0, kEnrolmentKeyLength - (kSha1HexLength - kEnrolmentKeyLength));
    // The key size is set before the request, so the key file asks for the configured default RSA
    // size; the request goes out under the activation-derived key, not in the clear
    // (bSessionDeclined is false).
    oKeyFile.lKeySize = Parms().lDefaultRsaKeySize;
    return GetNewRsaPublicKey(oKeyFile, false, strMerchantID, strClientID);
  });
}

}  // namespace qvclient
