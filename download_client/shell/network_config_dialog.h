// frmPTNetworkConfig, the download client's "Network Settings" dialog: the
// server side's TCP/IP settings of the profile being edited (three
// addresses with their ports, the connect time-out and the socket kind).
// "&OK" writes the boxes into the profile held in memory; the profile form's
// "&Apply" saves it. "&Cancel" and the close box leave the profile as it was.
#pragma once

#include <string_view>

#include "download_client/profile/travoke_client_config.h"
#include "platform/forms/form.h"

namespace travoke {

class frmPTNetworkConfig final : public platform::forms::Form {
 public:
  static constexpr std::string_view kFormName = "frmPTNetworkConfig";
  static constexpr std::string_view kCaption = "Network Settings";
  static constexpr std::string_view kNonBlockCaption = "Use non-blocking socket creation";
  static constexpr std::string_view kTimeoutLabel = "Connection Timeout";
  static constexpr std::string_view kSecondsLabel = "(Seconds)";
  static constexpr std::string_view kOkCaption = "&OK";
  static constexpr std::string_view kCancelCaption = "&Cancel";
  static constexpr size_t kAddressLength = 100;
  static constexpr size_t kPortLength = 6;
  static constexpr size_t kTimeoutLength = 2;

  // `config` (the profile being edited) must outlive the dialog.
  explicit frmPTNetworkConfig(TTravokeClientConfig& config);

 protected:
  void Form_Load() override;

 private:
  void ApplyTimeoutRule();
  void cmdOK_Click();

  TTravokeClientConfig& config_;
  platform::forms::Control* txtIP_[3];
  platform::forms::Control* txtPort_[3];
  platform::forms::Control* chkNonBlock_;
  platform::forms::Control* txtConnTimeout_;
};

}  // namespace travoke
