// The switch's answers to the batch, batch enquiry, report and report line
// requests on arbitrary input, and the conversion of a report line.
//
// The first byte picks the report: its low two bits the report type (3 is
// the fast summary too), bit 2 the date setting, bit 3 the words
// setting, bits 4 to 7 one of sixteen column selections; the rest is the
// answer text, given to every parser.
//
// A parse returns 0 or 1 and sets its code on failure, and a failure changes
// no answer property. Conversion never reports an error, and a summary line
// keeps its number of columns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/csv_record.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/operations/client_report_testing.h"
#include "payment_client/record/payload/batch_packet.h"

namespace {

using qvclient::QVClientReport;
using qvclient::QVClientReportTestPeer;
using qvclient::TQvBatchPacket;

// Column selections: first bitmap, second bitmap.
constexpr int32_t kSelections[16][2] = {
    {0, 0},        {0, 3},         {0x11, 0},      {0x31, 2},       {0x3, 0},  {0x1800000, 0},
    {0x73, 2},     {-1, 3},        {INT32_MIN, 1}, {0x7FFFFFFF, 0}, {0x20, 2}, {0x40, 0},
    {0x800000, 0}, {0x1000000, 1}, {0x10, 0},      {0x1, 2},
};

void CheckResult(int32_t result, int32_t error_code) {
  fuzz::Expect(result == 0 || result == 1, "a result is 0 or 1");
  fuzz::Expect(result == 0 || error_code != 0, "a failure sets its code");
}

void BatchAnswers(const std::string& text) {
  TQvBatchPacket p;
  fuzz::Expect(p.BreakOutBatchPayload("1,2,3,4,5,D,6") == 0, "the seed answer reads");
  TQvBatchPacket before = p;
  int32_t result = p.BreakOutBatchPayload(text);
  CheckResult(result, p.lErrorCode());
  if (result == 1) {
    fuzz::Expect(p.lBatchNumber() == before.lBatchNumber() &&
                     p.strLastTransactionDate() == before.strLastTransactionDate() &&
                     p.lShiftNumber() == before.lShiftNumber(),
                 "a failed batch answer changes nothing");
  }
  before = p;
  result = p.BreakOutBatchEnquiryPayload(text);
  CheckResult(result, p.lErrorCode());
  fuzz::Expect(p.strLastTransactionDate() == before.strLastTransactionDate() &&
                   p.lShiftNumber() == before.lShiftNumber(),
               "an enquiry answer leaves the batch-only values");
  if (result == 1)
    fuzz::Expect(p.lDebitRecordValue() == before.lDebitRecordValue(),
                 "a failed enquiry answer changes nothing");
}

size_t FieldCount(const std::string& line) {
  common::CSVRecord csv;
  std::vector<std::string> fields;
  int16_t count = 0;
  return csv.BreakOutFields(fields, count, line) == 0 ? static_cast<size_t>(count) : 0;
}

void ReportAnswers(uint8_t choice, const std::string& text) {
  QVClientReport r;
  r.lReportType = static_cast<qvclient::QVREPORT_REPORTTYPE>(std::min(choice & 3, 2));
  r.lReportFields = kSelections[choice >> 4][0];
  r.lReportFields2 = kSelections[choice >> 4][1];
  QVClientReportTestPeer peer(r);

  int32_t result = peer.ReportAnswer(text);
  CheckResult(result, r.lErrorCode());
  if (result == 1) fuzz::Expect(r.strReportID().empty(), "a failed report answer changes nothing");

  const int32_t code = r.lErrorCode();
  result = peer.LineAnswer(text);
  CheckResult(result, r.lErrorCode());
  if (result == 1) fuzz::Expect(r.strReportRecord().empty(), "a failed line changes nothing");

  const std::string line = r.strReportRecord();
  const std::string converted = peer.Converted(line);
  if (result == 0) fuzz::Expect(r.lErrorCode() == code, "conversion reports nothing");
  if (r.lReportType == qvclient::QVREPORT_RPT_SUMMARY && converted != line)
    fuzz::Expect(FieldCount(converted) == FieldCount(line), "a summary line keeps its columns");
  (void)QVClientReportTestPeer::Date(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto& parms = qvclient::QVClient::State().oParms;
  if (!parms) parms = std::make_unique<qvclient::QVClientParms>();
  parms->bConvertReportDates = (data[0] & 4) != 0;
  parms->bConvertReportFieldsToVerbose = (data[0] & 8) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  BatchAnswers(text);
  ReportAnswers(data[0], text);
  return 0;
}
