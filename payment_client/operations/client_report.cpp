/*
 * Asks the switch for a report matching this object's filter properties, then fetches the report's
 * lines one at a time, each request going through the shared request frame. GenerateReport sends
 * the filter fields and keeps the answer's report id, line count and expiry. GetReportRecord
 * fetches one numbered line, works out from lReportFields and lReportFields2 where the tracked
 * columns sit, and may turn dates and codes into readable text depending on two client settings.
 * When asked, GenerateReport's answer step writes the header and every line to a file, calling
 * GetReportRecord once per line while its own frame is still running.
 */
#include "payment_client/operations/client_report.h"

#include <cstdio>
#include <utility>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/payload/payload_fields.h"
#include "payment_client/record/payload/payload_packet.h"
#include "platform/atomic_file.h"
#include "platform/path.h"

namespace qvclient {
namespace {

using ReportFields::Column;
using ReportFields::Tracked;

// A report answer has three fields, read in order as the report id, the number of lines and the
// expiry.
constexpr int16_t kReportAnswerFields = 3;
constexpr int16_t kReportInfoAnswerFields = 1;
// Every line written to a report file, the header included, ends with a carriage return and line
// feed.
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kFileOpenSeparator = " - ";
// The till's window names the report files it asks for "TMP_<date>_<time>.txt"
// and "TMP_FUEL_<date>_<time>.txt": a new name each run.
constexpr std::string_view kReportFilePrefix = "TMP_";
// Label passed with the folder when leftover temporaries are swept; only targets starting with
// kReportFilePrefix are removed.
constexpr std::string_view kReportFileKind = "report files";

// Summary line columns (0-based) converted into words.
constexpr std::size_t kSummaryDataEntry = 4;
// A summary line with fewer than six fields has no column 5 and is left unconverted.
constexpr std::size_t kSummaryTransactionType = 5;
// Kinds passed to ConvertFieldIdToVerbose to choose how each summary column is put into words.
constexpr int32_t kTransactionTypeWords = 0;
constexpr int32_t kDataEntryWords = 1;

// The first composed year that a date conversion accepts, and the last.
constexpr int32_t kFirstYear = 100;
// A composed year outside these bounds returns the date text as received, so the formatted year
// never needs more than four digits.
constexpr int32_t kLastYear = 9999;

// Summary gives S, detail gives F, and any other value gives T.
std::string ReportTypeLetter(int32_t type) {
  if (type == QVREPORT_RPT_SUMMARY) return "S";
  if (type == QVREPORT_RPT_DETAIL) return "F";
  return "T";
}

// Any value other than settled or not settled sends an empty field; the same holds for the two
// letter mappings below.
std::string SettledLetter(int32_t type) {
  if (type == QVREPORT_ST_SETTLED) return "S";
  if (type == QVREPORT_ST_NOTSETTLED) return "N";
  return "";
}

std::string DataEntryLetter(int32_t type) {
  switch (type) {
    case QVREPORT_DE_KEYED:
      return "K";
    case QVREPORT_DE_SWIPED:
      return "S";
    case QVREPORT_DE_DIPPED:
      return "D";
    default:
      return "";
  }
}

std::string ResponseLetter(int32_t type) {
  switch (type) {
    case QVREPORT_RT_AUTHORISED:
      return "A";
    case QVREPORT_RT_REFERRED:
      return "R";
    case QVREPORT_RT_DECLINED:
      return "D";
    case QVREPORT_RT_ERROR:
      return "E";
    case QVREPORT_RT_UNCONFIRMED:
      return "U";
    default:
      return "";
  }
}

std::string Decimal(int32_t value) {
  return PayloadFields::DecimalText(value);
}

// The characters of `text` from 1-based `start`, at most `length` of them,
// as Mid$ gives them (empty past the end).
std::string_view Mid(std::string_view text, std::size_t start, std::size_t length) {
  // A start past the end gives an empty view, and substr shortens a length that runs past the end,
  // so Mid("2015", 3, 5) is "15" and Mid("2015", 5, 2) is empty.
  if (start > text.size()) return {};
  return text.substr(start - 1, length);
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March, so January and February belong to the year before and a leap day
  // falls at the end of the counted year. Eras are 400-year cycles of 146097 days, and 719468 is
  // the day count of 1970-01-01 from 0000-03-01. For 1970-01-01: y 1969, era 4, yoe 369, doy 306,
  // doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct CivilDate {
  int64_t year, month, day;
};

// Inverse of DaysFromCivil. It shifts the count to start at 0000-03-01, splits it into 400-year
// eras, removes leap days to find the year of the era, then finds the March-based month and day.
// January and February then move into the next year. CivilFromDays(0) gives 1970-01-01.
CivilDate CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

// The date of year, month and day, out-of-range months and days rolling
// over into the years and months around them.
CivilDate ComposeDate(int64_t year, int64_t month, int64_t day) {
  // Counts whole months from year 0 and splits them back with floor division, so month 13 of 2015
  // becomes January 2016 and month 0 becomes December of the year before. The day is then added as
  // an offset from the first of that month: day 32 of January 2016 is 1 February, and day 0 is the
  // last day of the month before.
  const int64_t months = year * 12 + (month - 1);
  // Subtracting 11 before dividing makes the division round down for negative month counts.
  const int64_t y = (months >= 0 ? months : months - 11) / 12;
  const int64_t m = months - y * 12 + 1;
  return CivilFromDays(DaysFromCivil(y, m, 1) + (day - 1));
}

}  // namespace

int32_t QVClientReport::GenerateReport(bool bWriteReportToFile,
                                       const std::string& strReportFilePath,
                                       const std::string& strReportFileName) {
  FrameSteps steps;
  steps.build_payload = [this](std::string& payload) { return BuildReportPayload(payload); };
  // The file is written inside the answer step. A failure writing it becomes the result of
  // GenerateReport, although the report id, line count and expiry have already been kept.
  steps.parse_answer = [&](const std::string& payload) -> int32_t {
    if (BreakOutReportPayload(payload) != 0) return 1;
    if (!bWriteReportToFile) return 0;
    return WriteReportToFile(strReportFilePath, strReportFileName);
  };
  return RunRequestFrame(kGenerateReportFrame, steps, error_code_, error_message_);
}

int32_t QVClientReport::GetReportRecord(const std::string& strReportID, int32_t lReportLineNumber) {
  FrameSteps steps;
  steps.build_payload = [&](std::string& payload) {
    return BuildReportInfoPayload(strReportID, lReportLineNumber, payload);
  };
  steps.parse_answer = [this](const std::string& payload) -> int32_t {
    if (BreakOutReportInfoPayload(payload) != 0) return 1;
    // Positions and conversion follow lReportFields, lReportFields2 and lReportType as they stand
    // at this fetch, not as they stood when the report was generated.
    SetFieldPositions();
    // The conversion rewrites report_record_ in place and has no failure result; a line it cannot
    // convert stays as received.
    ConvertReportRecord(lReportType, report_record_);
    return 0;
  };
  return RunRequestFrame(kGetReportRecordFrame, steps, error_code_, error_message_);
}

int32_t QVClientReport::Fail(Failure failure) {
  error_code_ = failure.code;
  error_message_ = failure.text;
  return 1;
}

int32_t QVClientReport::Join(std::vector<std::string>& fields, Failure failure,
                             std::string& strPayload) {
  return PayloadFields::JoinRecord(fields, strPayload) ? 0 : Fail(failure);
}

void QVClientReport::AddTransactionType2Bitmap(QVREPORT_TRANSACTIONTYPES lTransType) {
  // Values outside the transaction type range are ignored. Type n sets bit n-1, so type 3 adds 4
  // to lTransactionType, and adding a type twice changes nothing.
  if (lTransType < QVREPORT_TT_SALE || lTransType > QVREPORT_TT_CANCELLEDCHEQUEAUTH) return;
  lTransactionType |= static_cast<int32_t>(uint32_t{1} << (lTransType - 1));
}

void QVClientReport::AddReportFieldToBitmap(QVREPORT_REPORTFIELDS lRptField) {
  // A field with no column in the table is ignored.
  const Column* column = ReportFields::ColumnOf(lRptField);
  if (column == nullptr) return;
  // Each column belongs to one of the two bitmaps. Its mask is ORed in, so a repeat is harmless.
  int32_t& bitmap = column->bitmap == ReportFields::Bitmap::First ? lReportFields : lReportFields2;
  bitmap |= ReportFields::Mask(*column);
}

int32_t QVClientReport::BuildReportHeader(QVREPORT_REPORTTYPE lReportType,
                                          std::string& strRptHeader) {
  return common::Guard<int32_t>(
      kClassName, "BuildReportHeader", error_code_, error_message_, 1, [&]() -> int32_t {
        strRptHeader.clear();
        // Any report type other than detail gets the fixed summary header.
        if (lReportType != QVREPORT_RPT_DETAIL) {
          strRptHeader = kSummaryHeader;
          return 0;
        }
        // Only lReportFields decides between the full detail header and a chosen one; when it is
        // 0, the full header is used whatever lReportFields2 holds.
        if (lReportFields == 0) {
          strRptHeader = kDetailHeader;
          return 0;
        }
        // A chosen header starts with the merchant and client id columns, then lists each selected
        // column in table order, the same order SetFieldPositions counts.
        std::vector<std::string> names{std::string(ReportFields::kMerchantIdColumn),
                                       std::string(ReportFields::kClientIdColumn)};
        for (const Column& c : ReportFields::Columns())
          if (ReportFields::Selected(c, lReportFields, lReportFields2)) names.emplace_back(c.name);
        return Join(names, kHeaderBuild, strRptHeader);
      });
}

int32_t QVClientReport::BuildReportPayload(std::string& strPayload) {
  return common::Guard<int32_t>(kClassName, "BuildReportPayload", error_code_, error_message_, 1,
                                [&]() -> int32_t {
                                  // Twenty-six fields in the switch's fixed order. An empty string
                                  // still holds its place, so dropping or moving a field would
                                  // shift every later one.
                                  std::vector<std::string> fields{
                                      ReportTypeLetter(lReportType),
                                      strTransactionStartDateTime,
                                      strTransactionEndDateTime,
                                      strSettlementStartDateTime,
                                      strSettlementEndDateTime,
                                      SettledLetter(lSettledType),
                                      Decimal(lBatchNo),
                                      strLowerAmount,
                                      strUpperAmount,
                                      strClientID,
                                      strScheme,
                                      strCurrencyCode,
                                      Decimal(lTransactionType),
                                      DataEntryLetter(lDataEntryType),
                                      ResponseLetter(lResponseType),
                                      strCardNumber,
                                      strUserRefText1,
                                      strUserRefText2,
                                      strUserRefText3,
                                      strUserRefText4,
                                      Decimal(lShiftNo),
                                      Decimal(lTransactionRefNo),
                                      Decimal(lReportFields),
                                      Decimal(lReportFields2),
                                      lTransactionSource == QVREPORT_TS_ARCHIVEDATABASE ? "A" : "P",
                                      lCardClass == QVREPORT_CC_FUELTRANSACTIONS ? "P" : "",
                                  };
                                  return Join(fields, kReportBuild, strPayload);
                                });
}

int32_t QVClientReport::BuildReportInfoPayload(const std::string& strReportID,
                                               int32_t lReportLineNumber, std::string& strPayload) {
  return common::Guard<int32_t>(
      kClassName, "BuildReportInfoPayload", error_code_, error_message_, 1, [&]() -> int32_t {
        std::vector<std::string> fields{strReportID, Decimal(lReportLineNumber)};
        return Join(fields, kReportInfoBuild, strPayload);
      });
}

int32_t QVClientReport::BreakOutReportPayload(const std::string& strPayload) {
  return common::Guard<int32_t>(
      kClassName, "BreakOutReportPayload", error_code_, error_message_, 1, [&]() -> int32_t {
        std::vector<std::string> fields;
        if (auto failure =
                SplitPayload(strPayload, kReportAnswerFields, kReportSplit, kReportShort, fields))
          return Fail(*failure);
        // The line count is converted before any member changes, so a failure in the conversion
        // leaves the previous report's id, count and expiry together.
        const int32_t lines = PayloadFields::NumberFromSwitch(fields[1]);
        report_id_.swap(fields[0]);
        no_report_lines_ = lines;
        report_expiry_.swap(fields[2]);
        return 0;
      });
}

int32_t QVClientReport::BreakOutReportInfoPayload(const std::string& strPayload) {
  auto body = [&]() -> int32_t {
    std::vector<std::string> fields;
    if (auto failure = SplitPayload(strPayload, kReportInfoAnswerFields, kReportInfoSplit,
                                    kReportInfoShort, fields))
      return Fail(*failure);
    // The switch encloses the line in quotes so that its commas survive the
    // split; quotes left after it are removed, one at each end.
    std::string line = std::move(fields[0]);
    // A line that is a lone quote character stays as it is. The quoted line "a,b" becomes a,b, and
    // a line with a quote at only one end loses just that quote.
    if (line.size() > 1) {
      if (line.front() == '"') line.erase(0, 1);
      if (!line.empty() && line.back() == '"') line.pop_back();
    }
    report_record_.swap(line);
    return 0;
  };
  return common::Guard<int32_t>(kClassName, "BreakOutReportInfoPayload", error_code_,
                                error_message_, 1, body);
}

void QVClientReport::SetFieldPositions() {
  // With lReportFields 0 the line has the full detail layout, every column
  // in its place; otherwise only the selected columns, in table order.
  int32_t position = ReportFields::kLeadingColumns;
  // Counting starts after the leading columns that every line has. Each column present takes the
  // next index, tracked or not, but only tracked columns store it. With two selected columns of
  // which only the second is tracked, that column gets kLeadingColumns + 1.
  for (const Column& c : ReportFields::Columns()) {
    if (lReportFields != 0 && !ReportFields::Selected(c, lReportFields, lReportFields2)) continue;
    if (c.tracked != Tracked::None)
      field_positions_[static_cast<std::size_t>(c.tracked)] = position;
    ++position;
  }
}

std::string QVClientReport::ConvertReportDate(const std::string& strDate) {
  // Any failure inside the conversion hands back the date as received.
  return common::OrOnFailure(strDate, [&]() -> std::string {
    // The year is characters 1 to 4 and the month 5 to 6. The day, characters 7 to 8, must be all
    // digits or the text comes back unchanged.
    const int32_t year = common::MervascoString::SafeCInt(Mid(strDate, 1, 4));
    const int32_t month = common::MervascoString::SafeCInt(Mid(strDate, 5, 2));
    const std::string_view day_text = Mid(strDate, 7, 2);
    if (day_text.empty() || day_text.find_first_not_of("0123456789") != std::string_view::npos)
      return strDate;
    int32_t day = 0;
    for (char c : day_text) day = day * 10 + (c - '0');
    // Out-of-range months and days roll over rather than being rejected: month 13 with day 32
    // yields 1 February of the following year.
    const CivilDate date = ComposeDate(year, month, day);
    if (date.year < kFirstYear || date.year > kLastYear) return strDate;
    char text[40];  // room for three ints at their widest
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", static_cast<int>(date.day),
                  static_cast<int>(date.month), static_cast<int>(date.year));
    // 20151124235959 gives 24/11/2015 23:59:59. With only eight characters the time parts are
    // empty and the result is 24/11/2015 ::.
    std::string converted = text;
    converted.append(" ")
        .append(Mid(strDate, 9, 2))
        .append(":")
        .append(Mid(strDate, 11, 2))
        .append(":")
        .append(Mid(strDate, 13, 2));
    return converted;
  });
}

void QVClientReport::ConvertReportRecord(QVREPORT_REPORTTYPE lReportType, std::string& strRecord) {
  // Settings are read at every conversion, so a change applies at once.
  const bool dates = QVClient::gConvertReportDates();
  const bool words = QVClient::gConvertReportFieldsToVerbose();
  // A detail line needs either setting and a summary line needs the words setting; any other
  // report type is never converted.
  const bool detail = lReportType == QVREPORT_RPT_DETAIL && (dates || words);
  const bool summary = lReportType == QVREPORT_RPT_SUMMARY && words;
  if (!detail && !summary) return;

  std::vector<std::string> fields;
  common::CSVRecord csv;
  int16_t count = 0;
  // A line the CSV reader cannot split stays as received.
  if (csv.BreakOutFields(fields, count, strRecord) != 0) return;
  // A line too short for a column it should have stays as received.
  auto column = [&](std::size_t index) -> std::string* {
    return index < fields.size() ? &fields[index] : nullptr;
  };
  if (detail) {
    for (const Column& c : ReportFields::Columns()) {
      if (c.tracked == Tracked::None) continue;
      // Columns with a verbose kind hold codes to be put into words; the rest are date columns.
      const bool is_date = !c.verbose_kind.has_value();
      if (is_date ? !dates : !words) continue;
      // The same selection test as SetFieldPositions, so a position is read only for a column
      // whose slot this fetch filled.
      if (lReportFields != 0 && !ReportFields::Selected(c, lReportFields, lReportFields2)) continue;
      const auto position = field_positions_[static_cast<std::size_t>(c.tracked)];
      std::string* text = column(static_cast<std::size_t>(position));
      // Returning here skips the join below. Conversions already made to earlier columns are
      // dropped too, and the whole line stays as received.
      if (text == nullptr) return;
      *text = is_date ? ConvertReportDate(*text)
                      : TQVPayLoadPacket::ConvertFieldIdToVerbose(*c.verbose_kind, *text);
    }
  } else {
    std::string* entry = column(kSummaryDataEntry);
    std::string* type = column(kSummaryTransactionType);
    if (entry == nullptr || type == nullptr) return;
    *entry = TQVPayLoadPacket::ConvertFieldIdToVerbose(kDataEntryWords, *entry);
    *type = TQVPayLoadPacket::ConvertFieldIdToVerbose(kTransactionTypeWords, *type);
  }
  PayloadFields::JoinRecord(fields, strRecord);
}

int32_t QVClientReport::WriteReportToFile(const std::string& strReportFilePath,
                                          const std::string& strReportFileName) {
  return common::Guard<int32_t>(
      kClassName, "WriteReportToFile", error_code_, error_message_, 1, [&]() -> int32_t {
        const std::string file =
            QVClient::gAddTrailingBackslash(strReportFilePath) + strReportFileName;
        std::string header;
        // The header is built before any file is opened, so a header failure creates or touches no
        // file.
        if (BuildReportHeader(lReportType, header) != 0) return 1;

        // The report goes into a new file beside the target, which replaces
        // the target only once every line is in it: a failure part-way
        // leaves an earlier report of that name as it was.
        platform::AtomicFileWriter writer;
        const std::string path = platform::ResolvePath(file);
        // The message names the file as given, before path resolution.
        if (const platform::Status opened = writer.Open(path); !opened.ok()) {
          error_code_ = kFileOpen.code;
          error_message_ = std::string(kFileOpen.text).append(kFileOpenSeparator).append(file);
          // A link, FIFO or folder in the file's place is named as such.
          if (platform::IsNotRegularFile(opened))
            error_message_.append(std::string_view(opened.context()).substr(path.size()));
          return 1;
        }
        // A writer's own sweep reaches only the temporaries of the name it
        // writes: what writers killed earlier left under other names goes
        // when the folder is first written in this process.
        platform::RemoveLeftOverTemporariesOnce(
            platform::DirName(path), kReportFileKind,
            [](std::string_view target) { return target.starts_with(kReportFilePrefix); });
        auto write_line = [&](const std::string& line) {
          return writer.Append(line + std::string(kLineEnd)).ok();
        };
        if (!write_line(header)) return Fail(kFileWrite);
        // A copy: the id must not change under the fetches.
        const std::string id = report_id_;
        // Lines are fetched from 0 to no_report_lines_ - 1, so a count of 0 or less writes only
        // the header. Each fetch is a request of its own through the frame and uses lReportType
        // and the bitmaps as they stand now.
        for (int32_t n = 0; n < no_report_lines_; ++n) {
          // GetReportRecord has already set the error code and message, so its 1 is passed on
          // unchanged.
          if (GetReportRecord(id, n) != 0) return 1;
          // report_record_ holds the line after conversion, so the file gets dates and words when
          // the settings ask for them.
          if (!write_line(report_record_)) return Fail(kFileWrite);
        }
        if (!writer.Publish().ok()) return Fail(kFileWrite);
        return 0;
      });
}

const platform::automation::MemberTable<QVClientReport>& QVClientReport::Members() {
  using namespace platform::automation;
  namespace automation = platform::automation;  // Property is also a name of qvclient
  using C = QVClientReport;
  // Built once on the first call and returned by reference on every later call.
  static const MemberTable<C> table = {
      Method<&C::GenerateReport>("GenerateReport"),
      Method<&C::GetReportRecord>("GetReportRecord"),
      Method<&C::AddTransactionType2Bitmap>("AddTransactionType2Bitmap"),
      Method<&C::AddReportFieldToBitmap>("AddReportFieldToBitmap"),
      Method<&C::BuildReportHeader>("BuildReportHeader"),
      automation::Property<&C::lReportType>("lReportType"),
      automation::Property<&C::strTransactionStartDateTime>("strTransactionStartDateTime"),
      automation::Property<&C::strTransactionEndDateTime>("strTransactionEndDateTime"),
      automation::Property<&C::strSettlementStartDateTime>("strSettlementStartDateTime"),
      automation::Property<&C::strSettlementEndDateTime>("strSettlementEndDateTime"),
      automation::Property<&C::lSettledType>("lSettledType"),
      automation::Property<&C::strLowerAmount>("strLowerAmount"),
      automation::Property<&C::strUpperAmount>("strUpperAmount"),
      automation::Property<&C::strClientID>("strClientID"),
      automation::Property<&C::strScheme>("strScheme"),
      automation::Property<&C::strCurrencyCode>("strCurrencyCode"),
      automation::Property<&C::lTransactionType>("lTransactionType"),
      automation::Property<&C::lDataEntryType>("lDataEntryType"),
      automation::Property<&C::lResponseType>("lResponseType"),
      automation::Property<&C::strCardNumber>("strCardNumber"),
      automation::Property<&C::strUserRefText1>("strUserRefText1"),
      automation::Property<&C::strUserRefText2>("strUserRefText2"),
      automation::Property<&C::lReportFields>("lReportFields"),
      ReadOnly<&C::strReportID>("strReportID"),
      ReadOnly<&C::lNoReportLines>("lNoReportLines"),
      ReadOnly<&C::strReportExpiryDateTime>("strReportExpiryDateTime"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::strReportRecord>("strReportRecord"),
      automation::Property<&C::lBatchNo>("lBatchNo"),
      automation::Property<&C::strUserRefText3>("strUserRefText3"),
      automation::Property<&C::strUserRefText4>("strUserRefText4"),
      automation::Property<&C::lShiftNo>("lShiftNo"),
      automation::Property<&C::lReportFields2>("lReportFields2"),
      automation::Property<&C::lTransactionRefNo>("lTransactionRefNo"),
      automation::Property<&C::lTransactionSource>("lTransactionSource"),
      automation::Property<&C::lCardClass>("lCardClass"),
  };
  return table;
}

}  // namespace qvclient
