/*
 * Wipes the clear card number's bytes with explicit_bzero when the object is destroyed.
 */
#include "payment_client/record/extra_packet_data.h"

#include <string.h>

namespace qvclient {

TQVExtraPacketData::~TQVExtraPacketData() {
  ::explicit_bzero(strE2eeClearTextCardNumber.data(), strE2eeClearTextCardNumber.size());
}

}  // namespace qvclient
