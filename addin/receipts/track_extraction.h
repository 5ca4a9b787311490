// Track 2 from the characters that an external swipe reader types into the
// payment window like a keyboard (module CreditCardCommon). The sentinels
// come from the settings strTrackStartId and strTrackEndId, hexadecimal
// codes ("3B" and "3F" for the standard ";" and "?").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ccaddin::CreditCardCommon {

// The track between the start and the end sentinel, framed by ";" and "?";
// empty while the typed text holds no complete track (or has fewer than 21
// characters). With the standard sentinels the track starts at the first
// ";" and ends at the first "?" after it, so a track 1 typed before it is
// passed over; with others the last start and the last end count.
std::string ExtractSwipedTrack(std::string_view strTypedText);

// The 1-based position of the last of the non-overlapping occurrences of
// `strSought` in `strText`, searched from the left; 0 when there is none or
// either text is empty.
int32_t FindLastOccurrence(std::string_view strText, std::string_view strSought);

}  // namespace ccaddin::CreditCardCommon
