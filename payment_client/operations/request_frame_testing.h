// Tests of request classes: a fixture that installs the scripted connection
// controller, a fresh process configuration, a client log in a temporary
// folder (packets masked as the session's log masks them) with a reader for
// its lines, the client configuration in a temporary folder of its own, the fixed local time of 05
// Mar 2015 14:07:09 UTC (the fake clock; tests with a real peer keep the system clock) and the
// crypto bridge library of this build, and puts back what it replaced. Helpers make answer headers
// and read the requests that went out.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/encryption.h"
#include "common/qvclient_log.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/header_pkt.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "payment_client/record/payload/payload_log_masker.h"
#include "tests/support/crypto_library.h"
#include "tests/support/local_time.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace qvclient::testing {

class RequestFrameTest : public ::testing::Test {
 protected:
  static constexpr const char* kLogFile = "QvClient.log";
  static constexpr const char* kConfigFile = "QvClientConfig.ini";
  static constexpr const char* kErrorTag = "ERROR  : ";
  static constexpr const char* kInfoTag = "INFO   : ";

  // Tests that talk to a real peer wait on the system clock.
  struct SystemClock {};

  RequestFrameTest() : RequestFrameTest(SystemClock{}) { time_.emplace(testsupport::kLogTime); }
  explicit RequestFrameTest(SystemClock) {
    QVClient::ModuleState& state = QVClient::State();
    saved_parms_ = std::move(state.oParms);
    saved_log_ = std::move(state.oLog);
    saved_control_ = std::move(state.oConnectionControl);
    saved_pos_features_ = state.lPosFeatures;
    state.oParms = std::make_unique<QVClientParms>();
    parms_ = state.oParms.get();
    parms_->strConfigFileLocation = config_folder_.path();
    parms_->strConfigFileName = kConfigFile;
    auto log = std::make_shared<common::TQVClientLog>(std::make_unique<PayloadPacketLogMasker>());
    log->InitialiseLogging(log_folder_.path(), kLogFile, true, true, true, false);
    state.oLog = std::move(log);
    state.oConnectionControl = control_;
    state.lPosFeatures = 0;
    testsupport::UseCryptoLibrary(VANTICRYPT_LIBRARY_PATH);
  }
  ~RequestFrameTest() override {
    QVClient::ModuleState& state = QVClient::State();
    state.oParms = std::move(saved_parms_);
    state.oLog = std::move(saved_log_);
    state.oConnectionControl = std::move(saved_control_);
    state.lPosFeatures = saved_pos_features_;
    QVClient::gWipeSavedSecrets();
    common::SetCryptoLibrary(common::kDefaultCryptoLibrary);
  }

  // The client is not started: no connection controller.
  static void NotStarted() { QVClient::State().oConnectionControl.reset(); }
  void LogIn(const std::string& merchant_id = "M100", const std::string& client_id = "C7") {
    control_->merchant_id = merchant_id;
    control_->client_id = client_id;
    control_->logged_in = true;
  }

  // An answer header: packet type, payload length, packet error code.
  static std::string AnswerHeader(int32_t type, size_t length = 0, int32_t error_code = 0) {
    return "4.5," + std::to_string(length) + "," + TQVHeaderPkt::GetPacketTypeIDStr(type) +
           ",P,1," + std::to_string(error_code) + ",C7,M100,";
  }
  // A single exchange answers with this packet.
  void Answer(int32_t type, const std::string& payload = {}, int32_t error_code = 0) {
    control_->answers.push_back(
        {0, AnswerHeader(type, payload.size(), error_code), payload, 0, {}});
  }
  // The single exchange fails with the controller's code and text.
  void AnswerFailure(int32_t code, const std::string& text) {
    control_->answers.push_back({1, {}, {}, code, text});
  }
  // The single exchange answers with these texts as they are.
  void AnswerRaw(const std::string& header, const std::string& payload) {
    control_->answers.push_back({0, header, payload, 0, {}});
  }
  // Results of the retrying exchange.
  void RetryAnswer(int32_t type, const std::string& payload = {}) {
    control_->retrying.push_back({0, AnswerHeader(type, payload.size()), payload, 0, {}});
  }
  void RetryFailure(int32_t code, const std::string& text) {
    control_->retrying.push_back({-1, {}, {}, code, text});
  }
  void RetryOffline() { control_->retrying.push_back({1, {}, {}, 0, {}}); }

  // Every line the client log has gained, without its date prefix and
  // process tag.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : log_.Lines()) {
      const size_t tag = line.find("] ");
      lines.push_back(tag == std::string::npos ? line : line.substr(tag + 2));
    }
    return lines;
  }
  // The lines with this tag, without it.
  std::vector<std::string> LogLines(const std::string& tag) const {
    std::vector<std::string> lines;
    for (const std::string& line : LogLines())
      if (line.rfind(tag, 0) == 0) lines.push_back(line.substr(tag.size()));
    return lines;
  }
  std::vector<std::string> ErrorLines() const { return LogLines(kErrorTag); }
  static std::string ErrorLine(int32_t code, const std::string& text) {
    return "Error Code=" + std::to_string(code) + ", Error Message=" + text;
  }

  std::optional<testsupport::FixedLocalTime> time_;
  testsupport::TempFolder log_folder_;
  // The folder of the client configuration file, which starts missing.
  testsupport::TempFolder config_folder_;
  testsupport::LogFileCapture log_{log_folder_.path()};
  std::shared_ptr<ScriptedConnectionControl> control_ =
      std::make_shared<ScriptedConnectionControl>();
  QVClientParms* parms_ = nullptr;

 private:
  std::unique_ptr<QVClientParms> saved_parms_;
  std::shared_ptr<common::TQVClientLog> saved_log_;
  std::shared_ptr<TQVConnectionControl> saved_control_;
  int32_t saved_pos_features_ = 0;
};

}  // namespace qvclient::testing
