// TQVSwipeData: takes the magnetic-stripe track 2 of a swiped card apart.
//
// Track 2: optionally a start sentinel ";" (or STX), the card number, the
// separator "=", the expiry date YYMM, the three-character service code and
// discretionary data, optionally an end sentinel "?" (or ETX). Where the
// issue number, a start date or a validity period lie in the discretionary
// data depends on the card type, so the track is read in two steps: first
// the card number and expiry date (before the card is looked up), then,
// after the lookup, the fields at the card type's positions. Positions
// count from the separator: position 1 is the first character after it.
//
// A track without "=" has the card number run straight into the expiry
// date; its length then comes from the card range in the offline card
// configuration of the current merchant and client, and the later fields
// are counted from the end of that card number as if a separator stood
// there.
//
// One object per card. A failure leaves its code and message; the fields
// already set stay.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvclient {

class TQVCardConfiguration;

class TQVSwipeData {
 public:
  static constexpr std::string_view kClassName = "TQVSwipeData";

  static constexpr int32_t kNoTrackDataCode = 4200;
  static constexpr std::string_view kNoTrackDataText =
      "Failed retrieving Pan ans Expiry date from swiped data";

  // Reads the card number and the expiry date of strTrackData and keeps the
  // track as parsed (without sentinels and anything around them; a track
  // without "=" stays as given). 0, or 1 with lErrorCode() and
  // strErrorMessage() set: 4200 when there is no usable track.
  int32_t GetTrack2Data(const std::string& strTrackData);
  // Reads the issue number, the start date (at its position or worked out
  // from the validity period and strExpiryDate) and the service code of
  // strTrack2Data at the positions of the card type of `oCardConfig` (after
  // a card lookup). The caller passes this object's own strTrack2Data() and
  // strExpiryDate(). 0, or 1 with the error set.
  int32_t GetTrack2Fields(const std::string& strTrack2Data, TQVCardConfiguration& oCardConfig,
                          const std::string& strExpiryDate);

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }
  const std::string& strCardNumber() const { return card_number_; }
  const std::string& strExpiryDate() const { return expiry_date_; }
  const std::string& strStartDate() const { return start_date_; }
  const std::string& strIssueNo() const { return issue_no_; }
  const std::string& strServiceCode() const { return service_code_; }
  const std::string& strTrack2Data() const { return track2_data_; }

 private:
  // Each returns 0 or 1.
  // Cuts the track out of its sentinels into `strTrack2`; 4200 when nothing
  // with a separator is left.
  int32_t ExtractTrack2Data(const std::string& strTrackData, std::string& strTrack2);
  int32_t ExtractPanAndExpiryDate(const std::string& strTrack2);
  // A track without "=": the card number's length from its card range.
  int32_t SplitByCardRangeLength(const std::string& strTrackData);
  int32_t GetIssueNumber(const std::string& strTrack2, TQVCardConfiguration& oCardConfig);
  int32_t GetServiceCode(const std::string& strTrack2, TQVCardConfiguration& oCardConfig);
  int32_t GetStartDate(const std::string& strTrack2, TQVCardConfiguration& oCardConfig,
                       const std::string& strExpiryDate);

  // The `length` characters at `position` after the separator (those there
  // are); empty for a position below 1.
  std::string FieldAt(std::string_view track, int32_t position, int32_t length) const;
  int32_t Fail(int32_t code, std::string_view text);

  std::string error_message_;
  int32_t error_code_ = 0;
  std::string card_number_;
  std::string expiry_date_;
  std::string start_date_;
  std::string issue_no_;
  std::string service_code_;
  std::string track2_data_;
};

}  // namespace qvclient
