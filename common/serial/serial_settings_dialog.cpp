/*
 * Shows one serial line's settings in choice lists and writes them back. Load fills each list from
 * CommParms and selects its first entry. It then selects each stored value only when CommParms
 * accepts it. OkClicked reads the lists back and stores into settings_ only after every conversion
 * has succeeded. Autobaud is read and written only for a line that is not server-side.
 */
#include "common/serial/serial_settings_dialog.h"

#include "common/mervasco_string.h"
#include "common/serial/comm_parms.h"

namespace common {

void frmPTSerialConfig::Load() {
  // Printer ports are left out, so only COM ports can be chosen here.
  CommParms::FillBoxWithPorts(cboPort, /*bExcludePrinterPorts=*/true);
  // The baud-rate, parity, data-bit and stop-bit fills add to a list without clearing it, so Load
  // expects these lists to start empty.
  CommParms::FillBoxWithBaudRates(cboBaudRate);
  CommParms::FillBoxWithParity(cboParity);
  CommParms::FillBoxWithDatabits(cboDatabits);
  CommParms::FillBoxWithStopBits(cboStopbit);
  CommParms::FillBoxWithFlowControlTypes(cboFlowControl);
  // The first entries are what stays shown when a stored value is invalid or not listed.
  for (ChoiceList* box :
       {&cboPort, &cboBaudRate, &cboParity, &cboDatabits, &cboStopbit, &cboFlowControl}) {
    box->SetListIndex(0);
  }
  chkAutobaud = false;

  const SerialLineSettings& line = settings_;
  // A port outside the list names no item and leaves COM1 shown.
  cboPort.SelectText(std::string(CommParms::kComPortPrefix) + std::to_string(line.iComPort));
  if (CommParms::IsValidBaudRate(line.lBaudRate))
    cboBaudRate.SelectText(std::to_string(line.lBaudRate));
  const std::string parity = CommParms::GetParityStr(line.strParity);
  if (!parity.empty()) cboParity.SelectText(parity);
  if (CommParms::IsValidDataBits(line.iDatabits))
    cboDatabits.SelectText(std::to_string(line.iDatabits));
  if (CommParms::IsValidStopbit(line.dStopBit))
    cboStopbit.SelectText(CommParms::StopBitText(line.dStopBit));
  if (CommParms::IsValidFlowControlID(line.iFlowControl))
    cboFlowControl.SelectText(CommParms::GetFlowControlStr(line.iFlowControl));
  if (!line.bServerSide) chkAutobaud = line.bAutoBaud;
}

bool frmPTSerialConfig::OkClicked() {
  try {
    // Everything is worked out before anything is stored, so a failure
    // leaves the line as it was.
    const int16_t port = CommParms::GetCommPortID(cboPort.Text());
    const int32_t baud_rate = MervascoString::SafeCLng(cboBaudRate.Text());
    const int16_t data_bits = MervascoString::SafeCInt(cboDatabits.Text());
    const double stop_bits = MervascoString::SafeCDbl(cboStopbit.Text());
    // Parity is stored as the list's text, without passing through GetParityStr.
    std::string parity = cboParity.Text();
    const int16_t flow_control = CommParms::GetFlowControlID(cboFlowControl.Text());

    SerialLineSettings& line = settings_;
    line.iComPort = port;
    line.lBaudRate = baud_rate;
    line.strParity = std::move(parity);
    line.iDatabits = data_bits;
    line.dStopBit = stop_bits;
    line.iFlowControl = flow_control;
    if (!line.bServerSide) line.bAutoBaud = chkAutobaud;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace common
