// Reaches the private steps of QVClientReport: its payloads, its answers
// and the conversion of a line.
#pragma once

#include <cstdint>
#include <string>

#include "payment_client/operations/client_report.h"

namespace qvclient {

class QVClientReportTestPeer {
 public:
  explicit QVClientReportTestPeer(QVClientReport& r) : r_(r) {}
  int32_t Request(std::string& payload) { return r_.BuildReportPayload(payload); }
  int32_t InfoRequest(const std::string& id, int32_t line, std::string& payload) {
    return r_.BuildReportInfoPayload(id, line, payload);
  }
  int32_t ReportAnswer(const std::string& payload) { return r_.BreakOutReportPayload(payload); }
  int32_t LineAnswer(const std::string& payload) { return r_.BreakOutReportInfoPayload(payload); }
  // The line as a fetch leaves it: positions set, then converted.
  std::string Converted(std::string line) {
    r_.SetFieldPositions();
    r_.ConvertReportRecord(r_.lReportType, line);
    return line;
  }
  static std::string Date(const std::string& text) {
    return QVClientReport::ConvertReportDate(text);
  }

 private:
  QVClientReport& r_;
};

}  // namespace qvclient
