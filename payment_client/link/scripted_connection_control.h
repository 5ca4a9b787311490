// A connection controller for tests: answers exchanges from a queue of
// canned answers, or passes them over a real link to a peer, and records
// what it was asked. The retrying exchange answers from its own queue of
// results, or, when that is empty, makes one exchange (ExchangeOnce) without
// the real controller's reconnects.
#pragma once

#include <deque>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "payment_client/link/connection_control.h"
#include "payment_client/link/exchange_once.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/switch_link.h"

namespace qvclient::testing {

class ScriptedConnectionControl : public TQVConnectionControl {
 public:
  struct Answer {
    int32_t result = 0;
    std::string header, payload;
    int32_t code = 0;  // of a failure
    std::string text;
  };
  // The header of a request as it went out.
  struct Header {
    int32_t packet_type = 0, payload_length = 0, direction = 0, attempt = 0, error_code = 0;
    std::string client_id, merchant_id;
  };
  struct Call {
    int32_t packet_type = 0, timeout_type = 0;
    std::string packet;
    bool tallomax = false;
    // Whether the retrying exchange made it, and its resend argument.
    bool retrying = false;
    bool may_resend = true;
    Header header;
    std::string payload;
  };
  // A result of the retrying exchange: -1 with `code` and `text`; 1, after
  // which the controller is offline; 0 with the answer's header and payload.
  struct Retrying {
    int32_t result = 0;
    std::string header, payload;
    int32_t code = 0;
    std::string text;
  };

  // Exchanges go over `link` (not owned) when no canned answer is waiting;
  // those for the PIN pad over `pinpad_link` when there is one.
  SwitchLink* link = nullptr;
  SwitchLink* pinpad_link = nullptr;
  int32_t link_timeout_seconds = 5;
  std::deque<Answer> answers;
  std::deque<Retrying> retrying;
  std::vector<Call> calls;
  std::string session_key, init_vector, tx_session_key, tx_init_vector;
  // The key sizes asked of GenerateSessionKeyAndIv, in bits, and whether it
  // fails.
  std::vector<int> generated_key_bits;
  bool fail_key_generation = false;
  bool secure_connection = false;
  // The ids of the current login.
  std::string merchant_id, client_id;
  int checks = 0;
  bool fail_checks = false;
  // The state that other classes read.
  bool offline = false, logged_in = false, still_connected = true;
  int32_t quorvane_index = 1;
  std::shared_ptr<allstarValidation> allstar;
  std::string allstar_card_digest;
  // What GetOfflineClientDetails answers: the details, or with a non-zero
  // code that failure.
  struct OfflineClient {
    int32_t privileges = 0, pos_features = 0;
    int32_t code = 30000;
    std::string text = "no card configuration scripted";
  } offline_client;
  // Every UpdatePosFeatures: merchant id, client id, POS features.
  struct PosFeaturesUpdate {
    std::string merchant_id, client_id;
    int32_t pos_features;
  };
  std::vector<PosFeaturesUpdate> pos_feature_updates;

  // The link closed (30001 from IsConnectionIntact).
  void CloseLink() { still_connected = false; }

  int32_t CreateObjects(const QVClientParms&) override { return 0; }
  void DestroyObjects() override {}
  bool StillConnected() override { return offline || still_connected; }
  int32_t IsConnectionIntact(const std::string&) override {
    return offline || still_connected ? 0 : Failed(30001, "Connection to Quorvane closed");
  }
  int32_t GetOfflineClientDetails(int32_t& lPrivileges, int32_t& lPosFeatures, const std::string&,
                                  const std::string&) override {
    if (offline_client.code != 0) return Failed(offline_client.code, offline_client.text);
    lPrivileges = offline_client.privileges;
    lPosFeatures = offline_client.pos_features;
    return 0;
  }
  void UpdatePosFeatures(const std::string& strMerchantID, const std::string& strClientID,
                         int32_t lPosFeatures) override {
    pos_feature_updates.push_back({strMerchantID, strClientID, lPosFeatures});
  }
  void SetClientAsLoggedIn(const std::string& strMerchantID,
                           const std::string& strClientID) override {
    merchant_id = strMerchantID;
    client_id = strClientID;
    logged_in = true;
  }
  void SetClientAsLoggedOut() override {
    merchant_id.clear();
    client_id.clear();
    logged_in = false;
  }
  bool IsClientLoggedIn() const override { return logged_in; }
  bool InOfflineMode() const override { return offline; }
  int32_t GetQuorvaneIndex() const override { return quorvane_index; }
  void StoreAllstarValidationObject(std::shared_ptr<allstarValidation> validation,
                                    const std::string& strCardDigest) override {
    allstar = std::move(validation);
    allstar_card_digest = allstar ? strCardDigest : std::string();
  }
  void GetAllstarValidationObject(std::shared_ptr<allstarValidation>& validator,
                                  std::string& strCardDigest) const override {
    validator = allstar;
    strCardDigest = allstar_card_digest;
  }

  int32_t SendAndReceive(int32_t lPacketType, int32_t lPacketTimeoutType,
                         const std::string& strOutPacket, std::string& strInHeader,
                         std::string& strInPayload, bool bTallomaxPacket,
                         QVClientTransInfo*) override {
    if (!in_retrying_) Record(lPacketType, lPacketTimeoutType, strOutPacket, bTallomaxPacket);
    if (!answers.empty()) {
      Answer a = answers.front();
      answers.pop_front();
      if (a.result != 0) return Failed(a.code, a.text);
      strInHeader = a.header;
      strInPayload = a.payload;
      return 0;
    }
    SwitchLink* to = bTallomaxPacket && pinpad_link ? pinpad_link : link;
    if (!to) return Failed(30000, "no answer scripted");
    if (to->SendPacket(strOutPacket) != 0 ||
        to->ReadPacket(link_timeout_seconds, strInHeader, strInPayload, true, false, false) != 0)
      return Failed(to->lErrorCode(), to->strErrorMessage());
    return 0;
  }
  int32_t SendAndReceiveAndRetry(TQVHeaderPkt& oHdr, int32_t lPacketType,
                                 int32_t lPacketTimeoutType, const std::string& strOutPayload,
                                 std::string& strInHeader, std::string& strInPayload,
                                 bool bTallomaxPacket, QVClientTransInfo* oTxInfo,
                                 bool bMayResend = true) override {
    std::string header;
    if (oHdr.BuildPacket(header) != 0) return Failed(oHdr.lErrorCode, oHdr.strErrorMessage()), -1;
    Record(lPacketType, lPacketTimeoutType, header + strOutPayload, bTallomaxPacket);
    calls.back().retrying = true;
    calls.back().may_resend = bMayResend;
    if (retrying.empty()) {
      in_retrying_ = true;
      const int32_t r =
          ExchangeOnce(*this, oHdr, lPacketType, lPacketTimeoutType, strOutPayload, strInHeader,
                       strInPayload, bTallomaxPacket, oTxInfo, code_, text_);
      in_retrying_ = false;
      return r;
    }
    Retrying r = retrying.front();
    retrying.pop_front();
    if (r.result == 1) offline = true;
    if (r.result != 0) {
      if (r.result < 0) Failed(r.code, r.text);
      return r.result;
    }
    if (oHdr.BreakOutPacket(r.header) != 0)
      return Failed(oHdr.lErrorCode, oHdr.strErrorMessage()), -1;
    strInHeader = r.header;
    strInPayload = r.payload;
    return 0;
  }
  // What StandInReConnect answers in turn (0 once none is left), and how
  // often it was called.
  std::deque<Answer> standin_reconnects;
  int standin_reconnect_calls = 0;
  int32_t StandInReConnect(QVClientTransInfo&, TQvClientStandinCheck&) override {
    ++standin_reconnect_calls;
    if (standin_reconnects.empty()) return 0;
    const Answer a = standin_reconnects.front();
    standin_reconnects.pop_front();
    if (a.result != 0) Failed(a.code, a.text);
    return a.result;
  }
  int32_t lErrorCode() const override { return code_; }
  std::string strErrorMessage() const override { return text_; }
  std::string GetAesSessionKey() const override { return session_key; }
  std::string GetAesInitVector() const override { return init_vector; }
  std::string GetTxAesSessionKey() const override { return tx_session_key; }
  std::string GetTxAesInitVector() const override { return tx_init_vector; }
  bool IsSecureConnection() const override { return secure_connection; }
  std::string GetCurrentMerchantID() const override { return merchant_id; }
  std::string GetCurrentClientID() const override { return client_id; }
  int32_t GenerateSessionKeyAndIv(int32_t lEncryptionType, bool bTallomaxKey) override {
    if (fail_key_generation) return Failed(30000, "no key scripted");
    const int bits = lEncryptionType == 2 ? 128 : 256;
    generated_key_bits.push_back(bits);
    (bTallomaxKey ? tx_session_key : session_key) = RandomHex(bits / 8);
    (bTallomaxKey ? tx_init_vector : init_vector) = RandomHex(16);
    return 0;
  }
  void BackgroundCheckConnection() override {
    ++checks;
    if (fail_checks) throw std::runtime_error("check failed");
  }

 private:
  void Record(int32_t lPacketType, int32_t lPacketTimeoutType, const std::string& strOutPacket,
              bool bTallomaxPacket) {
    Call call;
    call.packet_type = lPacketType;
    call.timeout_type = lPacketTimeoutType;
    call.packet = strOutPacket;
    call.tallomax = bTallomaxPacket;
    std::string header_text;
    int32_t length = 0;
    TQVHeaderPkt header;
    try {
      if (TQVHeaderPkt::CheckForCSVHeader(strOutPacket, header_text, call.payload, length) == 0 &&
          header.BreakOutPacket(header_text) == 0)
        call.header = {header.lPacketType,  header.lPayLoadLength, header.lPacketDirection,
                       header.lAttempt,     header.lPktErrorCode,  header.strClientID,
                       header.strMerchantID};
    } catch (...) {
      // Not a packet with a header (a raw test packet): nothing to read.
    }
    calls.push_back(std::move(call));
  }
  static std::string RandomHex(int bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::random_device random;
    std::string hex;
    for (int i = 0; i < bytes; ++i) {
      const unsigned byte = random() & 0xFF;
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 0xF];
    }
    return hex;
  }
  int32_t Failed(int32_t code, std::string text) {
    code_ = code;
    text_ = std::move(text);
    return 1;
  }
  int32_t code_ = 0;
  std::string text_;
  bool in_retrying_ = false;
};

}  // namespace qvclient::testing
