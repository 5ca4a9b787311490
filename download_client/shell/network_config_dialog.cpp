/*
 * Edits three server addresses and ports, the connect timeout and the socket mode of a
 * TTravokeClientConfig held by reference. Form_Load copies the configuration into the boxes. OK
 * copies them back and unloads, while Cancel unloads without writing anything. The non-blocking
 * checkbox controls the timeout box: when the box is unchecked, the timeout is blanked and
 * disabled.
 */
#include "download_client/shell/network_config_dialog.h"

#include <string>

#include "common/mervasco_string.h"
#include "common/text_box_format.h"

namespace travoke {

using platform::forms::Control;
using platform::forms::ControlKind;

namespace {

// Digits and backspace; every other key is dropped (the box's own maximum
// length limits the digits).
int16_t DigitsOnly(int16_t key) {
  return common::TextBoxFormat::NumericBox(key, 0, 0, 0);
}

std::string PortText(int32_t port) {
  // A port of 0 shows as a blank box, so an unset server does not display "0".
  return port == 0 ? std::string() : std::to_string(port);
}

}  // namespace

frmPTNetworkConfig::frmPTNetworkConfig(TTravokeClientConfig& config)
    : Form(std::string(kFormName)), config_(config) {
  SetCaption(kCaption);
  SetSize(6000, 3600);
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    // Rows are 480 apart starting at 120; the third row's top is 120 + 2 * 480 = 1080. Labels sit
    // 45 lower to line up with the text of the boxes.
    const platform::forms::Twips top = 120 + i * 480;
    Control& ip_label = Add("lblIP" + n, ControlKind::kLabel);
    ip_label.SetText("IP Address " + n);
    ip_label.Move(120, top + 45, 1400, 255);
    Control& port_label = Add("lblPort" + n, ControlKind::kLabel);
    port_label.SetText("Port " + n);
    port_label.Move(3960, top + 45, 700, 255);
  }
  Control& timeout_label = Add("lblConnTimeout", ControlKind::kLabel);
  timeout_label.SetText(kTimeoutLabel);
  timeout_label.Move(120, 2085, 2000, 255);
  Control& seconds_label = Add("lblSeconds", ControlKind::kLabel);
  seconds_label.SetText(kSecondsLabel);
  seconds_label.Move(2760, 2085, 1000, 255);
  // The boxes in tab order: each address with its port, then the socket.
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    const platform::forms::Twips top = 120 + i * 480;
    txtIP_[i] = &Add("txtIP" + n, ControlKind::kTextBox);
    txtIP_[i]->SetMaxLength(kAddressLength);
    txtIP_[i]->Move(1560, top, 2300, 315);
    txtPort_[i] = &Add("txtPort" + n, ControlKind::kTextBox);
    txtPort_[i]->SetMaxLength(kPortLength);
    txtPort_[i]->Move(4680, top, 1100, 315);
    // Ports and the timeout take digits only, so cmdOK_Click reads them as numbers.
    txtPort_[i]->OnKeyPress(DigitsOnly);
  }
  chkNonBlock_ = &Add("chkNonBlock", ControlKind::kCheckBox);
  chkNonBlock_->SetText(kNonBlockCaption);
  chkNonBlock_->Move(120, 1600, 4500, 315);
  // Each click reapplies the rule, so unchecking the box blanks the timeout at once.
  chkNonBlock_->OnClick([this] { ApplyTimeoutRule(); });
  txtConnTimeout_ = &Add("txtConnTimeout", ControlKind::kTextBox);
  txtConnTimeout_->SetMaxLength(kTimeoutLength);
  txtConnTimeout_->Move(2160, 2040, 495, 315);
  txtConnTimeout_->OnKeyPress(DigitsOnly);
  Control& ok = Add("cmdOK", ControlKind::kButton);
  ok.SetText(kOkCaption);
  ok.Move(3240, 2640, 1215, 375);
  ok.OnClick([this] { cmdOK_Click(); });
  Control& cancel = Add("cmdCancel", ControlKind::kButton);
  cancel.SetText(kCancelCaption);
  cancel.Move(4560, 2640, 1215, 375);
  cancel.OnClick([this] { Unload(); });
}

void frmPTNetworkConfig::Form_Load() {
  for (int i = 0; i < 3; ++i) {
    txtIP_[i]->SetText("");
    txtPort_[i]->SetText("");
  }
  txtConnTimeout_->SetText("");
  chkNonBlock_->SetValue(0);

  const TTravokeClientConfig& c = config_;
  txtIP_[0]->SetText(c.strServerIPAddress1);
  txtIP_[1]->SetText(c.strServerIPAddress2);
  txtIP_[2]->SetText(c.strServerIPAddress3);
  txtPort_[0]->SetText(PortText(c.lServerPort1));
  txtPort_[1]->SetText(PortText(c.lServerPort2));
  txtPort_[2]->SetText(PortText(c.lServerPort3));
  // Unlike the ports, a timeout of 0 shows as "0". ApplyTimeoutRule then blanks it when the socket
  // is blocking.
  txtConnTimeout_->SetText(std::to_string(c.lServerConnectTimeout));
  // The checkbox means non-blocking while the configuration stores "blocked", so the value is
  // inverted: checked (1) means a non-blocking socket.
  chkNonBlock_->SetValue(c.bServerBlockedSocket ? 0 : 1);
  ApplyTimeoutRule();
}

void frmPTNetworkConfig::ApplyTimeoutRule() {
  // The text is cleared before the box is disabled, so a blocking setup never saves the timeout
  // typed earlier.
  if (chkNonBlock_->Value() == 0) txtConnTimeout_->SetText("");
  platform::forms::SetControlEnabled(chkNonBlock_->Value() != 0, *txtConnTimeout_);
}

void frmPTNetworkConfig::cmdOK_Click() {
  namespace MervascoString = common::MervascoString;
  TTravokeClientConfig& c = config_;
  c.strServerIPAddress1 = txtIP_[0]->Text();
  c.strServerIPAddress2 = txtIP_[1]->Text();
  c.strServerIPAddress3 = txtIP_[2]->Text();
  c.lServerPort1 = MervascoString::SafeCLng(txtPort_[0]->Text());
  c.lServerPort2 = MervascoString::SafeCLng(txtPort_[1]->Text());
  c.lServerPort3 = MervascoString::SafeCLng(txtPort_[2]->Text());
  c.lServerConnectTimeout = MervascoString::SafeCLng(txtConnTimeout_->Text());
  // The same inversion as in Form_Load: an unchecked box stores a blocking socket.
  c.bServerBlockedSocket = chkNonBlock_->Value() == 0;
  // Unload comes after every field has been written; Cancel skips all of this and leaves the
  // configuration untouched.
  Unload();
}

}  // namespace travoke
