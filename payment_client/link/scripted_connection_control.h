// A connection controller for tests: answers exchanges from a queue of
// canned answers, or passes them over a real link to a peer, and records
// what it was asked.
#pragma once

#include <deque>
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
    std::string code, text;  // of a failure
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
    if (!link) return Failed("30000", "no answer scripted");
    if (link->SendPacket(strOutPacket) != 0 ||
        link->ReadPacket(link_timeout_seconds, strInHeader, strInPayload, true, false, false) != 0)
      return Failed(std::to_string(link->lErrorCode()), link->strErrorMessage());
    return 0;
  }
  std::string lErrorCode() const override { return code_; }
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
  int32_t Failed(std::string code, std::string text) {
    code_ = std::move(code);
    text_ = std::move(text);
    return 1;
  }
  std::string code_ = "0", text_;
};

}  // namespace qvclient::testing
