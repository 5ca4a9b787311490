// The logic of the modal "Serial Settings" dialog of the download client,
// free of any window toolkit (the Qt view is in ui/). It edits the serial
// line of one side of the profile held in a TTravokeClientConfig, in memory
// only; writing the profile to its file is the profile window's business.
//
// The side is chosen by the profile's lOperatingMode when the dialog loads:
// 1 the server side, any other value the client (device) side. "Auto baud"
// belongs to the client side only.
//
// Only the profile's data members are used here, so this library needs the
// profile class's header but does not link its code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/choice_list.h"
#include "download_client/shell/travoke_client_config.h"

namespace common {

class frmPTSerialConfig {
 public:
  // The dialog's texts.
  static constexpr std::string_view kCaption = "Serial Settings";
  static constexpr std::string_view kPortLabel = "COM Port ";
  static constexpr std::string_view kBaudRateLabel = "Baud Rate";
  static constexpr std::string_view kParityLabel = "Parity";
  static constexpr std::string_view kDatabitsLabel = "Databits";
  static constexpr std::string_view kStopbitLabel = "Stopbit";
  static constexpr std::string_view kFlowControlLabel = "Flow Control";
  static constexpr std::string_view kAutobaudCaption = "Auto baud";
  static constexpr std::string_view kOkCaption = "&OK";
  static constexpr std::string_view kCancelCaption = "&Cancel";

  static constexpr int32_t kServerSideMode = 1;

  explicit frmPTSerialConfig(travoke::TTravokeClientConfig& config) : config_(config) {}

  // Fills the lists, each on its first item, clears "Auto baud", then shows
  // the profile's values of the chosen side. A stored value that fails its
  // check (or a port outside the list) leaves its list on the first item.
  void Load();
  // Stores the lists into the chosen side of the profile. Returns true when
  // the dialog is to close; an unexpected failure keeps it open.
  bool OkClicked();

  bool ServerSide() const { return server_side_; }

  // The controls' state; the view mirrors it.
  ChoiceList cboPort;
  ChoiceList cboBaudRate;
  ChoiceList cboParity;
  ChoiceList cboDatabits;
  ChoiceList cboStopbit;
  ChoiceList cboFlowControl;
  bool chkAutobaud = false;

 private:
  // The settings of one side of the profile.
  struct Side {
    int16_t* port;
    int32_t* baud_rate;
    std::string* parity;
    int16_t* data_bits;
    double* stop_bits;
    int16_t* flow_control;
    bool* auto_baud;  // null on the server side
  };
  Side ChosenSide() const;

  travoke::TTravokeClientConfig& config_;
  bool server_side_ = false;
};

}  // namespace common
