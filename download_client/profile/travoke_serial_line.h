// The serial line of a download-client profile that the "Serial Settings"
// dialog edits. The side is chosen by the profile's lOperatingMode: 1 the
// server side, any other value the client (device) side.
//
// The profile window takes the line with SerialLineOf, shows the dialog over
// it, and after OK stores it back with StoreSerialLine; Cancel stores nothing.
#pragma once

#include <cstdint>

#include "common/serial/serial_settings_dialog.h"
#include "download_client/profile/travoke_client_config.h"

namespace travoke {

inline constexpr int32_t kServerSideMode = 1;

common::SerialLineSettings SerialLineOf(const TTravokeClientConfig& config);
// Stores `line` into the side it was taken from; the other side is untouched,
// and "Auto baud" is stored from the client side only.
void StoreSerialLine(const common::SerialLineSettings& line, TTravokeClientConfig& config);

}  // namespace travoke
