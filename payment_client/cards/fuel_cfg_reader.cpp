/*
 * Reads one fuel configuration file of a chosen type, record by record. OpenFile takes the name
 * from kFiles and opens the file through a FileSystem. GetNextRecord skips comment lines, splits
 * the next line with CSVRecord and checks it against the type's fewest fields, and Field serves
 * the kept fields. Both calls run inside common::Guard; the tests expect a thrown failure there to
 * come back as 1 with code 30000.
 */
#include "payment_client/cards/fuel_cfg_reader.h"

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/file_system.h"
#include "common/trim_spaces.h"
#include "payment_client/link/qvclient_module.h"

namespace qvclient {
namespace {

// Lines arrive already trimmed, so "  #x" counts as a comment.
bool IsComment(std::string_view line) {
  return line.empty() || line.front() == '@' || line.front() == '*' || line.front() == '#';
}

}  // namespace

// This start, like every reset below, leaves one empty field, so any index reads empty before a
// record is taken.
TQvFuelCfgReader::TQvFuelCfgReader() : fields_(1) {}
TQvFuelCfgReader::~TQvFuelCfgReader() = default;

int32_t TQvFuelCfgReader::Fail(int32_t code, std::string text) {
  error_code_ = code;
  error_message_ = std::move(text);
  return 1;
}

int32_t TQvFuelCfgReader::Validatefile(const std::string&) {
  return 0;
}

int32_t TQvFuelCfgReader::OpenFile(const std::string& strPath, int32_t lFileType) {
  return common::Guard(
      kClassName, "OpenFile", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        // A new file layer releases any file still open.
        file_system_ = std::make_unique<common::FileSystem>();
        // State is reset before the type is checked, so even a failed open forgets the previous
        // record.
        file_handle_ = 0;
        fields_.assign(1, std::string());
        const std::string folder = QVClient::gAddTrailingBackslash(strPath);
        file_version_.clear();
        if (lFileType < 0 || lFileType >= static_cast<int32_t>(kFiles.size())) {
          return Fail(kOpenFailedCode, std::string(kOpenFailedText) + " [" + folder + "] - " +
                                           std::string(kUnknownFileTypeText) +
                                           std::to_string(lFileType));
        }
        const std::string name = folder + std::string(kFiles[lFileType].name);
        Validatefile(name);
        const int32_t handle = file_system_->OpenFile(name, common::FileSystem::kForReading);
        // file_handle_ is set only on success, so after a failed open it stays 0.
        if (handle <= 0) {
          return Fail(kOpenFailedCode, std::string(kOpenFailedText) + " [" + name + "] - " +
                                           file_system_->strErrorMessage());
        }
        file_handle_ = handle;
        file_type_ = lFileType;
        file_name_ = name;
        return 0;
      });
}

int32_t TQvFuelCfgReader::GetNextRecord() {
  return common::Guard(
      kClassName, "ReadNextRecord", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        // The fields are emptied first, so after the end or any failure every field reads empty.
        fields_.assign(1, std::string());
        if (!file_system_) throw common::RuntimeFailure("Object variable not set");
        std::string line;
        for (;;) {
          // The end is tested before each read; reaching it closes the file and gives -1, even
          // when only comments were left.
          if (file_system_->Eof(file_handle_)) {
            CloseFile();
            return -1;
          }
          if (file_system_->ReadData(file_handle_, line, true, 0) != 0) {
            return Fail(kReadFailedCode, std::string(kReadFailedText) + " [" + file_name_ + "] - " +
                                             file_system_->strErrorMessage());
          }
          line = std::string(common::TrimSpaces(line));
          if (!IsComment(line)) break;
        }
        common::CSVRecord csv;
        std::vector<std::string> fields;
        int16_t count = 0;
        if (csv.BreakOutFields(fields, count, line) != 0) {
          return Fail(kBreakOutFailedCode, std::string(kBreakOutFailedText) + " [" + file_name_ +
                                               "] [" + line + "] - " + csv.strErrorMessage());
        }
        if (count < kFiles[file_type_].fewest_fields) {
          return Fail(kTooFewFieldsCode,
                      std::string(kTooFewFieldsText) + " [" + file_name_ + "] [" + line + "]");
        }
        // count is at least fewest_fields, which is 1 or more, so the cast cannot wrap; the kept
        // vector then holds exactly count fields.
        fields.resize(static_cast<std::size_t>(count));
        fields_ = std::move(fields);
        return 0;
      });
}

std::string TQvFuelCfgReader::Field(int32_t lField) const {
  if (lField < 0 || static_cast<std::size_t>(lField) >= fields_.size()) return std::string();
  return fields_[static_cast<std::size_t>(lField)];
}

void TQvFuelCfgReader::CloseFile() {
  try {
    // Any failure of the file layer is swallowed and the handle is zeroed regardless, so a second
    // call does nothing.
    if (file_system_ && file_handle_ > 0) file_system_->CloseFile(file_handle_);
  } catch (...) {
  }
  file_handle_ = 0;
}

}  // namespace qvclient
