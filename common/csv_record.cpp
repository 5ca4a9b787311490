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

// Splits one record. Positions are 0-based here; `pos_` is always inside the
// record while a field is being read.
class Splitter {
 public:
  explicit Splitter(std::string_view record) : rec_(record) {}

  // Reads the next field into `field`; false when a quoted field is bad.
  bool Next(std::string& field) {
    SkipBlanks();
    return rec_[pos_] == kQuote ? ReadQuoted(field) : ReadPlain(field);
  }
  bool AtEnd() const { return pos_ >= rec_.size(); }
  bool EndsWithComma() const { return rec_.back() == kComma; }

 private:
  // Past the spaces; when only spaces remain, onto the last of them so that
  // they are read as one empty field.
  void SkipBlanks() {
    const auto p = rec_.find_first_not_of(kSpace, pos_);
    pos_ = p == std::string_view::npos ? rec_.size() - 1 : p;
  }

  bool ReadPlain(std::string& field) {
    const auto comma = rec_.find(kComma, pos_);
    const auto end = comma == std::string_view::npos ? rec_.size() : comma;
    field.assign(TrimSpaces(rec_.substr(pos_, end - pos_)));
    pos_ = comma == std::string_view::npos ? rec_.size() : comma + 1;
    return true;
  }

  bool ReadQuoted(std::string& field) {
    field.clear();
    ++pos_;  // the opening quote
    for (;;) {
      // Pending events run while a quoted field is read; the split keeps
      // all its state here, so a nested use of the same object is harmless.
      platform::DoEvents();
      if (pos_ >= rec_.size()) return false;  // not closed
      const char c = rec_[pos_++];
      if (c != kQuote) {
        field += c;
      } else if (pos_ < rec_.size() && rec_[pos_] == kQuote) {
        field += kQuote;
        ++pos_;
      } else {
        break;  // the closing quote
      }
    }
    const auto p = rec_.find_first_not_of(kSpace, pos_);
    if (p == std::string_view::npos) {
      pos_ = rec_.size();
      return true;
    }
    if (rec_[p] != kComma) return false;
    pos_ = p + 1;
    return true;
  }

  std::string_view rec_;
  std::size_t pos_ = 0;
};

}  // namespace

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
      if (MustEnclose(field, bEncloseFields))
        AppendEnclosed(encoded, field);
      else
        encoded.assign(TrimSpaces(field));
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
    Splitter splitter(strRecord);
    std::string field;
    for (;;) {
      if (!splitter.Next(field)) return finish(1);
      append(std::move(field));
      if (splitter.AtEnd()) {
        if (splitter.EndsWithComma()) append(std::string());
        return finish(0);
      }
    }
  } catch (...) {
    error_message_ = platform::FormatText(kBreakOutFailed, CurrentExceptionDescription());
    return finish(1);
  }
}

}  // namespace common
