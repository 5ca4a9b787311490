// QVClientReport: a report of the till's transactions from the switch. The
// till sets the filters and the two bitmaps, GenerateReport asks the switch
// to prepare the report (packet type 11) and GetReportRecord fetches one of
// its lines (packet type 12), converted into readable text as the client
// configuration says. GenerateReport can also write the whole report into a
// comma-separated file, which replaces an earlier file of that name only
// once the report is complete.
//
// Methods return 0 on success and 1 on failure with lErrorCode and
// strErrorMessage set; nothing is thrown to the caller. The answer
// properties change only on a successful answer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "payment_client/operations/report_fields.h"
#include "payment_client/operations/request_frame.h"
#include "payment_client/record/payload/payload_failure.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVREPORT_REPORTTYPE : int32_t {
  QVREPORT_RPT_SUMMARY = 0,
  QVREPORT_RPT_DETAIL = 1,
  QVREPORT_RPT_FASTSUMMARY = 2,
};

enum QVREPORT_SETTLEDTYPE : int32_t {
  QVREPORT_ST_ALLTYPES = 0,
  QVREPORT_ST_SETTLED = 1,
  QVREPORT_ST_NOTSETTLED = 2,
};

enum QVREPORT_DATAENTRYTYPE : int32_t {
  QVREPORT_DE_ALLTYPES = 0,
  QVREPORT_DE_KEYED = 1,
  QVREPORT_DE_SWIPED = 2,
  QVREPORT_DE_DIPPED = 3,
};

enum QVREPORT_RESPONSETYPE : int32_t {
  QVREPORT_RT_ALLTYPES = 0,
  QVREPORT_RT_AUTHORISED = 1,
  QVREPORT_RT_REFERRED = 2,
  QVREPORT_RT_DECLINED = 3,
  QVREPORT_RT_ERROR = 4,
  QVREPORT_RT_UNCONFIRMED = 5,
};

enum QVREPORT_TRANSACTIONSOURCE : int32_t {
  QVREPORT_TS_LIVEDATABASE = 0,
  QVREPORT_TS_ARCHIVEDATABASE = 1,
};

enum QVREPORT_CARDCLASS : int32_t {
  QVREPORT_CC_CREDITDEBIT = 0,
  QVREPORT_CC_FUELTRANSACTIONS = 1,
};

// Value t from 1 to 16 is bit t - 1 of lTransactionType.
enum QVREPORT_TRANSACTIONTYPES : int32_t {
  QVREPORT_TT_NONE = 0,
  QVREPORT_TT_SALE = 1,
  QVREPORT_TT_SWC = 2,
  QVREPORT_TT_CASHADV = 3,
  QVREPORT_TT_PREAUTHSALE = 4,
  QVREPORT_TT_FINALSALE = 5,
  QVREPORT_TT_REFUND = 6,
  QVREPORT_TT_PREAUTHREFUND = 7,
  QVREPORT_TT_FINALREFUND = 8,
  QVREPORT_TT_CHEQUEAUTH = 9,
  QVREPORT_TT_CANCELLEDSALE = 10,
  QVREPORT_TT_CANCELLEDSWC = 11,
  QVREPORT_TT_CANCELLEDCASHADV = 12,
  QVREPORT_TT_CANCELLEDPREAUTHSALE = 13,
  QVREPORT_TT_CANCELLEDREFUND = 14,
  QVREPORT_TT_CANCELLEDPREAUTHREFUND = 15,
  QVREPORT_TT_CANCELLEDCHEQUEAUTH = 16,
};

// The columns of a detail report; their bits are in ReportFields::Columns().
enum QVREPORT_REPORTFIELDS : int32_t {
  QVREPORT_RF_TRANSDATETIME = 0,
  QVREPORT_RF_SETTLEDATETIME = 1,
  QVREPORT_RF_TRANSSETTLED = 2,
  QVREPORT_RF_BATCHNO = 3,
  QVREPORT_RF_TRANSTYPE = 4,
  QVREPORT_RF_TRANSNAME = 5,
  QVREPORT_RF_DATAENTRYTYPE = 6,
  QVREPORT_RF_TRANSMODETYPE = 7,
  QVREPORT_RF_CURRCODE = 8,
  QVREPORT_RF_DCCCURRCODE = 9,
  QVREPORT_RF_EXCHANGERATE = 10,
  QVREPORT_RF_SALEAMOUNT = 11,
  QVREPORT_RF_CASHAMOUNT = 12,
  QVREPORT_RF_GRATUITYAMOUNT = 13,
  QVREPORT_RF_DCCAMOUNT = 14,
  QVREPORT_RF_CARDNUMBER = 15,
  QVREPORT_RF_STARTDATE = 16,
  QVREPORT_RF_EXPIRYDATE = 17,
  QVREPORT_RF_ISSUENO = 18,
  QVREPORT_RF_POSCODE = 19,
  QVREPORT_RF_REFTEXT1 = 20,
  QVREPORT_RF_REFTEXT2 = 21,
  QVREPORT_RF_REFTEXT3 = 22,
  QVREPORT_RF_REFTEXT4 = 23,
  QVREPORT_RF_AUTHCODE = 24,
  QVREPORT_RF_AUTHMESSAGE = 25,
  QVREPORT_RF_AUTHSOURCETYPE = 26,
  QVREPORT_RF_RESPONSETYPE = 27,
  QVREPORT_RF_TRANSREFNUMBER = 28,
  QVREPORT_RF_MERCHANTID = 29,
  QVREPORT_RF_TERMINALID = 30,
  QVREPORT_RF_CARDSCHEME = 31,
  QVREPORT_RF_SHIFTNO = 32,
};

class QVClientReport {
 public:
  using Failure = PayloadFailure;
  static constexpr Failure kHeaderBuild{30044, "Error building Report Header"};
  static constexpr Failure kReportBuild{30045, "Error building Quorvane Report Payload Packet"};
  static constexpr Failure kReportInfoBuild{
      30046, "Error building Quorvane Report Information Payload Packet"};
  static constexpr Failure kReportSplit{30047, "Error breaking out Quorvane Report Payload Packet"};
  static constexpr Failure kReportShort{
      30048, "Invalid number of fields in Quorvane Report Payload Packet"};
  static constexpr Failure kReportInfoSplit{
      30049, "Error breaking out Quorvane Report information Payload Packet"};
  static constexpr Failure kReportInfoShort{
      30050, "Invalid number of fields in Quorvane Report Information Payload Packet"};
  // Followed by " - ", the folder and the file name.
  static constexpr Failure kFileOpen{30051, "Error opening report file"};
  static constexpr Failure kFileWrite{30052, "Error writing record to report file"};
  static constexpr std::string_view kClassName = "QVClientReport";
  static constexpr FrameDescriptor kGenerateReportFrame{
      .row = &RequestClass("QVClientReport", "GenerateReport"),
      .failure_class = "QVClientReport",
      .failure_method = "GenerateReport",
  };
  static constexpr FrameDescriptor kGetReportRecordFrame{
      .row = &RequestClass("QVClientReport", "GetReportRecord"),
      .failure_class = "QVClientReport",
      .failure_method = "GetReportRecord",
  };

  static constexpr std::string_view kSummaryHeader =
      "Merchant ID,Client ID,Currency Code,Card Scheme,Data Entry,Transaction Type,Quantity,"
      "Total Amount,Cash Amount,Gratuity Amount,DCC Amount";
  static constexpr std::string_view kDetailHeader =
      "Merchant ID,Client ID,Transaction Time,Settlement Time,Settled,Transaction Type,"
      "Transaction Name,Data Entry,Transaction Mode,Currency Code,DCC Currency Code,Exchange "
      "Rate,Sale Amount,Cash Amount,Gratuity Amount,DCC Amount,Card Number,Start Date,Expiry "
      "Date,Issue Number,Post Code,Reference Text 1,Reference Text 2,Reference Text 3,Reference "
      "Text 4,Auth Code,Auth Message,Auth Source,Response Code,Reference No,Merchant No,Terminal "
      "ID,Card Scheme,Batch Number,Shift Number";

  // The late-bound members, in interface order.
  static const platform::automation::MemberTable<QVClientReport>& Members();

  // The members in interface order.

  // Asks the switch to prepare a report of the filters set; on success
  // strReportID, lNoReportLines and strReportExpiryDateTime describe it.
  // With bWriteReportToFile the whole report is then written into the file
  // strReportFileName in the folder strReportFilePath, and that decides the
  // result.
  int32_t GenerateReport(bool bWriteReportToFile, const std::string& strReportFilePath,
                         const std::string& strReportFileName);
  // Fetches line lReportLineNumber (from 0) of a prepared report into
  // strReportRecord, converted as the configuration says.
  int32_t GetReportRecord(const std::string& strReportID, int32_t lReportLineNumber);
  // Sets the bit of a transaction type (1 to 16) in lTransactionType; any
  // other value changes nothing. Never fails.
  void AddTransactionType2Bitmap(QVREPORT_TRANSACTIONTYPES lTransType);
  // Sets the bit of a report column (0 to 32) in lReportFields or
  // lReportFields2; any other value changes nothing. Never fails.
  void AddReportFieldToBitmap(QVREPORT_REPORTFIELDS lRptField);
  // The header line of a report of `lReportType`: for a detail report the
  // columns that lReportFields and lReportFields2 select (the full layout
  // when lReportFields is 0), else the summary columns.
  int32_t BuildReportHeader(QVREPORT_REPORTTYPE lReportType, std::string& strRptHeader);

  QVREPORT_REPORTTYPE lReportType = QVREPORT_RPT_SUMMARY;
  std::string strTransactionStartDateTime;
  std::string strTransactionEndDateTime;
  std::string strSettlementStartDateTime;
  std::string strSettlementEndDateTime;
  QVREPORT_SETTLEDTYPE lSettledType = QVREPORT_ST_ALLTYPES;
  std::string strLowerAmount;
  std::string strUpperAmount;
  std::string strClientID;
  std::string strScheme;
  std::string strCurrencyCode;
  int32_t lTransactionType = 0;
  QVREPORT_DATAENTRYTYPE lDataEntryType = QVREPORT_DE_ALLTYPES;
  QVREPORT_RESPONSETYPE lResponseType = QVREPORT_RT_ALLTYPES;
  std::string strCardNumber;
  std::string strUserRefText1;
  std::string strUserRefText2;
  int32_t lReportFields = 0;
  const std::string& strReportID() const { return report_id_; }
  int32_t lNoReportLines() const { return no_report_lines_; }
  const std::string& strReportExpiryDateTime() const { return report_expiry_; }
  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }
  const std::string& strReportRecord() const { return report_record_; }
  int32_t lBatchNo = 0;
  std::string strUserRefText3;
  std::string strUserRefText4;
  int32_t lShiftNo = 0;
  int32_t lReportFields2 = 0;
  int32_t lTransactionRefNo = 0;
  QVREPORT_TRANSACTIONSOURCE lTransactionSource = QVREPORT_TS_LIVEDATABASE;
  QVREPORT_CARDCLASS lCardClass = QVREPORT_CC_CREDITDEBIT;

 private:
  friend class QVClientReportTestPeer;

  // Writes the header and lines 0 to lNoReportLines - 1, each fetched by
  // GetReportRecord, into the file `strReportFileName` in the folder
  // `strReportFilePath`. The file appears only when every line is written.
  int32_t WriteReportToFile(const std::string& strReportFilePath,
                            const std::string& strReportFileName);
  // The request payloads of the two exchanges.
  int32_t BuildReportPayload(std::string& strPayload);
  int32_t BuildReportInfoPayload(const std::string& strReportID, int32_t lReportLineNumber,
                                 std::string& strPayload);
  // The answers of the two exchanges.
  int32_t BreakOutReportPayload(const std::string& strPayload);
  int32_t BreakOutReportInfoPayload(const std::string& strPayload);

  // Converts a line of a report of `lReportType` in place, as the
  // configuration says; a line that cannot be converted stays as it is.
  void ConvertReportRecord(QVREPORT_REPORTTYPE lReportType, std::string& strRecord);
  // "YYYYMMDDhhmmss" as "DD/MM/YYYY hh:mm:ss"; any other text unchanged.
  static std::string ConvertReportDate(const std::string& strDate);
  // The position in a detail line of each converted column.
  void SetFieldPositions();

  int32_t Fail(Failure failure);
  // Joins `fields` into strPayload, which changes only on success.
  int32_t Join(std::vector<std::string>& fields, Failure failure, std::string& strPayload);

  std::string report_id_;
  int32_t no_report_lines_ = 0;
  std::string report_expiry_;
  std::string report_record_;
  int32_t error_code_ = 0;
  std::string error_message_;
  // 0-based, indexed by ReportFields::Tracked.
  std::array<int32_t, ReportFields::kTrackedCount> field_positions_{};
};

}  // namespace qvclient
