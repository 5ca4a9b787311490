// A connection controller for tests: answers exchanges from a queue of
// canned answers, or passes them over a real link to a peer, and records
// what it was asked.
#pragma once

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "payment_client/link/connection_control.h"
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
  struct Call {
    int32_t packet_type, timeout_type;
    std::string packet;
    bool tallomax;
  };

  // Exchanges go over `link` (not owned) when no canned answer is waiting.
  SwitchLink* link = nullptr;
  int32_t link_timeout_seconds = 5;
  std::deque<Answer> answers;
  std::vector<Call> calls;
  std::string session_key, init_vector, tx_session_key, tx_init_vector;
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

  int32_t CreateObjects(const QVClientParms&) override { return 0; }
  void DestroyObjects() override {}
  bool StillConnected() override { return offline || still_connected; }
  int32_t IsConnectionIntact(const std::string&) override {
    return offline || still_connected ? 0 : Failed(30001, "Connection to Quorvane closed");
  }
  int32_t GetOfflineClientDetails(int32_t&, int32_t&, const std::string&,
                                  const std::string&) override {
    return Failed(30000, "no card configuration scripted");
  }
  void UpdatePosFeatures(const std::string&, const std::string&, int32_t) override {}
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
    calls.push_back({lPacketType, lPacketTimeoutType, strOutPacket, bTallomaxPacket});
    if (!answers.empty()) {
      Answer a = answers.front();
      answers.pop_front();
      if (a.result != 0) return Failed(a.code, a.text);
      strInHeader = a.header;
      strInPayload = a.payload;
      return 0;
    }
    if (!link) return Failed(30000, "no answer scripted");
    if (link->SendPacket(strOutPacket) != 0 ||
        link->ReadPacket(link_timeout_seconds, strInHeader, strInPayload, true, false, false) != 0)
      return Failed(link->lErrorCode(), link->strErrorMessage());
    return 0;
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
  void BackgroundCheckConnection() override {
    ++checks;
    if (fail_checks) throw std::runtime_error("check failed");
  }

 private:
  int32_t Failed(int32_t code, std::string text) {
    code_ = code;
    text_ = std::move(text);
    return 1;
  }
  int32_t code_ = 0;
  std::string text_;
};

}  // namespace qvclient::testing
