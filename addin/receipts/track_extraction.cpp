/*
 * Picks the track out of what a swipe reader typed. ExtractSwipedTrack converts the sentinel
 * settings from hexadecimal and finds the start and the end. With the standard sentinels it uses
 * forward searches, and with others it uses FindLastOccurrence. It then rebuilds the text between
 * them framed by ";" and "?". The work runs under common::OrOnFailure with an empty string as the
 * fallback.
 */
#include "addin/receipts/track_extraction.h"

#include "addin/settings/settings_copies.h"
#include "addin/settings/text_operations.h"
#include "common/failure.h"

namespace ccaddin::CreditCardCommon {
namespace {

constexpr size_t kShortestTyping = 21;
constexpr std::string_view kStandardStartId = "3B";
constexpr std::string_view kStandardEndId = "3F";
constexpr std::string_view kTrackStart = ";";
constexpr std::string_view kTrackEnd = "?";

}  // namespace

int32_t FindLastOccurrence(std::string_view strText, std::string_view strSought) {
  if (strText.empty() || strSought.empty()) return 0;
  size_t last = std::string_view::npos;
  // Each search resumes after the end of the previous match, so overlapping matches are skipped;
  // "aaaa" with "aa" matches at 0 and 2.
  for (size_t at = strText.find(strSought); at != std::string_view::npos;
       at = strText.find(strSought, at + strSought.size()))
    last = at;
  // Adding 1 makes the position 1-based, which leaves 0 free to mean none.
  return last == std::string_view::npos ? 0 : static_cast<int32_t>(last + 1);
}

std::string ExtractSwipedTrack(std::string_view strTypedText) {
  return common::OrOnFailure(std::string(), [&]() -> std::string {
    // Fewer than 21 typed characters give an empty track before the settings are read.
    if (strTypedText.size() < kShortestTyping) return {};
    const AddinSettings& settings = Settings();
    const std::string start = HexToCharString(settings.strTrackStartId);
    const std::string end = HexToCharString(settings.strTrackEndId);
    // A sentinel code that converts to nothing, such as "2G" or lower-case "3f", gives an empty
    // track.
    if (start.empty() || end.empty()) return {};
    size_t start_at, end_at;
    if (settings.strTrackStartId == kStandardStartId && settings.strTrackEndId == kStandardEndId) {
      start_at = strTypedText.find(start);
      // The end is searched only after the whole start sentinel, so an earlier end is passed over.
      end_at = start_at == std::string_view::npos ? std::string_view::npos
                                                  : strTypedText.find(end, start_at + start.size());
    } else {
      const int32_t last_start = FindLastOccurrence(strTypedText, start);
      const int32_t last_end = FindLastOccurrence(strTypedText, end);
      // These lines turn the 1-based positions back into indexes.
      start_at = last_start > 0 ? static_cast<size_t>(last_start - 1) : std::string_view::npos;
      end_at = last_end > 0 ? static_cast<size_t>(last_end - 1) : std::string_view::npos;
    }
    // The end must not begin inside or before the start; for example an end at 0 with a start at 1
    // gives an empty track.
    if (start_at == std::string_view::npos || end_at == std::string_view::npos ||
        end_at < start_at + start.size())
      return {};
    std::string track(kTrackStart);
    track.append(strTypedText.substr(start_at + start.size(), end_at - start_at - start.size()));
    track.append(kTrackEnd);
    return track;
  });
}

}  // namespace ccaddin::CreditCardCommon
