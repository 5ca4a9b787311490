// TQvFuelCfgReader: walks one of the nine fuel configuration files (comma-
// separated text the download copier puts in the fuel configuration folder)
// record by record and hands out the fields of the current record.
//
// A line is trimmed of blanks; an empty line and one starting "@", "*" or
// "#" is a comment. Every other line is one record, and each file type needs
// a fewest number of fields. There is no cache: a lookup opens the file,
// scans it from the top and closes it again.
//
// The fields of the last record taken stay readable after CloseFile(), until
// the next GetNextRecord() or OpenFile(); the fuel-card checks keep one
// reader per file as the holder of the record they found. Nothing is thrown
// to the caller: failures are reported through lErrorCode() and
// strErrorMessage().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace common {
class FileSystem;
}

namespace qvclient {

class TQvFuelCfgReader {
 public:
  static constexpr std::string_view kClassName = "TQvFuelCfgReader";

  // The file types of OpenFile().
  static constexpr int32_t kCardRanges = 0;
  static constexpr int32_t kCardTypes = 1;
  static constexpr int32_t kFuelCardTypes = 2;
  static constexpr int32_t kSwipeChecks = 3;
  static constexpr int32_t kAccountCodes = 4;
  static constexpr int32_t kCountryCodes = 5;
  static constexpr int32_t kCardSchemes = 6;
  static constexpr int32_t kProductCodes = 7;
  static constexpr int32_t kProducts = 8;

  struct FileKind {
    std::string_view name;
    int32_t fewest_fields;
  };
  static constexpr std::array<FileKind, 9> kFiles = {{
      {"cr.csv", 5},
      {"ct.csv", 8},
      {"petct.csv", 22},
      {"sc.csv", 2},
      {"ac.csv", 1},
      {"cc.csv", 2},
      {"cs.csv", 11},
      {"pc.csv", 6},
      {"prod.csv", 5},
  }};

  // Each message is followed by " [<file>] - <cause>" (30218, 30220),
  // " [<file>] [<line>] - <cause>" (30224) or " [<file>] [<line>]" (30225).
  static constexpr int32_t kOpenFailedCode = 30218;
  static constexpr std::string_view kOpenFailedText = "Failed opening fuel configuration file";
  static constexpr std::string_view kUnknownFileTypeText = "Unknown fuel configuration file type ";
  static constexpr int32_t kReadFailedCode = 30220;
  static constexpr std::string_view kReadFailedText =
      "Failed reading record from fule configuation file";
  static constexpr int32_t kBreakOutFailedCode = 30224;
  static constexpr std::string_view kBreakOutFailedText =
      "Failed breaking out fule configuration file record";
  static constexpr int32_t kTooFewFieldsCode = 30225;
  static constexpr std::string_view kTooFewFieldsText =
      "Invalid number of fields in fuel configuration record";

  TQvFuelCfgReader();
  ~TQvFuelCfgReader();
  TQvFuelCfgReader(const TQvFuelCfgReader&) = delete;
  TQvFuelCfgReader& operator=(const TQvFuelCfgReader&) = delete;

  // Opens the file of `lFileType` (0 to 8) in the folder `strPath`, given
  // with or without its trailing separator. 0 opened, 1 failed (30218).
  int32_t OpenFile(const std::string& strPath, int32_t lFileType);
  // 0 a record is ready, -1 the end of the file (the file is then closed
  // and the fields are empty), 1 failed (the file stays open).
  int32_t GetNextRecord();

  // Field `lField` (from 0) of the current record; empty past its end or
  // before the first record. The nine behave alike, whatever file is open.
  std::string GetCardRangeField(int32_t lField) const { return Field(lField); }
  std::string GetCardTypeField(int32_t lField) const { return Field(lField); }
  std::string GetFuelCardTypeField(int32_t lField) const { return Field(lField); }
  std::string GetSwipeCheckField(int32_t lField) const { return Field(lField); }
  std::string GetAccountCodeField(int32_t lField) const { return Field(lField); }
  std::string GetCountryCodeField(int32_t lField) const { return Field(lField); }
  std::string GetCardSchemeField(int32_t lField) const { return Field(lField); }
  std::string GetProductCodeField(int32_t lField) const { return Field(lField); }
  std::string GetProductsField(int32_t lField) const { return Field(lField); }

  // Closes the open file; harmless when none is open. Keeps the fields and
  // the error properties.
  void CloseFile();

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }
  // Cleared by OpenFile(); no record sets it.
  const std::string& strFileVersion() const { return file_version_; }

 private:
  // Every file is accepted as it is.
  int32_t Validatefile(const std::string& strFileName);
  std::string Field(int32_t lField) const;
  int32_t Fail(int32_t code, std::string text);

  std::unique_ptr<common::FileSystem> file_system_;
  int32_t file_handle_ = 0;
  std::vector<std::string> fields_;
  int32_t file_type_ = 0;
  std::string file_name_;
  std::string error_message_;
  int32_t error_code_ = 0;
  std::string file_version_;
};

}  // namespace qvclient
