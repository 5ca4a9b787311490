/*
 * Runs the switch login and logout over the shared request frame, builds the login payload and
 * parses the login answer. LoginSteps fills a FrameSteps with a hook for each way a login can be
 * answered: locally from configuration, offline from the controller's client details, or by
 * sending a request whose answer BreakOutPayLoad parses. Each path that grants a login records it
 * in the connection controller and saves the password and client type. Each Logout path clears
 * both. Privileges are a bit mask tested by ClientPrivilege, and LocalPrivileges builds the same
 * mask from configuration.
 */
#include "payment_client/operations/qvclient_login.h"

#include <string.h>

#include <vector>

#include "common/csv_record.h"
#include "common/encryption.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "common/qvclient_log.h"
#include "common/trim_spaces.h"
#include "common/tsocket.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/gmt_date_time.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/operations/request_frame.h"

namespace qvclient {
namespace {

// Hash selectors for GenerateHash. The password is hashed with the first, then that digest plus
// the date and time with the second.
constexpr int32_t kSha1 = 0;
constexpr int32_t kMd5 = 1;
// A login answer needs at least this many fields. Any further fields are ignored.
constexpr size_t kAnswerFields = 6;

// The local privileges: a flag sets its bit; a level of 1 or 2 sets the
// first or the second bit of its pair.
struct FlagPrivilege {
  bool QVClientParms::*setting;
  int bit;
};
// Bits 0 to 6 follow the privilege enum's order. Configuration is bit 15, archive bit 11 and batch
// bit 12.
constexpr FlagPrivilege kFlagPrivileges[] = {
    {&QVClientParms::bLocalPrivMailOrder, 0}, {&QVClientParms::bLocalPrivCustomerPresent, 1},
    {&QVClientParms::bLocalPrivECommerce, 2}, {&QVClientParms::bLocalPrivContinuousOrder, 3},
    {&QVClientParms::bLocalPrivKeyEntry, 4},  {&QVClientParms::bLocalPrivSwipeEntry, 5},
    {&QVClientParms::bLocalPrivDipEntry, 6},  {&QVClientParms::bLocalPrivConfiguration, 15},
    {&QVClientParms::bLocalPrivArchive, 11},  {&QVClientParms::bLocalPrivBatch, 12},
};
struct LevelPrivilege {
  QVPARMS_LOCALPRIVILEGE QVClientParms::*setting;
  int self_bit, all_bit;
};
// Each level privilege owns two bits, the first for QVPARMS_LP_SELF and the second for
// QVPARMS_LP_ALL. Any other level sets neither.
constexpr LevelPrivilege kLevelPrivileges[] = {
    {&QVClientParms::lLocalPrivGratuity, 7, 8},
    {&QVClientParms::lLocalPrivReport, 9, 10},
    {&QVClientParms::lLocalPrivBatchEnquiry, 13, 14},
    {&QVClientParms::lLocalPrivSearchTransaction, 16, 17},
    {&QVClientParms::lLocalPrivCancelTransaction, 18, 19},
    {&QVClientParms::lLocalPrivEndSession, 20, 21},
    {&QVClientParms::lLocalPrivReceiptInfoLookup, 22, 23},
};

// The shift is unsigned so that bit 31 yields the sign bit without signed overflow.
int32_t Bit(int bit) {
  return static_cast<int32_t>(1u << bit);
}

// Only the pay-terminal and COM-integrated types have their own letter. Report-only and any
// out-of-range value send R.
const char* ClientTypeLetter(QVLOGIN_CLIENTTYPE type) {
  switch (type) {
    case QVSESSION_CT_PAYTERMINAL:
      return "P";
    case QVSESSION_CT_COMINTEGRATED:
      return "C";
    default:
      return "R";
  }
}

// The login is recorded and kept for an automatic new login.
void RecordLogin(const std::string& merchant_id, const std::string& client_id,
                 const std::string& password, QVLOGIN_CLIENTTYPE type) {
  // The logged-in state is held in the connection controller, not in this object, so another
  // object's Logout can end this login.
  QVClient::RequireConnectionControl().SetClientAsLoggedIn(merchant_id, client_id);
  QVClient::gSaveLoginDetails(password, type);
}

void RecordLogout() {
  QVClient::RequireConnectionControl().SetClientAsLoggedOut();
  QVClient::gWipeLoginDetails();
}

}  // namespace

int32_t LocalPrivileges() {
  int32_t privileges = 0;
  try {
    // If this throws, for instance once the configuration has been reset, the catch returns 0,
    // since no bit was set yet.
    const QVClientParms& parms = QVClient::RequireParms();
    for (const FlagPrivilege& p : kFlagPrivileges)
      if (parms.*p.setting) privileges |= Bit(p.bit);
    for (const LevelPrivilege& p : kLevelPrivileges) {
      // A level sets at most one of its two bits. For gratuity, SELF gives bit 7 (0x80) and ALL
      // gives bit 8 (0x100).
      if (parms.*p.setting == QVPARMS_LP_SELF) privileges |= Bit(p.self_bit);
      if (parms.*p.setting == QVPARMS_LP_ALL) privileges |= Bit(p.all_bit);
    }
  } catch (...) {
    // Keeps the bits set so far.
  }
  return privileges;
}

// Sets both error fields and returns 1, so a step can fail in a single return.
int32_t QVClientLogin::Fail(int32_t code, std::string_view text) {
  lErrorCode_ = code;
  strErrorMessage_.assign(text);
  return 1;
}

QVLOGIN_LOGINRESPONSE QVClientLogin::Login(const std::string& strMerchantID,
                                           const std::string& strClientID,
                                           const std::string& strPassword,
                                           QVLOGIN_CLIENTTYPE lClientType) {
  // The frame's integer result is cast straight to the response enum. Frame failures arrive as
  // kLoginFrame's failure_value, QVLOGIN_LR_ERROR.
  return static_cast<QVLOGIN_LOGINRESPONSE>(
      LoginSteps(strMerchantID, strClientID, strPassword, lClientType));
}

int32_t QVClientLogin::LoginSteps(const std::string& strMerchantID, const std::string& strClientID,
                                  const std::string& strPassword, QVLOGIN_CLIENTTYPE lClientType) {
  FrameSteps steps;
  // With HeaderIds::kCaller these ids go into the request header, not the payload.
  steps.merchant_id = strMerchantID;
  steps.client_id = strClientID;
  // Runs first, so saved card data is cleared even when the login then fails. Setting bNoRetry
  // makes the payload name the switch at iRetryIndex and send that index as its last field.
  steps.before_started = [&]() -> std::optional<int32_t> {
    bNoRetry = true;
    QVClient::gClearSavedCardData();
    return std::nullopt;
  };
  // With auto-response login on, nothing is sent and no password is checked. The privileges come
  // from LocalPrivileges, and the warning is logged on every such login. The login tests show this
  // answer succeeds even while already logged in.
  steps.local_answer = [&]() -> std::optional<int32_t> {
    if (!QVClient::gAutoResponseLogin()) return std::nullopt;
    QVClient::gLog().Logit(std::string(kLocalLoginWarning));
    lPrivileges_ = LocalPrivileges();
    RecordLogin(strMerchantID, strClientID, strPassword, lClientType);
    return QVLOGIN_LR_LOGGEDIN;
  };
  // On failure the controller's code and message are copied and no login is recorded. On success
  // the privileges and POS features come from the offline client details.
  steps.offline_answer = [&]() -> int32_t {
    int32_t privileges = 0, pos_features = 0;
    TQVConnectionControl& control = QVClient::RequireConnectionControl();
    if (control.GetOfflineClientDetails(privileges, pos_features, strClientID, strMerchantID) !=
        0) {
      lErrorCode_ = control.lErrorCode();
      strErrorMessage_ = control.strErrorMessage();
      return QVLOGIN_LR_ERROR;
    }
    lPrivileges_ = privileges;
    QVClient::gSetPosFeatures(pos_features);
    RecordLogin(strMerchantID, strClientID, strPassword, lClientType);
    return QVLOGIN_LR_LOGGEDIN;
  };
  steps.build_payload = [&](std::string& payload) {
    return GetPayload(strMerchantID, strClientID, strPassword, lClientType, payload);
  };
  steps.parse_answer = [&](const std::string& payload) -> int32_t {
    // BreakOutPayLoad updates the privileges and the process-wide POS features for refusals too.
    // Only a granted login goes on to write them for this till and record the login.
    const QVLOGIN_LOGINRESPONSE response = BreakOutPayLoad(payload);
    // Only a granted login brings the POS features into the card
    // configuration: a refusal's values are not the till's.
    if (response == QVLOGIN_LR_LOGGEDIN) {
      QVClient::RequireConnectionControl().UpdatePosFeatures(strMerchantID, strClientID,
                                                             QVClient::gGetPosFeatures());
      // A refusal or an unknown letter never reaches this line, so the saved password stays empty
      // after one.
      RecordLogin(strMerchantID, strClientID, strPassword, lClientType);
    }
    return response;
  };
  return RunRequestFrame(kLoginFrame, steps, lErrorCode_, strErrorMessage_);
}

// Every path, whether local, offline or answered, ends in RecordLogout. The answer's payload is
// ignored.
int32_t QVClientLogin::Logout() {
  FrameSteps steps;
  steps.local_answer = []() -> std::optional<int32_t> {
    if (!QVClient::gAutoResponseLogout()) return std::nullopt;
    RecordLogout();
    return 0;
  };
  steps.offline_answer = [] {
    RecordLogout();
    return 0;
  };
  steps.parse_answer = [](const std::string&) {
    RecordLogout();
    return 0;
  };
  return RunRequestFrame(kLogoutFrame, steps, lErrorCode_, strErrorMessage_);
}

// Values 0 to 27 test the matching bit of lPrivileges. The enum's 28 and 29 test bits 30 and 31,
// so bits 28 and 29 are never consulted. Value 30 tests bit 0 of the extended privileges, and any
// other value, negative or above 30, is false.
bool QVClientLogin::ClientPrivilege(QVLOGIN_PRIVILEGES lPrivilege) const {
  const int32_t value = lPrivilege;
  if (value >= 0 && value <= 27) return (lPrivileges_ & Bit(value)) != 0;
  if (value == QVLOGIN_PRIV_ACTIVATECLIENT) return (lPrivileges_ & Bit(30)) != 0;
  if (value == QVLOGIN_PRIV_TFREFUND) return (lPrivileges_ & Bit(31)) != 0;
  if (value == QVLOGIN_PRIV_CLOUDPAYMENT) return (lExtendedPrivileges_ & Bit(0)) != 0;
  return false;
}

QVLOGIN_LOGINRESPONSE QVClientLogin::BreakOutPayLoad(const std::string& strPayLoad) {
  return common::Guard(
      "QVClientLogin", "BreakOutPayload", lErrorCode_, strErrorMessage_, QVLOGIN_LR_ERROR, [&] {
        using common::MervascoString::SafeCLng;
        common::CSVRecord csv;
        std::vector<std::string> fields;
        int16_t count = 0;
        // The payload is put before the message. An unclosed quote is one way to fail here.
        if (csv.BreakOutFields(fields, count, strPayLoad) != 0) {
          Fail(kBreakOutFailedCode, strPayLoad + " - " + std::string(kBreakOutFailedText));
          return QVLOGIN_LR_ERROR;
        }
        // Fewer than six fields fails before any field is read, so every earlier value is kept.
        if (count < static_cast<int16_t>(kAnswerFields)) {
          Fail(kFieldCountCode, kFieldCountText);
          return QVLOGIN_LR_ERROR;
        }
        struct Refusal {
          const char* code;
          QVLOGIN_LOGINRESPONSE response;
          std::string_view text;
        };
        static constexpr Refusal kRefusals[] = {
            {"R", QVLOGIN_LR_INVALIDDATETIME, kInvalidDateTimeText},
            {"D", QVLOGIN_LR_PASSWORDINVALID, kInvalidPasswordText},
            {"P", QVLOGIN_LR_PASSWORDEXPIRED, kPasswordExpiredText},
            {"M", QVLOGIN_LR_ALREADYLOGGEDIN, kAlreadyLoggedInText},
        };
        QVLOGIN_LOGINRESPONSE response = QVLOGIN_LR_ERROR;
        // Only an exact capital A grants the login.
        if (fields[0] == "A") {
          response = QVLOGIN_LR_LOGGEDIN;
        } else {
          // A refusal is a result, not an error. It logs one line with code 100 and its text, and
          // this code sets no error field for it.
          for (const Refusal& r : kRefusals) {
            if (fields[0] != r.code) continue;
            response = r.response;
            QVClient::gLog().LogErrorCodeAndMsg(kRefusalCode, std::string(r.text));
          }
          // An unknown letter is an error, yet the fields below are still read.
          if (response == QVLOGIN_LR_ERROR) Fail(kUnknownResponseCode, kUnknownResponseText);
        }
        // These are read whatever the first field said. For example, "X,20150305,140710,3,64,0"
        // fails with 30040 but still sets privileges 3 and POS features 64.
        strGmtDate_ = common::TrimSpaces(fields[1]);
        strGmtTime_ = common::TrimSpaces(fields[2]);
        lPrivileges_ = SafeCLng(common::TrimSpaces(fields[3]));
        lPosFeatures_ = SafeCLng(common::TrimSpaces(fields[4]));
        // This writes the process-wide value before anyone knows whether the login was granted.
        QVClient::gSetPosFeatures(lPosFeatures_);
        lExtendedPrivileges_ = SafeCLng(common::TrimSpaces(fields[5]));
        return response;
      });
}

// The ids are unused. Guard gets the TQVClientLogin class name and 1 as its failure value.
int32_t QVClientLogin::GetPayload(const std::string&, const std::string&,
                                  const std::string& strPassword, QVLOGIN_CLIENTTYPE lClientType,
                                  std::string& strOutPayload) {
  return common::Guard("TQVClientLogin", "GetPayload", lErrorCode_, strErrorMessage_, 1,
                       [&] { return BuildPayload(strPassword, lClientType, strOutPayload); });
}

// The payload is date, time, hash and client type letter. In TCP/IP mode four more fields follow:
// this machine's address, the switch address, its port, and the retry index or 1.
int32_t QVClientLogin::BuildPayload(const std::string& strPassword, QVLOGIN_CLIENTTYPE lClientType,
                                    std::string& payload) {
  QvDate gmt_date;
  std::string gmt_time;
  // A clock failure returns kGmtFailedCode before any hashing.
  if (TDateTime().GetGmtDateTime(gmt_date, gmt_time) != 0)
    return Fail(kGmtFailedCode, kGmtFailedText);
  const std::string date = gmt_date.Format();

  // Neither the password nor its digests are kept: the hash is made anew
  // from the request's own date and time.
  common::TEncryption encryption;
  std::string password_digest, hash;
  std::string hash_input;
  // The && skips the second hash when the first fails. hash_input is assigned inside the call so
  // the wipe below can reach it.
  const bool hashed =
      encryption.GenerateHash(kSha1, strPassword, password_digest) == 0 &&
      encryption.GenerateHash(kMd5, hash_input = password_digest + date + gmt_time, hash) == 0;
  // The password's digest logs in as well as the password does.
  ::explicit_bzero(password_digest.data(), password_digest.size());
  ::explicit_bzero(hash_input.data(), hash_input.size());
  // The wipes come before this return, so the digests are cleared even on failure. The message is
  // the encryption object's own.
  if (!hashed) return Fail(kDigestFailedCode, encryption.strErrorMessage());

  std::string out = date + "," + gmt_time + "," + hash + "," + ClientTypeLetter(lClientType);
  const QVClientParms& parms = QVClient::RequireParms();
  // Any mode other than TCP/IP ends the payload with two empty fields, ",,".
  if (parms.lOperatingMode != QVPARMS_OM_TCPIPCOMMS) {
    payload = out + ",,";
    return 0;
  }
  std::string address;
  // A failed address lookup sends an empty address field instead of failing the payload.
  if (common::TSocket().GetIPAddress("", address) != 0) address.clear();
  const int32_t index =
      bNoRetry ? iRetryIndex : QVClient::RequireConnectionControl().GetQuorvaneIndex();
  const std::string& switch_address = index == 2   ? parms.strIPAddress2
                                      : index == 3 ? parms.strIPAddress3
                                                   : parms.strIPAddress1;
  const int32_t port = index == 2 ? parms.lPort2 : index == 3 ? parms.lPort3 : parms.lPort1;
  out += "," + address + "," + switch_address + "," + std::to_string(port) + "," +
         (bNoRetry ? std::to_string(iRetryIndex) : std::string("1"));
  payload = std::move(out);
  return 0;
}

const platform::automation::MemberTable<QVClientLogin>& QVClientLogin::Members() {
  using namespace platform::automation;
  using C = QVClientLogin;
  // Built once on first use. bNoRetry and iRetryIndex are the only writable entries.
  static const MemberTable<C> table = {
      Method<&C::Login>("Login"),
      Method<&C::Logout>("Logout"),
      Method<&C::ClientPrivilege>("ClientPrivilege"),
      Method<&C::BreakOutPayLoad>("BreakOutPayLoad"),
      Method<&C::GetPayload>("GetPayload"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::strGmtDate>("strGmtDate"),
      ReadOnly<&C::strGmtTime>("strGmtTime"),
      ReadOnly<&C::lPrivileges>("lPrivileges"),
      platform::automation::Property<&C::bNoRetry>("bNoRetry"),
      platform::automation::Property<&C::iRetryIndex>("iRetryIndex"),
      ReadOnly<&C::lPosFeatures>("lPosFeatures"),
  };
  return table;
}

}  // namespace qvclient
