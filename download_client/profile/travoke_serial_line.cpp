/*
 * Copies one side of a profile's serial settings into a common::SerialLineSettings and back. Each
 * Side constant lists member pointers to the server or client properties. SerialLineOf picks the
 * side from lOperatingMode, while StoreSerialLine picks it from the settings' bServerSide flag, so
 * a line read from a profile is stored back to the same side it came from. Auto-baud exists only
 * on the client side.
 */
#include "download_client/profile/travoke_serial_line.h"

namespace travoke {
namespace {

using Profile = TTravokeClientConfig;

// The members of one side of the profile.
struct Side {
  bool server;
  int16_t Profile::*port;
  int32_t Profile::*baud_rate;
  std::string Profile::*parity;
  int16_t Profile::*data_bits;
  double Profile::*stop_bits;
  int16_t Profile::*flow_control;
  bool Profile::*auto_baud;  // null on the server side
};

// Its auto_baud is null, so neither function reads or writes bAutoBaud for the server side.
constexpr Side kServerSide{true,
                           &Profile::iServerComPort,
                           &Profile::lServerBaudRate,
                           &Profile::strServerParity,
                           &Profile::iServerDatabits,
                           &Profile::dServerStopBit,
                           &Profile::iServerFlowControl,
                           nullptr};
constexpr Side kClientSide{false,
                           &Profile::iClientComPort,
                           &Profile::lClientBaudRate,
                           &Profile::strClientParity,
                           &Profile::iClientDatabits,
                           &Profile::dClientStopBit,
                           &Profile::iClientFlowControl,
                           &Profile::bAutoBaud};

}  // namespace

common::SerialLineSettings SerialLineOf(const TTravokeClientConfig& config) {
  // Any mode other than kServerSideMode, including values outside 0 to 3, uses the client members.
  const Side& side = config.lOperatingMode == kServerSideMode ? kServerSide : kClientSide;
  common::SerialLineSettings line;
  line.bServerSide = side.server;
  line.iComPort = config.*side.port;
  line.lBaudRate = config.*side.baud_rate;
  line.strParity = config.*side.parity;
  line.iDatabits = config.*side.data_bits;
  line.dStopBit = config.*side.stop_bits;
  line.iFlowControl = config.*side.flow_control;
  // For the server side, line.bAutoBaud keeps whatever value a default SerialLineSettings gives
  // it.
  if (side.auto_baud) line.bAutoBaud = config.*side.auto_baud;
  return line;
}

void StoreSerialLine(const common::SerialLineSettings& line, TTravokeClientConfig& config) {
  // The side comes from the settings' flag, not from config.lOperatingMode, so a line taken from a
  // server-side profile lands in the server members of any profile.
  const Side& side = line.bServerSide ? kServerSide : kClientSide;
  config.*side.port = line.iComPort;
  config.*side.baud_rate = line.lBaudRate;
  config.*side.parity = line.strParity;
  config.*side.data_bits = line.iDatabits;
  config.*side.stop_bits = line.dStopBit;
  config.*side.flow_control = line.iFlowControl;
  if (side.auto_baud) config.*side.auto_baud = line.bAutoBaud;
}

}  // namespace travoke
