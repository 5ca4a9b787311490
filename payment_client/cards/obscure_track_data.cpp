/*
 * Masks a magnetic-stripe track inside free text, along with the text around it. ObscureTrackData
 * finds the track by its ';' start and '?' end sentinels, or falls back to a cut-off track or to
 * the whole input. It sends the track to ObscureTrack and the text on either side to the numeric
 * masker. ObscureTrack splits the track at the first '=' into card number and data. If anything
 * throws, every character of the output becomes '*'.
 */
#include "payment_client/cards/obscure_track_data.h"

#include "payment_client/link/qvclient_module.h"

namespace qvclient {
namespace {

constexpr char kStartSentinel = ';';
constexpr char kEndSentinel = '?';
constexpr char kSeparator = '=';
// Expiry date (YYMM) and service code: the characters after the separator
// that stay readable.
constexpr std::size_t kKeptAfterSeparator = 7;
// Per the tests, a 10-character card number is masked whole, and an 11-character one keeps 6 and 4
// characters around a single '*'.
constexpr int16_t kPanKeepFirst = 6;
constexpr int16_t kPanKeepLast = 4;

// Used for the text around the track, and for a track that has no '='.
std::string NumericMasked(std::string_view text) {
  return QVClient::gObscureNumericStrings(std::string(text));
}

}  // namespace

std::string TObscureTrackData::ObscureTrack(std::string_view track, bool bStartSentinel,
                                            bool bEndSentinel) {
  std::string_view inner = track;
  // The sentinels are stripped before the split, so the card number never starts with ';' and the
  // data never ends with '?'. They are added back around the masked parts.
  if (bStartSentinel) inner.remove_prefix(1);
  if (bEndSentinel) inner.remove_suffix(1);
  const std::size_t separator = inner.find(kSeparator);
  // With no '=', the track and its sentinels go to the numeric masker. For example,
  // ";4111111111111111?" becomes ";411111******1111?".
  if (separator == std::string_view::npos) return NumericMasked(track);

  const std::string_view pan = inner.substr(0, separator);
  const std::string_view data = inner.substr(separator + 1);
  std::string out;
  out.reserve(track.size());
  if (bStartSentinel) out += kStartSentinel;
  out += QVClient::gObscureString(std::string(pan), kPanKeepFirst, kPanKeepLast);
  out += kSeparator;
  out += data.substr(0, kKeptAfterSeparator);
  // Example: data "25121011234567890" (17 characters) keeps "2512101" and gets 10 stars. Data of 7
  // or fewer characters is kept whole.
  if (data.size() > kKeptAfterSeparator) out.append(data.size() - kKeptAfterSeparator, '*');
  if (bEndSentinel) out += kEndSentinel;
  return out;
}

void TObscureTrackData::ObscureTrackData(const std::string& strInTrackData,
                                         std::string& strOutTrackData) const {
  try {
    const std::string_view in = strInTrackData;
    if (in.empty()) {
      strOutTrackData.clear();
      return;
    }
    const std::size_t start = in.find(kStartSentinel);
    std::size_t track_begin = 0;
    std::size_t track_end = in.size();  // one past the track
    bool start_sentinel = false;
    bool end_sentinel = false;
    // A ';' as the last character cannot open a track, so it is treated as if there were no ';' at
    // all.
    if (start != std::string_view::npos && start + 1 < in.size()) {
      const std::size_t end = in.find(kEndSentinel, start + 1);
      if (end != std::string_view::npos) {
        track_begin = start;
        track_end = end + 1;
        // The track runs from the ';' through the first '?' after it.
        start_sentinel = end_sentinel = true;
      } else if (in.substr(start).find(kSeparator) != std::string_view::npos ||
                 in.find(kSeparator) == std::string_view::npos) {
        // A track that was cut off after its start sentinel.
        track_begin = start;
        // With no '?', the track runs from the ';' to the end of the input. For example, in
        // "x;4111111111111111" it starts at the ';'.
        start_sentinel = true;
      }
      // Otherwise the separator lies before the ";": the whole input is
      // one track without sentinels.
    } else if (in.find(kSeparator) == std::string_view::npos) {
      // With no usable ';' and no '=', there is no track, and the whole input is masked as plain
      // text.
      strOutTrackData = NumericMasked(in);
      return;
    }
    std::string out = NumericMasked(in.substr(0, track_begin));
    out +=
        ObscureTrack(in.substr(track_begin, track_end - track_begin), start_sentinel, end_sentinel);
    // The before, track and after parts are joined in input order.
    out += NumericMasked(in.substr(track_end));
    strOutTrackData = std::move(out);
  } catch (...) {
    // Nothing of the input may leak when masking fails.
    strOutTrackData.assign(strInTrackData.size(), '*');
  }
}

}  // namespace qvclient
