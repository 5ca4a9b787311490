// frmPTSerialConfig, the configurator's "Printer Settings" dialog: the
// serial line and the paper-cut sequence of the direct serial receipt
// printer. It works on the printer port settings that the wizard shares
// with it: shows them when it loads and writes the edited values back on
// OK; Cancel and the close box leave them as they were.
//
// This is the configurator's own dialog, apart from the download client's
// common::frmPTSerialConfig: its port list starts with the two parallel
// ports, it has the paper-cut box and no automatic baud rate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/forms/form.h"

namespace mervascoconfig {

// The printer port settings of the wizard, loaded from and saved to the
// add-in's settings with the rest of its choices.
struct PrinterPortSettings {
  std::string strPort;
  int32_t lBaudRate = 0;
  std::string strParity;
  int16_t iDatabits = 0;
  double dStopbit = 0;
  int16_t iFlowControl = 0;  // 0 none, 1 Xon/Xoff, 2 hardware
  std::string strCutPaper;   // the bytes as hexadecimal digits

  bool operator==(const PrinterPortSettings&) const = default;
};

class frmPTSerialConfig final : public platform::forms::Form {
 public:
  static constexpr std::string_view kFormName = "frmPTSerialConfig";
  static constexpr std::string_view kCaption = "Printer Settings";
  static constexpr std::string_view kPortLabel = "Port ";
  static constexpr std::string_view kBaudRateLabel = "Baud Rate";
  static constexpr std::string_view kParityLabel = "Parity";
  static constexpr std::string_view kDatabitsLabel = "Databits";
  static constexpr std::string_view kStopbitLabel = "Stopbit";
  static constexpr std::string_view kFlowControlLabel = "Flow Control";
  static constexpr std::string_view kPaperCutLabel = "Paper Cut Sequence (Hexadecimal)";
  static constexpr std::string_view kOkCaption = "&OK";
  static constexpr std::string_view kCancelCaption = "&Cancel";
  // The sequence shown when none is stored: ESC d 4 CR LF ESC i CR LF.
  static constexpr std::string_view kDefaultCutPaper = "1B64040D0A1B690D0A";

  // `settings` (the wizard's) must outlive the dialog.
  explicit frmPTSerialConfig(PrinterPortSettings& settings);

 protected:
  // Fills the lists with their defaults, then shows the stored values one
  // after another; a value that fails its test keeps its list's default, a
  // value that passes it but is not listed ends the showing there.
  void Form_Load() override;

 private:
  void ShowStoredValues();
  void cmdOK_Click();

  PrinterPortSettings& settings_;
  platform::forms::Control* cboPort_;
  platform::forms::Control* cboBaudRate_;
  platform::forms::Control* cboParity_;
  platform::forms::Control* cboDatabits_;
  platform::forms::Control* cboStopbit_;
  platform::forms::Control* cboFlowControl_;
  platform::forms::Control* txtPaperCut_;
};

}  // namespace mervascoconfig
