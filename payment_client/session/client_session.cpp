/*
 * Implements the session entry points over the one connection controller kept in the process-wide
 * module state. StartClient, the offline upload and enrolment obtain it through MakeController,
 * which reuses an existing controller or makes one and hands it the caller's settings. The upload
 * and enrolment then always discard it, while StartClient keeps it unless the result is an error
 * or an unusable key file. Failures are copied into the session's own code and message through
 * TakeError. Any exception becomes the unexpected-failure code, with the controller dropped.
 */
#include "payment_client/session/client_session.h"

#include <memory>

#include "common/failure.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/key_file.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/transaction_file.h"
#include "payment_client/session/connection_controller.h"

namespace qvclient {
namespace {

// This text is thrown when no settings copy is held after the controller is made. It reaches the
// caller through the unexpected-failure path.
constexpr const char* kNotSetText = "Object variable or With block variable not set";

// The process's controller; null when there is none.
std::shared_ptr<QvConnectionController> Controller() {
  const auto& control = QVClient::State().oConnectionControl;
  if (!control) return nullptr;
  auto ours = std::dynamic_pointer_cast<QvConnectionController>(control);
  // A slot holding some other kind of controller raises a failure rather than returning null, so
  // callers handle it in their catch blocks.
  if (!ours) throw common::RuntimeFailure("Object doesn't support this property or method");
  return ours;
}

// The process's controller, made and given a copy of `oParms` when there is
// none. A failed copy leaves the controller in place; `failed` tells.
std::shared_ptr<QvConnectionController> MakeController(const QVClientParms& oParms, bool& failed) {
  // An existing controller is reused as it is: the new settings are ignored and failed stays
  // false, so a second start keeps the first start's settings.
  if (QVClient::gIsCommsObjectCreated()) return Controller();
  auto control = std::make_shared<QvConnectionController>();
  // The controller is installed before CreateObjects, so after a failed creation it is still in
  // the slot. The caller can then read its error and discard it.
  QVClient::State().oConnectionControl = control;
  failed = control->CreateObjects(oParms) != 0;
  return control;
}

// Stops and releases the process's controller, whatever state it is in.
void Discard() {
  auto& slot = QVClient::State().oConnectionControl;
  // Only a controller of this type gets DestroyObjects, but the slot is cleared whatever it held.
  if (auto control = std::dynamic_pointer_cast<QvConnectionController>(slot))
    control->DestroyObjects();
  slot.reset();
}

void DiscardQuietly() {
  try {
    Discard();
  } catch (...) {
    // If the discard itself threw, the slot is still emptied so no half-stopped controller stays
    // reachable.
    QVClient::State().oConnectionControl.reset();
  }
}

}  // namespace

template <typename Source>
void QVClientSession::TakeError(const Source& source) {
  lErrorCode_ = source.lErrorCode();
  strErrorMessage_ = source.strErrorMessage();
}

void QVClientSession::SetUnexpectedFailure(const char* method) {
  lErrorCode_ = common::kUnexpectedFailureCode;
  strErrorMessage_ = common::FailureText(kClassName, method, common::CurrentExceptionDescription());
}

int32_t QVClientSession::StartClient(const QVClientParms& oParms, bool bForceOfflineMode,
                                     bool bMakeSecureConnection) {
  int32_t result = kError;
  try {
    bool failed = false;
    const std::shared_ptr<QvConnectionController> control = MakeController(oParms, failed);
    // A failed creation is recorded but the method goes on. The failed flag stops the connect, and
    // the result stays kError, so the controller is discarded below.
    if (failed) TakeError(*control);

    const auto& copy = QVClient::State().oParms;
    if (!copy) throw common::RuntimeFailure(kNotSetText);
    const QVClientParms& parms = *copy;
    // A serial link is never secure, whatever the settings or caller ask. For example, serial with
    // bMakeSecure true gives secure false, and the warning below is skipped too.
    const bool secure = parms.lOperatingMode != QVPARMS_OM_SERIALCOMMS &&
                        (parms.bMakeSecure || bMakeSecureConnection);
    // The warning is only for a non-serial, non-secure link at encryption none or level 1. The
    // line ends with the level's number.
    if (!secure && parms.lOperatingMode != QVPARMS_OM_SERIALCOMMS &&
        (parms.lEncryptionType == QVPARMS_EC_NONE || parms.lEncryptionType == QVPARMS_EC_LEVEL1))
      QVClient::gLog().Logit(kNotEncryptedLine + std::to_string(parms.lEncryptionType));
    LogOfflineTransKeyAtStart(parms, QVClient::gLog());

    // The key file: needed for the link's session key, and by offline
    // working to store card numbers.
    const bool key_needed = parms.bMakeSecure || parms.lEncryptionType == QVPARMS_EC_LEVEL2 ||
                            parms.lEncryptionType == QVPARMS_EC_LEVEL3;
    if (key_needed || parms.bOfflineModeEnabled) {
      TQvEncryptionKeyFile key_file;
      if (key_file.ReadConfiguration(parms.strEncryptionKeyFileLocation) != 0) {
        // A read failure stops the start only when the link needs the key. If only offline working
        // uses it, the failure is logged and the start carries on.
        if (key_needed) {
          QVClient::gLog().Logit(key_file.strErrorMessage(), true);
          TakeError(key_file);
          result = kKeyFileUnusable;
          failed = true;
        } else {
          // The start goes on: the log is the one place its code shows.
          QVClient::gLog().LogErrorCodeAndMsg(key_file.lErrorCode(), key_file.strErrorMessage());
        }
      }
    }

    if (!failed) {
      // A connect result of 2 means the key could not be used and maps to kKeyFileUnusable. Any
      // other nonzero result is a plain error.
      switch (control->Connect(bForceOfflineMode, bMakeSecureConnection, 0, true, false)) {
        case 0:
          result = control->InOfflineMode() ? kOffline : kOnline;
          break;
        case 2:
          TakeError(*control);
          result = kKeyFileUnusable;
          break;
        default:
          TakeError(*control);
          result = kError;
          break;
      }
    }
    // Both failure results leave the process with no controller, so a later start begins afresh.
    if (result == kError || result == kKeyFileUnusable) Discard();
  } catch (...) {
    SetUnexpectedFailure("StartClient");
    result = kError;
    // A thrown failure overrides any earlier result with kError.
    DiscardQuietly();
  }
  return result;
}

void QVClientSession::SubmitOfflineAndConfirmTransactions(const QVClientParms& oParms,
                                                          bool bMakeSecureConnection,
                                                          bool bUploadOfflineReferrals) {
  try {
    bool failed = false;
    const std::shared_ptr<QvConnectionController> control = MakeController(oParms, failed);
    if (failed)
      TakeError(*control);
    else if (control->Connect(false, bMakeSecureConnection, 1, true, bUploadOfflineReferrals) != 0)
      TakeError(*control);
    // The link is closed and the controller discarded whether or not the upload worked. Failures
    // show only in lErrorCode and strErrorMessage.
    control->Disconnect();
    Discard();
  } catch (...) {
    DiscardQuietly();
  }
}

int32_t QVClientSession::GenerateEncryptionKeyFile(const QVClientParms& oParms,
                                                   const std::string& strMerchantID,
                                                   const std::string& strClientID,
                                                   const std::string& strActivationCode) {
  // The result stays 1 unless the controller was made and key generation returned 0.
  int32_t result = 1;
  try {
    bool failed = false;
    const std::shared_ptr<QvConnectionController> control = MakeController(oParms, failed);
    if (failed)
      TakeError(*control);
    else if (control->GenerateEncryptionKeyFile(strMerchantID, strClientID, strActivationCode) != 0)
      TakeError(*control);
    else
      result = 0;
    control->Disconnect();
    Discard();
  } catch (...) {
    DiscardQuietly();
    result = 1;
  }
  return result;
}

int32_t QVClientSession::StopClient() {
  int32_t result = 0;
  try {
    // With no controller, the method only releases the log and wipes the secrets, returning 0.
    if (const std::shared_ptr<QvConnectionController> control = Controller()) {
      // A fuel card's chip restrictions never outlive the session.
      control->StoreAllstarValidationObject(nullptr, std::string());
      // A failed disconnect leaves the controller in place, so a later StopClient can try again.
      if (control->Disconnect() == 0) {
        Discard();
      } else {
        TakeError(*control);
        QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
        result = 1;
      }
    }
    QVClient::State().oLog.reset();
  } catch (...) {
    SetUnexpectedFailure("StopClient");
    DiscardQuietly();
    QVClient::gLog().LogErrorCodeAndMsg(lErrorCode_, strErrorMessage_);
    result = 1;
  }
  // The saved password and card data never outlive the session.
  QVClient::gWipeSavedSecrets();
  return result;
}

bool QVClientSession::Connected() {
  try {
    const std::shared_ptr<QvConnectionController> control = Controller();
    if (!control) return false;
    if (control->StillConnected()) return true;
    control->Disconnect();
    // A dead link is disconnected and discarded here, so after a false result the process has no
    // controller.
    Discard();
  } catch (...) {
    // Any failure while checking also drops the controller, and the answer is false.
    QVClient::State().oConnectionControl.reset();
  }
  return false;
}

void QVClientSession::GetStatusCodeAndMessage(int32_t& lCode, std::string& strMessage) {
  // Both values are read from the module state, so no controller is needed.
  lCode = QVClient::gGetStatusCode();
  strMessage = QVClient::gGetStatusMessage();
}

const platform::automation::MemberTable<QVClientSession>& QVClientSession::Members() {
  using namespace platform::automation;
  using C = QVClientSession;
  // The table is built once, on the first call. The strings are the names automation callers use.
  static const MemberTable<C> table = {
      Method<&C::StartClient>("StartClient"),
      Method<&C::SubmitOfflineAndConfirmTransactions>("SubmitOfflineAndConfirmTransactions"),
      Method<&C::GenerateEncryptionKeyFile>("GenerateEncryptionKeyFile"),
      Method<&C::StopClient>("StopClient"),
      Method<&C::Connected>("Connected"),
      Method<&C::GetStatusCodeAndMessage>("GetStatusCodeAndMessage"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
  };
  return table;
}

}  // namespace qvclient
