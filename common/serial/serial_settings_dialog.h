// The logic of the modal "Serial Settings" dialog of the download client,
// free of any window toolkit (the Qt view is in ui/). It edits one serial
// line held in a SerialLineSettings value; the caller fills the value from
// its own settings and takes it back after OK (the download client chooses
// the side of its profile and writes the profile to its file).
//
// "Auto baud" belongs to the client (device) side only: on the server side
// it is neither shown nor stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/choice_list.h"

namespace common {

// One serial line as the dialog edits it.
struct SerialLineSettings {
  bool bServerSide = false;  // the server side has no "Auto baud"
  int16_t iComPort = 0;
  int32_t lBaudRate = 0;
  std::string strParity;
  int16_t iDatabits = 0;
  double dStopBit = 0;
  int16_t iFlowControl = 0;  // 0 none, 1 XON/XOFF, 2 hardware
  bool bAutoBaud = false;

  bool operator==(const SerialLineSettings&) const = default;
};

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

  // `settings` must outlive the dialog.
  explicit frmPTSerialConfig(SerialLineSettings& settings) : settings_(settings) {}

  // Fills the lists, each on its first item, clears "Auto baud", then shows
  // the line's values. A stored value that fails its check (or a port
  // outside the list) leaves its list on the first item.
  void Load();
  // Stores the lists into the line. Returns true when the dialog is to
  // close; an unexpected failure keeps it open and the line as it was.
  bool OkClicked();

  bool ServerSide() const { return settings_.bServerSide; }

  // The controls' state; the view mirrors it.
  ChoiceList cboPort;
  ChoiceList cboBaudRate;
  ChoiceList cboParity;
  ChoiceList cboDatabits;
  ChoiceList cboStopbit;
  ChoiceList cboFlowControl;
  bool chkAutobaud = false;

 private:
  SerialLineSettings& settings_;
};

}  // namespace common
