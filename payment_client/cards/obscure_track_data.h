// Masking of magnetic-stripe track data for logs and for records that must
// not keep a clear card number: the card number inside a track keeps its
// first six and last four characters, the expiry date and service code stay,
// and the discretionary data after them becomes "*". Text around the track
// keeps everything but numbers of 13 or more digits (unbroken or in groups
// joined by single blanks or hyphens), which are masked like card numbers.
// The masked text always has the length of the input.
#pragma once

#include <string>
#include <string_view>

namespace qvclient {

class TObscureTrackData {
 public:
  // Writes the masked form of strInTrackData into strOutTrackData. Never
  // fails; no part of the input appears twice in the output.
  void ObscureTrackData(const std::string& strInTrackData, std::string& strOutTrackData) const;

 private:
  // One track, with or without its start (";") and end ("?") sentinels.
  static std::string ObscureTrack(std::string_view track, bool bStartSentinel, bool bEndSentinel);
};

}  // namespace qvclient
