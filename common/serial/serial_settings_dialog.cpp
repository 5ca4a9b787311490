#include "common/serial/serial_settings_dialog.h"

#include "common/mervasco_string.h"
#include "common/serial/comm_parms.h"

namespace common {

frmPTSerialConfig::Side frmPTSerialConfig::ChosenSide() const {
  auto& c = config_;
  if (server_side_) {
    return {&c.iServerComPort,
            &c.lServerBaudRate,
            &c.strServerParity,
            &c.iServerDatabits,
            &c.dServerStopBit,
            &c.iServerFlowControl,
            nullptr};
  }
  return {&c.iClientComPort, &c.lClientBaudRate,    &c.strClientParity, &c.iClientDatabits,
          &c.dClientStopBit, &c.iClientFlowControl, &c.bAutoBaud};
}

void frmPTSerialConfig::Load() {
  CommParms::FillBoxWithPorts(cboPort, /*bExcludePrinterPorts=*/true);
  CommParms::FillBoxWithBaudRates(cboBaudRate);
  CommParms::FillBoxWithParity(cboParity);
  CommParms::FillBoxWithDatabits(cboDatabits);
  CommParms::FillBoxWithStopBits(cboStopbit);
  CommParms::FillBoxWithFlowControlTypes(cboFlowControl);
  for (ChoiceList* box :
       {&cboPort, &cboBaudRate, &cboParity, &cboDatabits, &cboStopbit, &cboFlowControl}) {
    box->SetListIndex(0);
  }
  chkAutobaud = false;

  server_side_ = config_.lOperatingMode == kServerSideMode;
  const Side side = ChosenSide();
  // A port outside the list names no item and leaves COM1 shown.
  cboPort.SelectText(std::string(CommParms::kComPortPrefix) + std::to_string(*side.port));
  if (CommParms::IsValidBaudRate(*side.baud_rate))
    cboBaudRate.SelectText(std::to_string(*side.baud_rate));
  const std::string parity = CommParms::GetParityStr(*side.parity);
  if (!parity.empty()) cboParity.SelectText(parity);
  if (CommParms::IsValidDataBits(*side.data_bits))
    cboDatabits.SelectText(std::to_string(*side.data_bits));
  if (CommParms::IsValidStopbit(*side.stop_bits))
    cboStopbit.SelectText(CommParms::StopBitText(*side.stop_bits));
  if (CommParms::IsValidFlowControlID(*side.flow_control))
    cboFlowControl.SelectText(CommParms::GetFlowControlStr(*side.flow_control));
  if (side.auto_baud != nullptr) chkAutobaud = *side.auto_baud;
}

bool frmPTSerialConfig::OkClicked() {
  try {
    const Side side = ChosenSide();
    // Everything is worked out before anything is stored, so a failure
    // leaves the profile as it was.
    const int16_t port = CommParms::GetCommPortID(cboPort.Text());
    const int32_t baud_rate = MervascoString::SafeCLng(cboBaudRate.Text());
    const int16_t data_bits = MervascoString::SafeCInt(cboDatabits.Text());
    const double stop_bits = MervascoString::SafeCDbl(cboStopbit.Text());
    std::string parity = cboParity.Text();
    const int16_t flow_control = CommParms::GetFlowControlID(cboFlowControl.Text());

    *side.port = port;
    *side.baud_rate = baud_rate;
    *side.parity = std::move(parity);
    *side.data_bits = data_bits;
    *side.stop_bits = stop_bits;
    *side.flow_control = flow_control;
    if (side.auto_baud != nullptr) *side.auto_baud = chkAutobaud;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace common
