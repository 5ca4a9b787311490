#include "common/csv_record.h"

#include "common/failure.h"
#include "common/trim_spaces.h"
#include "platform/event_pump.h"
#include "platform/format.h"

namespace common {
namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kSpace = ' ';

// A field is enclosed when asked to, when it holds a comma, or when it would
// otherwise start with a quote once its leading spaces are trimmed: the
// splitter reads such a field as quoted, so it must be written as one.
bool MustEnclose(std::string_view field, bool enclose_all) {
  if (enclose_all || field.find(kComma) != std::string_view::npos) return true;
  const auto first = field.find_first_not_of(kSpace);
  return first != std::string_view::npos && field[first] == kQuote;
}

void AppendEnclosed(std::string& out, std::string_view field) {
  out += kQuote;
  for (char c : field) {
    if (c == kQuote) out += kQuote;
    out += c;
  }
  out += kQuote;
}

}  // namespace

std::string_view CSVFieldScanner::Field::Value(std::string& scratch) const {
  if (!quoted || text.find(kQuote) == std::string_view::npos) return text;
  scratch.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    scratch += text[i];
    if (text[i] == kQuote) ++i;  // the second of a doubled quote
  }
  return scratch;
}

bool CSVFieldScanner::Next(Field& field) {
  if (trailing_empty_) {
    trailing_empty_ = false;
    field = Field{};
    return true;
  }
  if (done_ || rec_.empty()) return false;
  SkipBlanks();
  if (rec_[pos_] == kQuote) {
    if (!ReadQuoted(field)) {
      failed_ = done_ = true;
      return false;
    }
  } else {
    ReadPlain(field);
  }
  if (pos_ >= rec_.size()) {
    done_ = true;
    trailing_empty_ = rec_.back() == kComma;
  }
  return true;
}

// Past the spaces; when only spaces remain, onto the last of them so that
// they are read as one empty field.
void CSVFieldScanner::SkipBlanks() {
  const auto p = rec_.find_first_not_of(kSpace, pos_);
  pos_ = p == std::string_view::npos ? rec_.size() - 1 : p;
}

void CSVFieldScanner::ReadPlain(Field& field) {
  const auto comma = rec_.find(kComma, pos_);
  const auto end = comma == std::string_view::npos ? rec_.size() : comma;
  field = Field{TrimSpaces(rec_.substr(pos_, end - pos_)), false};
  pos_ = comma == std::string_view::npos ? rec_.size() : comma + 1;
}

bool CSVFieldScanner::ReadQuoted(Field& field) {
  const std::size_t start = ++pos_;  // past the opening quote
  for (;;) {
    if (pos_ >= rec_.size()) return false;  // not closed
    if (rec_[pos_++] != kQuote) continue;
    if (pos_ < rec_.size() && rec_[pos_] == kQuote) {
      ++pos_;  // a doubled quote
    } else {
      break;  // the closing quote
    }
  }
  field = Field{rec_.substr(start, pos_ - 1 - start), true};
  const auto p = rec_.find_first_not_of(kSpace, pos_);
  if (p == std::string_view::npos) {
    pos_ = rec_.size();
    return true;
  }
  if (rec_[p] != kComma) return false;
  pos_ = p + 1;
  return true;
}

std::string_view CSVRecord::KeptField(std::string_view field, bool enclose_all) {
  return MustEnclose(field, enclose_all) ? field : TrimSpaces(field);
}

void CSVRecord::AppendField(std::string& out, std::string_view field, bool enclose_all) {
  if (MustEnclose(field, enclose_all)) {
    AppendEnclosed(out, field);
  } else {
    out += KeptField(field, enclose_all);
  }
}

int32_t CSVRecord::BuildPacket(std::vector<std::string>& strFields, int16_t iNoFields,
                               std::string& strPacket) {
  if (iNoFields > 0 && strFields.size() < static_cast<std::size_t>(iNoFields)) {
    error_message_ = platform::FormatText(kInvalidFieldCount, iNoFields);
    return 1;
  }
  try {
    strPacket.clear();
    std::string encoded;
    for (int i = 0; i < iNoFields; ++i) {
      std::string& field = strFields[static_cast<std::size_t>(i)];
      encoded.clear();
      AppendField(encoded, field, bEncloseFields);
      field.swap(encoded);
      strPacket += field;
      if (i + 1 < iNoFields) strPacket += kComma;
    }
    return 0;
  } catch (...) {
    error_message_ = platform::FormatText(kBuildFailed, CurrentExceptionDescription());
    return 1;
  }
}

int32_t CSVRecord::BreakOutFields(std::vector<std::string>& strFields, int16_t& iNoFields,
                                  std::string_view strRecord) {
  if (strRecord.empty()) {
    error_message_ = kBlankRecord;
    return 1;
  }
  // Fields are written into the caller's slots as they are read (keeping
  // their storage); the array is cut to the count at the end, whatever the
  // outcome. With no field read the array is left as it was.
  int32_t count = 0;
  iNoFields = 0;
  auto append = [&](std::string&& field) {
    if (count >= kMaxFields) throw RuntimeFailure(kRuntimeOverflow);
    if (strFields.size() <= static_cast<std::size_t>(count)) strFields.emplace_back();
    strFields[static_cast<std::size_t>(count)].swap(field);
    iNoFields = static_cast<int16_t>(++count);
  };
  auto finish = [&](int32_t result) {
    if (count > 0) strFields.resize(static_cast<std::size_t>(count));
    return result;
  };
  try {
    CSVFieldScanner scanner(strRecord);
    CSVFieldScanner::Field read;
    std::string field;
    while (scanner.Next(read)) {
      if (read.quoted) {
        field.clear();
        for (std::size_t i = 0; i < read.text.size(); ++i) {
          // Pending events run while a quoted field is read; the split keeps
          // all its state here, so a nested use of the same object is
          // harmless.
          platform::DoEvents();
          field += read.text[i];
          if (read.text[i] == kQuote) ++i;  // the second of a doubled quote
        }
      } else {
        field.assign(read.text);
      }
      append(std::move(field));
    }
    return finish(scanner.Failed() ? 1 : 0);
  } catch (...) {
    error_message_ = platform::FormatText(kBreakOutFailed, CurrentExceptionDescription());
    return finish(1);
  }
}

}  // namespace common
