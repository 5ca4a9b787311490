// The comma-separated records a Verifone device (or this client) sends to
// start a download, and the device's enquiry records: examined and patched
// in place before they go on to the download service.
//
// Download request record, fields from 0:
//   0 "VFI"   1 platform   2 "XDL" download, "XCDL" contact of the terminal
//   management service, "XCDLF" its last contact   3 "F" full or "P" partial
//   4 application id   5 terminal id   6 EPROM id   7 block size
//   8 memory size   9 PTID   10 release title   11 configuration title
// Enquiry record: field 2 its type ("E" an error answer), field 8 the
// terminal id (in an error answer the error text), field 10 the
// application id.
//
// None of these operations fails: a record too short for a field (or one
// that does not split) gives the default or is left as it was. Every
// rewrite splits the record and joins it again with the CSV rules, so
// fields may come back trimmed or re-quoted.
#pragma once

#include <cstdint>
#include <string>

namespace travoke {

// TVFIPacket::GetPacketType's codes.
enum VfiRequestType : int32_t {
  kVfiDownload = 0,    // "XDL"
  kVfiPartial = 1,     // field 3 "P", or too few fields
  kVfiOther = 2,       // any other request kind
  kVfiTmsContact = 3,  // "XCDL" or "XCDLF"
};

class TVFIPacket {
 public:
  static constexpr const char* kVfiMark = "VFI";
  static constexpr const char* kDownload = "XDL";
  static constexpr const char* kTmsContact = "XCDL";
  static constexpr const char* kLastTmsContact = "XCDLF";
  static constexpr const char* kPartial = "P";
  static constexpr const char* kFull = "F";

  // True when the text holds "VFI" anywhere.
  bool IsVfiPacket(const std::string& strPacket) const;
  // VfiRequestType; bLastTmsRequest tells "XCDLF".
  int32_t GetPacketType(const std::string& strPacket, bool& bLastTmsRequest) const;
  // Field 3 is "F" in either case.
  bool IsFullDownload(const std::string& strPacket) const;
  // Field 7 as a number; 0 without it.
  int32_t GetBlockSize(const std::string& strPacket) const;
  // "XCDLF" in field 2 becomes "XCDL".
  void SubstituteDownloadType(std::string& strPacket) const;
  // Field 5.
  void SubstituteTerminalId(const std::string& strTerminalId, std::string& strPacket) const;
  // Fields 10 and 11 where the record has them and they are empty.
  void SubsituteRelConfigTitle(const std::string& strReleaseTitle,
                               const std::string& strConfigTitle, std::string& strInPacket) const;
  // Field 4, for download and service-contact requests only.
  void SubstituteApplicationId(const std::string& strApplicationID, std::string& strPacket) const;
  // Field 9; empty without it.
  std::string GetPTid(const std::string& strPacket) const;
};

class TTmsEnquiryPacket {
 public:
  static constexpr const char* kErrorType = "E";

  // Field 8.
  void SubstituteTerminalId(const std::string& strTerminalId, std::string& strPacket) const;
  // Field 10.
  void SubstituteApplicationId(const std::string& strApplicationID, std::string& strPacket) const;
  // Field 2 is "E"; then strErrorMessage takes field 8 (empty without it).
  bool IsErrorPacket(const std::string& strPacket);

  std::string strErrorMessage;
};

}  // namespace travoke
