// What the "Serial Settings" dialog shows, as one value that tests compare.
#pragma once

#include <ostream>
#include <string>

#include "common/serial/serial_settings_dialog.h"

namespace common {

// Holds each list's current text plus the check box, in the dialog's order, so that one EXPECT_EQ
// compares a whole dialog.
struct ShownSerialSettings {
  std::string port, baud, parity, databits, stopbit, flow;
  bool autobaud;
  bool operator==(const ShownSerialSettings&) const = default;
};

// Reads what the lists show now, not the line behind them, so a test sees Load's fallbacks.
inline ShownSerialSettings ShownBy(const frmPTSerialConfig& dialog) {
  return {dialog.cboPort.Text(),     dialog.cboBaudRate.Text(), dialog.cboParity.Text(),
          dialog.cboDatabits.Text(), dialog.cboStopbit.Text(),  dialog.cboFlowControl.Text(),
          dialog.chkAutobaud};
}

// googletest picks up these PrintTo overloads to print the values readably in failure messages.
inline void PrintTo(const ShownSerialSettings& s, std::ostream* os) {
  *os << "{" << s.port << ", " << s.baud << ", " << s.parity << ", " << s.databits << ", "
      << s.stopbit << ", " << s.flow << ", autobaud " << s.autobaud << "}";
}

// Leads with the side so that a mismatch on bServerSide is visible.
inline void PrintTo(const SerialLineSettings& s, std::ostream* os) {
  *os << "{" << (s.bServerSide ? "server" : "client") << " COM" << s.iComPort << ", " << s.lBaudRate
      << ", " << s.strParity << ", " << s.iDatabits << ", " << s.dStopBit << ", flow "
      << s.iFlowControl << ", autobaud " << s.bAutoBaud << "}";
}

}  // namespace common
