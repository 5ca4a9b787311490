/*
 * Builds the download packets a client sends and breaks received ones out into this object's
 * properties. kTypeLetters links each type letter to its TravokePacketType in both directions:
 * LetterOf for building and GetPacketType for reading. BreakOutPacket sends a packet to the
 * break-out for its type, which reads fields at fixed 0-based offsets through Slice, HexToLong,
 * BytesToLong or SafeCInt. Each break-out resets only the properties it fills, so the others keep
 * the values of earlier packets. Methods that can throw run their body inside Guarded, which turns
 * a thrown failure into that method's failure value and the error fields.
 */
#include "download_client/protocol/travoke_packet.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <limits>
#include <utility>
#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "common/trim_spaces.h"
#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/iso_protocol.h"
#include "download_client/protocol/travoke_conversions.h"
#include "platform/clock.h"

namespace travoke {
namespace {

using common::MervascoString::SafeCInt;
using TravokeClnt::BytesToLong;
using TravokeClnt::HexToLong;

// The open-file packet's fields, 0-based: [at, at + length).
constexpr size_t kFileTypeAt = 1;
// Open-file layout: "O" at 0, type at 1, size at 2..9, checksum at 10..17, date at 18..25, time at
// 26..31 and reserved at 32..39. The name starts at 40, which is kOpenFileHeaderLength.
constexpr size_t kFileSizeAt = 2;
constexpr size_t kFileChecksumAt = 10;
constexpr size_t kHexLength = 8;
constexpr size_t kOpenDateTimeAt = 18;
constexpr size_t kReservedAt = 32;
constexpr size_t kReservedLength = 8;
// The set-time packet's date and time follow its type letter.
constexpr size_t kSetDateTimeAt = 1;
// The write-data packet's length and offset.
constexpr size_t kDataLengthAt = 1;
// Write-data layout: "W" at 0, length at 1..2, offset at 3..6 and data from 7, which is
// kWriteDataHeaderLength.
constexpr size_t kDataLengthBytes = 2;
constexpr size_t kDataOffsetAt = 3;
constexpr size_t kDataOffsetBytes = 4;

// Fields of the download request; the titles go only to the download service.
constexpr int16_t kSerialRequestFields = 10;
constexpr int16_t kServiceRequestFields = 12;

constexpr char kConfigVariableType = 'L';
constexpr char kEquals = '=';
constexpr char kResumeType = 'R';
// An answer of this many characters or fewer holds no resume position.
constexpr size_t kShortestResume = 3;

// The packet's text as its first-character type letter.
struct TypeLetter {
  char letter;
  TravokePacketType type;
};
// Stored in upper case; GetPacketType upper-cases the first character before its lookup, so "o"
// reads as an open-file packet.
constexpr TypeLetter kTypeLetters[] = {
    {'O', kOpenFilePacket},      {'W', kWriteDataPacket},      {'I', kRecognisedOnlyPacket},
    {'C', kCloseFilePacket},     {'L', kConfigVariablePacket}, {'M', kMessagePacket},
    {'P', kSetPasswordPacket},   {'T', kSetTimePacket},        {'S', kSessionSuccessfulPacket},
    {'U', kSessionFailedPacket},
};

// Gives '\0' for a type with no row, such as kUnknownPacket.
char LetterOf(TravokePacketType type) {
  for (const TypeLetter& t : kTypeLetters)
    if (t.type == type) return t.letter;
  return '\0';
}

// `length` characters from `at`, or what there is of them.
std::string Slice(const std::string& text, size_t at, size_t length) {
  // Gives an empty string when `at` is past the end, and substr clips the length, so a short
  // packet yields short or empty fields; HexToLong and BytesToLong read empty text as 0.
  return at < text.size() ? text.substr(at, length) : std::string();
}

std::string BigEndian(uint32_t value, size_t bytes) {
  std::string out(bytes, '\0');
  // Fills bytes from the last one backwards and shifts the value right 8 bits each step, so 1000
  // in 2 bytes gives 0x03 0xE8. Bits beyond `bytes` are dropped, which is why callers check the
  // range first.
  for (size_t i = bytes; i-- > 0; value >>= 8) out[i] = static_cast<char>(value & 0xFF);
  return out;
}

// The clock's wall time in the local zone.
std::tm LocalNow() {
  const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  std::tm local{};
  // Thrown inside BuildOpenFilePacket's Guarded body, so it becomes a return value of 1.
  if (::localtime_r(&now, &local) == nullptr) throw common::RuntimeFailure("Invalid date");
  return local;
}

}  // namespace

template <typename Body>
int32_t TTravokePacket::Guarded(const char* method, int32_t failure, Body&& body) {
  // Passes the body to common::GuardWithCode along with this object's error fields,
  // kUnexpectedFailureCode and the value the caller returns on failure (`failure`).
  return common::GuardWithCode(kUnexpectedFailureCode, kClassName, method, error_code_,
                               error_message_, failure, std::forward<Body>(body));
}

void TTravokePacket::SetError(int32_t code, std::string text) {
  error_code_ = code;
  error_message_ = std::move(text);
}

int32_t TTravokePacket::BuildDownloadRequestPacket(
    const std::string& strPlatformName, bool bFullDownload, const std::string& strApplicationID,
    const std::string& strTerminalId, const std::string& strEpromID, int32_t lBlockSize,
    const std::string& strPTid, int32_t lMemorySize, const std::string& strConfigTitle,
    const std::string& strReleaseTitle, bool bMervascoTravokeService, std::string& strPacket) {
  return Guarded(kBuildRequestMethod, 1, [&] {
    strPacket.clear();
    std::vector<std::string> fields = {
        kVfiField,
        strPlatformName,
        kDownloadRequest,
        bFullDownload ? kFullDownloadField : kPartialDownloadField,
        strApplicationID,
        strTerminalId,
        strEpromID,
        std::to_string(lBlockSize),
        std::to_string(lMemorySize),
        strPTid,
        strReleaseTitle,
        strConfigTitle,
    };
    // With the service, the request carries twelve fields, the last two being the release and
    // configuration titles; otherwise it carries ten.
    const int16_t count = bMervascoTravokeService ? kServiceRequestFields : kSerialRequestFields;
    common::CSVRecord record;
    std::string packet;
    if (record.BuildPacket(fields, count, packet) != 0)
      throw common::RuntimeFailure(record.strErrorMessage());
    strPacket = std::move(packet);
    return 0;
  });
}

int32_t TTravokePacket::BuildSessionSuccessfulPacket(std::string& strPacket) {
  strPacket.assign(1, LetterOf(kSessionSuccessfulPacket));
  return 0;
}

int32_t TTravokePacket::BuildCloseFilePacket(std::string& strPacket) {
  strPacket.assign(1, LetterOf(kCloseFilePacket));
  return 0;
}

int32_t TTravokePacket::ExtractResumePosition(const std::string& strData) {
  // The failure value 0 matches the "no position" answer, so an overflow also reads as 0.
  return Guarded("ExtractResumePosition", 0, [&]() -> int32_t {
    if (strData.size() <= kShortestResume) return 0;
    const size_t etx = strData.find(kEtx);
    if (etx == std::string::npos) return 0;
    std::string answer;
    // Only characters before the first ETX count, with every STX dropped; the checksum after the
    // ETX is ignored. For example, STX "R3E8" ETX gives answer "R3E8", and HexToLong("3E8") + 1
    // gives 1001.
    for (size_t i = 0; i < etx; ++i)
      if (strData[i] != kStx) answer += strData[i];
    if (answer.empty() || answer.front() != kResumeType) return 0;
    // The offset the device holds; the next character is the one after it.
    const int64_t position = static_cast<int64_t>(HexToLong(answer.substr(1))) + 1;
    // HexToLong can give 0x7FFFFFFF, and adding one passes the int32 range; the sum is therefore
    // computed in int64 and refused here.
    if (position > std::numeric_limits<int32_t>::max())
      throw common::RuntimeFailure(common::kRuntimeOverflow);
    return static_cast<int32_t>(position);
  });
}

int32_t TTravokePacket::GetPacketType(const std::string& strPacket) {
  if (strPacket.empty()) return kUnknownPacket;
  // Converted through unsigned char because std::toupper is undefined for negative char values.
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(strPacket[0])));
  for (const TypeLetter& t : kTypeLetters)
    if (t.letter == first) return t.type;
  return kUnknownPacket;
}

int32_t TTravokePacket::BreakOutPacket(const std::string& strPacket) {
  return Guarded("BreakOutPacket", 1, [&]() -> int32_t {
    switch (GetPacketType(strPacket)) {
      case kOpenFilePacket:
        return BreakOutOpenFilePacket(strPacket);
      case kWriteDataPacket:
        return BreakOutWriteDataPacket(strPacket);
      case kSetTimePacket:
        return BreakOutTimePacket(strPacket);
      case kConfigVariablePacket:
        return BreakOutSingleFieldPacket(strPacket, true);
      case kMessagePacket:
      case kSetPasswordPacket:
        return BreakOutSingleFieldPacket(strPacket, false);
      case kCloseFilePacket:
      case kSessionSuccessfulPacket:
      case kSessionFailedPacket:
        // These types carry no fields. "I" falls to the default and fails as unknown.
        return 0;
      default:
        SetError(kUnknownPacketCode, kUnknownPacketText);
        return 1;
    }
  });
}

void TTravokePacket::ClearDateTime() {
  year_ = month_ = day_ = hour_ = minute_ = second_ = 0;
}

void TTravokePacket::ReadDateTime(const std::string& strPacket, size_t at) {
  // The widths 4+2+2+2+2+2 take 14 characters: 18..31 of an open-file packet, or 1..14 of a
  // set-time packet, hence kSetTimeLength 15.
  year_ = SafeCInt(Slice(strPacket, at, 4));
  month_ = SafeCInt(Slice(strPacket, at + 4, 2));
  day_ = SafeCInt(Slice(strPacket, at + 6, 2));
  hour_ = SafeCInt(Slice(strPacket, at + 8, 2));
  minute_ = SafeCInt(Slice(strPacket, at + 10, 2));
  second_ = SafeCInt(Slice(strPacket, at + 12, 2));
}

int32_t TTravokePacket::BreakOutOpenFilePacket(const std::string& strPacket) {
  // The fields are reset before the length check, so a short packet leaves them zero or empty
  // rather than holding the previous packet's values.
  file_type_ = file_checksum_ = file_size_ = 0;
  ClearDateTime();
  reserved_.clear();
  strFilename.clear();
  if (strPacket.size() < kOpenFileHeaderLength) {
    SetError(kPacketLengthCode, kPacketLengthText);
    return 1;
  }
  // The length check guarantees position 1 exists.
  file_type_ = strPacket.compare(kFileTypeAt, 1, kCodeFileType) == 0 ? 0 : 1;
  // For example, "OC000003E8…" gives "000003E8", which is 1000.
  file_size_ = HexToLong(Slice(strPacket, kFileSizeAt, kHexLength));
  file_checksum_ = HexToLong(Slice(strPacket, kFileChecksumAt, kHexLength));
  ReadDateTime(strPacket, kOpenDateTimeAt);
  reserved_ = Slice(strPacket, kReservedAt, kReservedLength);
  // Empty when the packet is exactly 40 characters long.
  strFilename = Slice(strPacket, kOpenFileHeaderLength, std::string::npos);
  return 0;
}

int32_t TTravokePacket::BreakOutTimePacket(const std::string& strPacket) {
  ClearDateTime();
  if (strPacket.size() < kSetTimeLength) {
    SetError(kPacketLengthCode, kPacketLengthText);
    return 1;
  }
  ReadDateTime(strPacket, kSetDateTimeAt);
  return 0;
}

int32_t TTravokePacket::BreakOutWriteDataPacket(const std::string& strPacket) {
  data_.clear();
  data_size_ = data_offset_ = 0;
  if (strPacket.size() < kWriteDataHeaderLength) {
    SetError(kPacketLengthCode, kPacketLengthText);
    return 1;
  }
  // The length comes from the header; data_ is everything after byte 7, whatever its size.
  data_size_ = BytesToLong(Slice(strPacket, kDataLengthAt, kDataLengthBytes));
  data_offset_ = BytesToLong(Slice(strPacket, kDataOffsetAt, kDataOffsetBytes));
  data_ = Slice(strPacket, kWriteDataHeaderLength, std::string::npos);
  return 0;
}

int32_t TTravokePacket::BreakOutSingleFieldPacket(const std::string& strPacket,
                                                  bool bConfigVariable) {
  // For example, "L#VAR" FS "5" breaks out as "#VAR=5".
  data_ = Slice(strPacket, 1, std::string::npos);
  if (bConfigVariable) {
    for (char& c : data_)
      if (c == kFieldSeparator) c = kEquals;
  }
  return 0;
}

int32_t TTravokePacket::BuildOpenFilePacket(std::string& strPacket, const std::string& strFilename,
                                            bool bCode, int32_t lFileSize, bool bFixedDateTime) {
  return Guarded("BuildOpenFilePacket", 1, [&] {
    strPacket.clear();
    char size[kHexLength + 1];
    // Upper-case hexadecimal, zero-padded to eight digits: 1000 gives "000003E8".
    std::snprintf(size, sizeof size, "%08X", static_cast<uint32_t>(lFileSize));
    std::string date = kFixedDate;
    std::string time = kFixedTime;
    if (!bFixedDateTime) {
      const std::tm now = LocalNow();
      char stamp[32];
      // tm_year counts from 1900 and tm_mon from 0, so both are adjusted to give YYYYMMDD.
      std::snprintf(stamp, sizeof stamp, "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1,
                    now.tm_mday);
      date = stamp;
      std::snprintf(stamp, sizeof stamp, "%02d%02d%02d", now.tm_hour, now.tm_min, now.tm_sec);
      time = stamp;
    }
    // The pieces add up to 1+1+8+8+8+6+8 = 40 characters before the name, matching
    // kOpenFileHeaderLength, so BreakOutOpenFilePacket reads them back at the same offsets.
    std::string packet(1, LetterOf(kOpenFilePacket));
    packet += bCode ? kCodeFileType : kDataFileType;
    packet += size;
    packet += kNoChecksum;
    packet += date;
    packet += time;
    packet += kReservedText;
    packet += strFilename;
    strPacket = std::move(packet);
    return 0;
  });
}

int32_t TTravokePacket::BuildConfigSysPacket(std::string& strPacket, const std::string& strData) {
  return Guarded("BuildConfigSysPacket", 1, [&] {
    strPacket.clear();
    // Only the outer blanks are trimmed; blanks beside the "=" stay in the name or value.
    const std::string_view text = common::TrimSpaces(strData);
    // Split at the first "=": "a=b=c" gives name "a" and value "b=c", and "#VAR=5" gives "L#VAR"
    // FS "5".
    const size_t equals = text.find(kEquals);
    if (equals == std::string_view::npos || equals == 0) return 0;
    std::string packet(1, kConfigVariableType);
    packet += text.substr(0, equals);
    packet += kFieldSeparator;
    packet += text.substr(equals + 1);
    strPacket = std::move(packet);
    return 0;
  });
}

int32_t TTravokePacket::BuildWriteDataToFilePacket(std::string& strPacket,
                                                   const std::string& strData, int64_t lOffset) {
  return Guarded("BuildWriteDataToFilePacket", 1, [&] {
    strPacket.clear();
    // The length and offset fields cannot hold more; the block is refused,
    // never cut short or sent to a wrapped offset.
    if (static_cast<int64_t>(strData.size()) > kMaxWriteData || lOffset < 0 ||
        lOffset > kMaxWriteOffset)
      throw common::RuntimeFailure(common::kRuntimeOverflow);
    std::string packet(1, LetterOf(kWriteDataPacket));
    // For example, 400 bytes at offset 400 give "W", 0x01 0x90, then 0x00 0x00 0x01 0x90, then the
    // data.
    packet += BigEndian(static_cast<uint32_t>(strData.size()), kDataLengthBytes);
    packet += BigEndian(static_cast<uint32_t>(lOffset), kDataOffsetBytes);
    packet += strData;
    strPacket = std::move(packet);
    return 0;
  });
}

}  // namespace travoke
