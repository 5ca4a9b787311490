// The payment client's masking of packets bound for its log: each packet
// goes through TQVPayLoadPacket::ObscureSensitiveDataInRequestPacket, so no
// card number, track, card verification value, PIN or password of the
// payload rules reaches the log in the clear.
#pragma once

#include <string>

#include "common/qvclient_log.h"

namespace qvclient {

class PayloadPacketLogMasker final : public common::PacketLogMasker {
 public:
  void MaskForLog(std::string& packet) override;
};

}  // namespace qvclient
