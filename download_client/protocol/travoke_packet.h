// TTravokePacket: the packets that move files, configuration variables,
// messages and session results between a download server and a client.
// The link layer (TIsoProtocol) frames them; this class builds them and
// breaks received ones out into its properties.
//
// A packet's first character gives its type, in either case:
//   O open file      type letter, size (8 hex digits), checksum (8 hex
//                    digits), YYYYMMDD, HHMMSS, 8 reserved characters, name
//   W write data     length (2 bytes) and offset (4 bytes), big-endian, data
//   I                recognised, never handled
//   C close file     nothing
//   L config variable  name, FS, value
//   M message, P set password: the rest of the packet
//   T set time       YYYYMMDDHHMMSS
//   S session successful, U session failed: nothing
//
// Methods return 0 for success and 1 for failure with lErrorCode and
// strErrorMessage set; nothing is thrown. The broken-out properties keep
// their values until a break-out of a packet that sets them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace travoke {

// GetPacketType's codes.
enum TravokePacketType : int32_t {
  kOpenFilePacket = 0,
  kWriteDataPacket = 1,
  kRecognisedOnlyPacket = 2,  // "I"
  kCloseFilePacket = 3,
  kConfigVariablePacket = 4,
  kMessagePacket = 5,
  kSetPasswordPacket = 6,
  kSetTimePacket = 7,
  kSessionSuccessfulPacket = 8,
  kSessionFailedPacket = 9,
  kUnknownPacket = 10,
};

// The character between a configuration variable's name and its value.
inline constexpr char kFieldSeparator = 0x1C;

class TTravokePacket {
 public:
  static constexpr const char* kClassName = "TTravokePacket";
  // The open-file packet's header before the file name.
  static constexpr size_t kOpenFileHeaderLength = 40;
  // "W", the length and the offset before the data.
  static constexpr size_t kWriteDataHeaderLength = 7;
  // "T" and fourteen digits.
  static constexpr size_t kSetTimeLength = 15;
  // The largest data of one write-data packet and the largest offset.
  static constexpr int64_t kMaxWriteData = 0xFFFF;
  static constexpr int64_t kMaxWriteOffset = 0x7FFFFFFF;
  // The open-file packet's fixed parts.
  static constexpr const char* kCodeFileType = "C";
  static constexpr const char* kDataFileType = "D";
  static constexpr const char* kNoChecksum = "00000000";
  static constexpr const char* kFixedDate = "20150522";
  static constexpr const char* kFixedTime = "110000";
  static constexpr const char* kReservedText = "XXXXXXXX";
  // The download request record's fixed fields.
  static constexpr const char* kVfiField = "VFI";
  static constexpr const char* kDownloadRequest = "XDL";
  static constexpr const char* kFullDownloadField = "F";
  static constexpr const char* kPartialDownloadField = "P";
  // The method name of the download request's failure text, as the client
  // has always spelled it.
  static constexpr const char* kBuildRequestMethod = "BuildDownloadResquestPacket";

  // The download request record: "VFI", the platform, "XDL", "F" or "P",
  // the application, terminal and EPROM ids, block size, memory size and
  // PTID; with bMervascoTravokeService (the switch's download service over
  // TCP/IP) the release and configuration titles too.
  int32_t BuildDownloadRequestPacket(
      const std::string& strPlatformName, bool bFullDownload, const std::string& strApplicationID,
      const std::string& strTerminalId, const std::string& strEpromID, int32_t lBlockSize,
      const std::string& strPTid, int32_t lMemorySize, const std::string& strConfigTitle,
      const std::string& strReleaseTitle, bool bMervascoTravokeService, std::string& strPacket);
  int32_t BuildSessionSuccessfulPacket(std::string& strPacket);
  // The position from which a device asks for a file again: its answer
  // STX, "R", a hexadecimal offset, ETX and a checksum gives the offset plus
  // one; anything else 0.
  int32_t ExtractResumePosition(const std::string& strData);
  // TravokePacketType of the first character; kUnknownPacket for anything
  // else.
  int32_t GetPacketType(const std::string& strPacket);
  // Fills the properties from a received packet; "I" and unknown packets
  // fail with 1000022, a packet too short for its type with 1000023.
  int32_t BreakOutPacket(const std::string& strPacket);
  // The open-file packet for a file of lFileSize bytes, stamped with the
  // local date and time, or with the fixed stamp.
  int32_t BuildOpenFilePacket(std::string& strPacket, const std::string& strFilename, bool bCode,
                              int32_t lFileSize, bool bFixedDateTime);
  // From "name=value" (trimmed first): "L", name, FS, value. Text whose
  // first "=" is its first character, or that has none, gives an empty
  // packet and 0.
  int32_t BuildConfigSysPacket(std::string& strPacket, const std::string& strData);
  int32_t BuildCloseFilePacket(std::string& strPacket);
  // The write-data packet of strData at lOffset; data of more than
  // kMaxWriteData bytes or an offset outside 0..kMaxWriteOffset fail with
  // 1000000 and an empty packet.
  int32_t BuildWriteDataToFilePacket(std::string& strPacket, const std::string& strData,
                                     int64_t lOffset);

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }

  // Open file: 0 a code file ("C"), 1 any other.
  int32_t lFileType() const { return file_type_; }
  int32_t lFileChecksum() const { return file_checksum_; }
  int32_t lFileSize() const { return file_size_; }
  // Open file and set time.
  int16_t iYear() const { return year_; }
  int16_t iMonth() const { return month_; }
  int16_t iDay() const { return day_; }
  int16_t iHour() const { return hour_; }
  int16_t iMinute() const { return minute_; }
  int16_t iSecond() const { return second_; }
  const std::string& strReserved() const { return reserved_; }
  // Open file; the download session renames a file through it.
  std::string strFilename;
  // Write data, configuration variable (FS turned into "="), message, set
  // password.
  const std::string& strData() const { return data_; }
  // Write data.
  int32_t lDataSize() const { return data_size_; }
  int32_t lDataOffset() const { return data_offset_; }

 private:
  int32_t BreakOutOpenFilePacket(const std::string& strPacket);
  int32_t BreakOutTimePacket(const std::string& strPacket);
  int32_t BreakOutWriteDataPacket(const std::string& strPacket);
  int32_t BreakOutSingleFieldPacket(const std::string& strPacket, bool bConfigVariable);
  void ClearDateTime();
  // Reads the six date and time fields from `at` (0-based) of the packet.
  void ReadDateTime(const std::string& strPacket, size_t at);
  void SetError(int32_t code, std::string text);
  template <typename Body>
  int32_t Guarded(const char* method, int32_t failure, Body&& body);

  int32_t error_code_ = 0;
  std::string error_message_;
  int32_t file_type_ = 0;
  int32_t file_checksum_ = 0;
  int32_t file_size_ = 0;
  int16_t year_ = 0, month_ = 0, day_ = 0, hour_ = 0, minute_ = 0, second_ = 0;
  std::string reserved_;
  std::string data_;
  int32_t data_size_ = 0;
  int32_t data_offset_ = 0;
};

}  // namespace travoke
