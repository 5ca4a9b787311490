/*
 * Reads a swiped card's track 2 in two steps and keeps the pieces as strings on the object.
 * GetTrack2Data cuts the track out of its sentinels and splits the card number from the expiry
 * date at "=". For a track with no "=" at all, it instead asks the offline card configuration of
 * the current merchant and client for the card number's length. GetTrack2Fields then reads the
 * issue number, start date and service code at positions that FieldAt counts from the separator,
 * for either kind of track. Each step runs inside common::Guard with the object's error code and
 * message; Fail records both and returns 1.
 */
#include "payment_client/cards/swipe_data.h"

#include <chrono>
#include <cstdio>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/cards/card_dates.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"

namespace qvclient {
namespace {

using common::MervascoString::SafeCInt;
using common::MervascoString::SafeCLng;

constexpr char kStartSentinel = ';';
constexpr char kStartOfText = '\x02';
constexpr char kEndSentinel = '?';
constexpr char kEndOfText = '\x03';
constexpr char kSeparator = '=';
constexpr std::size_t kExpiryLength = 4;
constexpr std::size_t kServiceCodeLength = 3;
constexpr int32_t kStartDateLength = 4;
constexpr int32_t kValidityLength = 2;
// The service code follows the expiry date: positions 5 to 7.
constexpr int32_t kServiceCodePosition = 5;
constexpr std::string_view kAmexScheme = "AMEX";

// The characters of `text` from 0-based `pos` on, at most `count`, and only
// those there are.
std::string Part(std::string_view text, std::size_t pos,
                 std::size_t count = std::string_view::npos) {
  // A start past the end gives an empty string rather than the out_of_range exception substr would
  // throw. For example, Part("4111=25", 5, 4) is "25".
  return pos < text.size() ? std::string(text.substr(pos, count)) : std::string();
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII A to Z are folded, so "Amex" and "amex" both match "AMEX".
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string CardTypeField(TQVCardConfiguration& oCardConfig, CARDCFG_FIELD field) {
  // Reads row 0 of the card-type table, which the configuration holds after a card lookup.
  return oCardConfig.GetFieldValue(CARDCFG_TBL_CARDTYPE, field, 0);
}

}  // namespace

int32_t TQVSwipeData::Fail(int32_t code, std::string_view text) {
  error_code_ = code;
  error_message_ = std::string(text);
  // The fixed 1 lets callers write "return Fail(...)" as their 0-or-1 result.
  return 1;
}

std::string TQVSwipeData::FieldAt(std::string_view track, int32_t position, int32_t length) const {
  // With a separator: in "4111111111111111=25121010123456789" the "=" is at index 16. Position 8
  // with length 2 therefore starts at index 24 and gives "01".
  if (position < 1 || length < 1) return std::string();
  const std::size_t separator = track.find(kSeparator);
  // The index of position 1. Without a separator the card number found
  // before (after a leading ";") ends where the separator would stand.
  const std::size_t first = separator != std::string_view::npos
                                ? separator + 1
                                : (track.starts_with(kStartSentinel) ? 1 : 0) + card_number_.size();
  // Without a separator: in ";4111111111111111251210112345678?" with a 16-character card number,
  // position 1 is at index 17. Position 8 with length 2 again starts at index 24 and gives "12".
  // This relies on card_number_ having been set by SplitByCardRangeLength.
  return Part(track, first + static_cast<std::size_t>(position - 1),
              static_cast<std::size_t>(length));
}

int32_t TQVSwipeData::GetTrack2Data(const std::string& strTrackData) {
  return common::Guard(kClassName, "GetTrack2Data", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         // The whole input is checked for "=". A track with none is split by its
                         // card range; one whose "=" lies outside the sentinels goes on to
                         // ExtractTrack2Data and fails there.
                         if (strTrackData.find(kSeparator) == std::string::npos)
                           return SplitByCardRangeLength(strTrackData);
                         std::string track2;
                         if (ExtractTrack2Data(strTrackData, track2) != 0) return 1;
                         return ExtractPanAndExpiryDate(track2);
                       });
}

int32_t TQVSwipeData::SplitByCardRangeLength(const std::string& strTrackData) {
  // Only a text starting with ";" is read; without it the text looked up is empty. The end
  // sentinel stays on the text but lies past the fields cut from it.
  const std::string text =
      strTrackData.starts_with(kStartSentinel) ? strTrackData.substr(1) : std::string();
  const QVClient::ModuleState& state = QVClient::State();
  // Without parameters or a connection control, the folder and ids stay empty instead of being
  // dereferenced.
  const std::string folder = state.oParms ? state.oParms->strOfflineConfigFileLocation : "";
  std::string merchant, client;
  if (state.oConnectionControl) {
    merchant = state.oConnectionControl->GetCurrentMerchantID();
    client = state.oConnectionControl->GetCurrentClientID();
  }
  TQVCardConfiguration config;
  config.InitialiseMemberData(folder, merchant, client);
  int32_t length = 0;
  // A failed lookup and a length of 0 or below both report 4200.
  if (config.GetCardRangeLength(text, length) != 0 || length <= 0)
    return Fail(kNoTrackDataCode, kNoTrackDataText);
  const auto n = static_cast<std::size_t>(length);
  // With length 16, the card number is characters 0 to 15 of the text after ";", the expiry date
  // 16 to 19 and the service code 20 to 22.
  card_number_ = Part(text, 0, n);
  expiry_date_ = Part(text, n, kExpiryLength);
  service_code_ = Part(text, n + kExpiryLength, kServiceCodeLength);
  // This path reads neither a start date nor an issue number, so both are cleared.
  start_date_.clear();
  issue_no_.clear();
  // The track is kept as given, leading ";" included, and FieldAt allows for that when it counts
  // positions.
  track2_data_ = strTrackData;
  return 0;
}

int32_t TQVSwipeData::ExtractTrack2Data(const std::string& strTrackData, std::string& strTrack2) {
  return common::Guard(kClassName, "ExtractTrack2Data", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         if (strTrackData.empty()) return Fail(kNoTrackDataCode, kNoTrackDataText);
                         std::string_view track = strTrackData;
                         // Anything in front of track 2 (track 1 among it) goes.
                         std::size_t start = track.find(kStartSentinel);
                         // STX is looked for only when there is no ";".
                         if (start == std::string_view::npos) start = track.find(kStartOfText);
                         if (start != std::string_view::npos) track.remove_prefix(start + 1);
                         // The end is searched for only after the start has been cut off. That way
                         // the "?" that closes a track 1 in front is not taken as the end of track
                         // 2.
                         std::size_t end = track.find(kEndSentinel);
                         if (end == std::string_view::npos) end = track.find(kEndOfText);
                         if (end != std::string_view::npos) track = track.substr(0, end);
                         // An "=" that lay outside the cut, as in ";4111111111111111?=2512", does
                         // not count.
                         if (track.find(kSeparator) == std::string_view::npos)
                           return Fail(kNoTrackDataCode, kNoTrackDataText);
                         track2_data_ = std::string(track);
                         strTrack2 = track2_data_;
                         return 0;
                       });
}

int32_t TQVSwipeData::ExtractPanAndExpiryDate(const std::string& strTrack2) {
  return common::Guard(kClassName, "ExtractPanAndExpiryDate", error_code_, error_message_,
                       int32_t{1}, [&]() -> int32_t {
                         // When called from GetTrack2Data the separator is present, since
                         // ExtractTrack2Data fails on a track without one.
                         const std::size_t separator = strTrack2.find(kSeparator);
                         card_number_ = strTrack2.substr(0, separator);
                         // Fewer than four characters after "=" give a shorter expiry date, such
                         // as "25", and none give an empty one.
                         expiry_date_ = Part(strTrack2, separator + 1, kExpiryLength);
                         return 0;
                       });
}

int32_t TQVSwipeData::GetTrack2Fields(const std::string& strTrack2Data,
                                      TQVCardConfiguration& oCardConfig,
                                      const std::string& strExpiryDate) {
  return common::Guard(kClassName, "GetTrack2Fields", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         // The track is stored before any step can fail.
                         track2_data_ = strTrack2Data;
                         // The steps run in this order, and the first failure stops the rest,
                         // leaving the later fields as they were.
                         if (GetIssueNumber(strTrack2Data, oCardConfig) != 0) return 1;
                         if (GetStartDate(strTrack2Data, oCardConfig, strExpiryDate) != 0) return 1;
                         return GetServiceCode(strTrack2Data, oCardConfig);
                       });
}

int32_t TQVSwipeData::GetIssueNumber(const std::string& strTrack2,
                                     TQVCardConfiguration& oCardConfig) {
  return common::Guard(
      kClassName, "GetIssueNumber", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        const int16_t position = SafeCInt(CardTypeField(oCardConfig, CARDCFG_FLD_ISSUENOPOSITION));
        const int16_t length = SafeCInt(CardTypeField(oCardConfig, CARDCFG_FLD_ISSUENOLENGTH));
        // Unless both position and length are above 0, issue_no_ keeps its earlier value; unlike
        // the start date, it is not cleared.
        if (position > 0 && length > 0) issue_no_ = FieldAt(strTrack2, position, length);
        return 0;
      });
}

int32_t TQVSwipeData::GetStartDate(const std::string& strTrack2, TQVCardConfiguration& oCardConfig,
                                   const std::string& strExpiryDate) {
  return common::Guard(
      kClassName, "GetStartDate", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        // Cleared first so that a card type with neither position yields an empty start date.
        start_date_.clear();
        const int32_t start = SafeCLng(CardTypeField(oCardConfig, CARDCFG_FLD_STARTDATEPOSITION));
        // A start-date position takes precedence over a validity position.
        if (start > 0) {
          start_date_ = FieldAt(strTrack2, start, kStartDateLength);
          return 0;
        }
        const int32_t validity = SafeCLng(CardTypeField(oCardConfig, CARDCFG_FLD_VALIDITYPOSITION));
        if (validity <= 0) return 0;
        // The card is valid for `months` months up to its expiry month.
        const int32_t months =
            CardDates::ReadPair(FieldAt(strTrack2, validity, kValidityLength), 0);
        // For example, a validity of "36" with expiry "2512" sets the expiry month to December
        // 2025.
        const std::chrono::year_month expiry = CardDates::MonthOf(
            CardDates::ReadPair(strExpiryDate, 0), CardDates::ReadPair(strExpiryDate, 2));
        // Stepping back months - 1 counts the expiry month itself. December 2025 minus 35 months
        // is January 2023, and a validity of "01" gives the expiry month.
        const std::chrono::year_month from = expiry - std::chrono::months(months - 1);
        char text[8];
        // The year keeps its last two digits, and the +100 keeps the remainder non-negative;
        // October 2000 prints "0010". Two two-digit numbers and the terminator fit the 8-byte
        // buffer.
        std::snprintf(text, sizeof text, "%02d%02u",
                      (static_cast<int>(from.year()) % 100 + 100) % 100,
                      static_cast<unsigned>(from.month()));
        start_date_ = text;
        return 0;
      });
}

int32_t TQVSwipeData::GetServiceCode(const std::string& strTrack2,
                                     TQVCardConfiguration& oCardConfig) {
  return common::Guard(
      kClassName, "GetServiceCode", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        // Position 5 is the first character after the four-character expiry date. A track that
        // ends before it gives an empty code.
        service_code_ = FieldAt(strTrack2, kServiceCodePosition, kServiceCodeLength);
        // An AMEX card whose code does not start with 1, 2 or 6 carries no
        // service code the checks could use.
        const std::string scheme =
            oCardConfig.GetFieldValue(CARDCFG_TBL_CARDRANGE, CARDCFG_FLD_SCHEMENAME, 0);
        // The scheme comes from the card-range table, not the card type, and is compared ignoring
        // ASCII case.
        if (SameLetters(scheme, kAmexScheme) &&
            (service_code_.empty() ||
             std::string_view("126").find(service_code_[0]) == std::string_view::npos)) {
          service_code_.clear();
        }
        return 0;
      });
}

}  // namespace qvclient
