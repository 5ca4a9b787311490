/*
 * Translates between a profile's two sets of serial fields and the single SerialLineSettings that
 * the serial dialog edits. SerialLineOf picks a side by the operating mode. StoreSerialLine writes
 * back to whichever side the settings record in bServerSide. Calling them in that order puts an
 * edit back on the side it was read from and leaves the other side as it was.
 */
#include "download_client/shell/travoke_serial_line.h"

namespace travoke {

common::SerialLineSettings SerialLineOf(const TTravokeClientConfig& c) {
  // Only kServerSideMode selects the server side; every other mode value, such as 0 or 2, gets the
  // client side.
  if (c.lOperatingMode == kServerSideMode) {
    // Auto-baud belongs to the client side alone, so the server side's settings always carry false
    // here.
    return {true,
            c.iServerComPort,
            c.lServerBaudRate,
            c.strServerParity,
            c.iServerDatabits,
            c.dServerStopBit,
            c.iServerFlowControl,
            false};
  }
  return {false,
          c.iClientComPort,
          c.lClientBaudRate,
          c.strClientParity,
          c.iClientDatabits,
          c.dClientStopBit,
          c.iClientFlowControl,
          c.bAutoBaud};
}

void StoreSerialLine(const common::SerialLineSettings& line, TTravokeClientConfig& c) {
  // The flag stored by SerialLineOf picks the side, not the profile's current mode, so a mode
  // change between the read and the store cannot move the write.
  if (line.bServerSide) {
    c.iServerComPort = line.iComPort;
    c.lServerBaudRate = line.lBaudRate;
    c.strServerParity = line.strParity;
    c.iServerDatabits = line.iDatabits;
    c.dServerStopBit = line.dStopBit;
    c.iServerFlowControl = line.iFlowControl;
    // Returning here leaves bAutoBaud untouched, so a server-side store never changes it, whatever
    // the dialog's check box held.
    return;
  }
  c.iClientComPort = line.iComPort;
  c.lClientBaudRate = line.lBaudRate;
  c.strClientParity = line.strParity;
  c.iClientDatabits = line.iDatabits;
  c.dClientStopBit = line.dStopBit;
  c.iClientFlowControl = line.iFlowControl;
  c.bAutoBaud = line.bAutoBaud;
}

}  // namespace travoke
