// Maintenance work on the switch:
// - QVClientArchive asks the switch to archive stored transactions older
//   than a number of days, for all merchants, the current merchant or its
//   client, card or fuel transactions;
// - QVClientFetchFile asks the switch to fetch and load hot-card or
//   exchange-rate files from the acquirers and reports how many files and
//   records it processed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "payment_client/record/payload/payload_failure.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVARCHIVE_BATCHMODE : int32_t {
  QVARCHIVE_BM_ALLTRANSACTIONS = 0,
  QVARCHIVE_BM_MERCHRANSACTIONS = 1,
  QVARCHIVE_BM_CLIENTMERCHTRANSACTIONS = 2,
};

enum QVARCHIVE_CARDCLASS : int32_t {
  QVARCHIVE_CC_CREDTIDEBIT = 0,
  QVARCHIVE_CC_FUELTRANSACTION = 1,
};

enum QVFETCHFILE_FILEFORMAT : int32_t {
  QVFETCHFILE_FF_ALLFILES = 0,
  QVFETCHFILE_FF_NATWESTSTDHCF = 1,
  QVFETCHFILE_FF_BARCLAYSAP29HCF = 2,
  QVFETCHFILE_FF_HSBCAP29HCF = 3,
  QVFETCHFILE_FF_NATWESTAP29HCF = 4,
  QVFETCHFILE_FF_FEXCOEXRATE = 5,
};

enum QVFETCHFILE_FILETYPE : int32_t {
  QVFETCHFILE_FT_ALLTYPES = 0,
  QVFETCHFILE_FT_HOTCARDREFRESH = 1,
  QVFETCHFILE_FT_HOTCARDUPDATE = 2,
  QVFETCHFILE_FT_EXCHANGERATE = 3,
};

class QVClientArchive {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientArchive", "ArchiveTransactions"),
      .failure_class = "QVClientArchive",
      .failure_method = "ArchiveTransactions",
  };

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientArchive>& Members();

  // 0 success, 1 failure.
  int32_t ArchiveTransactions(QVARCHIVE_BATCHMODE lBatchMode, int32_t lArchiveDays,
                              QVARCHIVE_CARDCLASS lCardClass);

  // The request: batch mode letter, days, "P" for fuel.
  static std::string Payload(int32_t lBatchMode, int32_t lArchiveDays, int32_t lCardClass);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

class QVClientFetchFile {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientFetchFile", "FetchFile"),
      .failure_class = "QVClientFetchFile",
      .failure_method = "FetchFile",
  };

  static constexpr int32_t kBuildFailedCode = 30031;
  static constexpr std::string_view kBuildFailedText =
      "Error building Quorvane Fetch File Payload Packet";
  static constexpr PayloadFailure kFieldCount{
      30032, "Invalid number of fields in Quorvane Fetch File Payload Packet"};
  static constexpr PayloadFailure kSplitFailed{
      30033, "Error breaking out Quorvane Fetch File Payload Packet"};

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientFetchFile>& Members();

  // 0 success (read the counts), 1 failure.
  int32_t FetchFile();

  // The request record of the format and type: 0, or 1 with the error set.
  int32_t BuildPayload(std::string& payload);
  // Reads the counts: 0, or 1 with the error set and the counts kept.
  int32_t BreakOutPayload(const std::string& payload);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  int32_t lNoFilesProcessed() const { return lNoFilesProcessed_; }
  int32_t lNoRecordsProcessed() const { return lNoRecordsProcessed_; }

  QVFETCHFILE_FILEFORMAT lFileFormat = QVFETCHFILE_FF_ALLFILES;
  QVFETCHFILE_FILETYPE lFileType = QVFETCHFILE_FT_ALLTYPES;

 private:
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  int32_t lNoFilesProcessed_ = 0;
  int32_t lNoRecordsProcessed_ = 0;
};

}  // namespace qvclient
