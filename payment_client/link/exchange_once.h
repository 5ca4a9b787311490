// One exchange with the results of the retrying exchange: the request is
// sent once over the controller's SendAndReceive and the answer's header is
// read into the header object, with no reconnect and no new login. Error
// packets and the switch's closing packet end it as failures, their code and
// text passed through the error filter.
#pragma once

#include <cstdint>
#include <string>

namespace qvclient {

class QVClientTransInfo;
class TQVConnectionControl;
class TQVHeaderPkt;

// -1 failed with `lErrorCode` and `strErrorMessage` set, 1 the controller is
// offline (nothing sent), 0 answered (`oHdr` holds the answer's header).
int32_t ExchangeOnce(TQVConnectionControl& control, TQVHeaderPkt& oHdr, int32_t lPacketType,
                     int32_t lPacketTimeoutType, const std::string& strOutPayload,
                     std::string& strInHeader, std::string& strInPayload, bool bTallomaxPacket,
                     QVClientTransInfo* oTxInfo, int32_t& lErrorCode, std::string& strErrorMessage);

}  // namespace qvclient
