// QVClientSession: starts and ends the payment client's work in a process.
// StartClient makes the process's one connection controller, which takes a
// copy of the caller's settings, and connects it; StopClient ends it. The
// enrolment of a till and the upload of what was stored offline each build
// a controller for their own work and discard it afterwards.
//
// The object keeps nothing but its last failure: the controller, the
// settings copy and the log are the process's, so a second session object
// finds the first one's controller.
#pragma once

#include <cstdint>
#include <string>

#include "platform/automation/member_table.h"

namespace qvclient {

class QVClientParms;

class QVClientSession {
 public:
  static constexpr const char* kClassName = "QVClientSession";
  static constexpr const char* kNotEncryptedLine =
      "Warning: switch link is not encrypted: EncryptionLevel=";

  // Results of StartClient.
  static constexpr int32_t kOnline = 0;
  static constexpr int32_t kError = 1;
  static constexpr int32_t kOffline = 2;
  static constexpr int32_t kKeyFileUnusable = 3;

  // Connects the process's controller (made with a copy of `oParms` when
  // there is none yet). 0 online, 1 error, 2 offline, 3 the key file cannot
  // be read; after 1 or 3 the process has no controller.
  int32_t StartClient(const QVClientParms& oParms, bool bForceOfflineMode,
                      bool bMakeSecureConnection);
  // One connection to the first switch address, during which the stored
  // confirmations and offline transactions go up; the controller is
  // discarded afterwards.
  void SubmitOfflineAndConfirmTransactions(const QVClientParms& oParms, bool bMakeSecureConnection,
                                           bool bUploadOfflineReferrals);
  // Enrolment: writes the key file with the switch's public key. 0 or 1.
  // A running session ends with it.
  int32_t GenerateEncryptionKeyFile(const QVClientParms& oParms, const std::string& strMerchantID,
                                    const std::string& strClientID,
                                    const std::string& strActivationCode);
  // Ends the controller and releases the process log; the saved password
  // and card data are wiped in every case. 0, or 1 when the controller
  // could not be stopped (it remains).
  int32_t StopClient();
  // True online while the link answers, and in offline mode; otherwise the
  // controller is discarded.
  bool Connected();
  // The last status a status packet brought.
  void GetStatusCodeAndMessage(int32_t& lCode, std::string& strMessage);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

  static const platform::automation::MemberTable<QVClientSession>& Members();

 private:
  template <typename Source>
  void TakeError(const Source& source);
  void SetUnexpectedFailure(const char* method);

  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
