// Swiped track extraction on arbitrary typing: the first byte picks the
// sentinels (the standard ones, or the next two bytes as hexadecimal
// codes); a track found is framed by ";" and "?" and holds no more than
// the typing did.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "addin/receipts/track_extraction.h"
#include "addin/settings/settings_copies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  ccaddin::AddinSettings& settings = ccaddin::CreditCardCommon::Settings();
  settings.strTrackStartId = "3B";
  settings.strTrackEndId = "3F";
  if (data[0] & 1) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", data[1]);
    settings.strTrackStartId = hex;
    std::snprintf(hex, sizeof hex, "%02X", data[2]);
    settings.strTrackEndId = hex;
  }
  const std::string typed(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::string track = ccaddin::CreditCardCommon::ExtractSwipedTrack(typed);
  if (!track.empty() && (track.size() < 2 || track.size() > typed.size() || track.front() != ';' ||
                         track.back() != '?'))
    std::abort();
  const int32_t last = ccaddin::CreditCardCommon::FindLastOccurrence(typed, track);
  if (last < 0 || static_cast<size_t>(last) > typed.size()) std::abort();
  return 0;
}
