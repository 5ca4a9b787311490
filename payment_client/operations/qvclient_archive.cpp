/*
 * Runs two maintenance requests through the shared request frame. QVClientArchive builds a plain
 * comma-joined payload and does not read the answer. QVClientFetchFile builds a CSV record from
 * its two public properties and reads back two counts. Enum values outside their range are mapped
 * before they are sent, and the properties themselves are left unchanged.
 */
#include "payment_client/operations/qvclient_archive.h"

#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/mervasco_string.h"

namespace qvclient {
namespace {

constexpr const char* kFetchFileClass = "QVClientFetchFile";
constexpr int16_t kFetchFileFields = 2;

// Mode 2 and any value outside the enumeration both give "O"; for example 7 gives "O".
const char* BatchModeLetter(int32_t mode) {
  switch (mode) {
    case QVARCHIVE_BM_ALLTRANSACTIONS:
      return "A";
    case QVARCHIVE_BM_MERCHRANSACTIONS:
      return "M";
    default:
      return "O";
  }
}

// A value outside the enumeration is sent as 0.
std::string InRange(int32_t value, int32_t last) {
  // For example, a value of 9 or -1 is sent as "0", while 5 with a last value of 5 is sent as "5".
  return std::to_string(value >= 0 && value <= last ? value : 0);
}

}  // namespace

std::string QVClientArchive::Payload(int32_t lBatchMode, int32_t lArchiveDays, int32_t lCardClass) {
  // Joined without CSVRecord: the days keep their sign, and any card class other than fuel leaves
  // the third field empty, so mode 0, 30 days and class 9 give "A,30,".
  return std::string(BatchModeLetter(lBatchMode)) + "," + std::to_string(lArchiveDays) + "," +
         (lCardClass == QVARCHIVE_CC_FUELTRANSACTION ? "P" : "");
}

int32_t QVClientArchive::ArchiveTransactions(QVARCHIVE_BATCHMODE lBatchMode, int32_t lArchiveDays,
                                             QVARCHIVE_CARDCLASS lCardClass) {
  // Only build_payload is set here, so the answer text is not read.
  FrameSteps steps;
  steps.build_payload = [&](std::string& payload) {
    // Building this payload cannot fail, so it always reports 0.
    payload = Payload(lBatchMode, lArchiveDays, lCardClass);
    return 0;
  };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientArchive>& QVClientArchive::Members() {
  using namespace platform::automation;
  using C = QVClientArchive;
  static const MemberTable<C> table = {
      Method<&C::ArchiveTransactions>("ArchiveTransactions"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
  };
  return table;
}

int32_t QVClientFetchFile::BuildPayload(std::string& payload) {
  return common::Guard(kFetchFileClass, "BuildPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    // Maps the properties only for sending; lFileFormat and lFileType keep any out-of-range value
    // that was set.
    std::vector<std::string> fields = {InRange(lFileFormat, QVFETCHFILE_FF_FEXCOEXRATE),
                                       InRange(lFileType, QVFETCHFILE_FT_EXCHANGERATE)};
    common::CSVRecord record;
    if (record.BuildPacket(fields, kFetchFileFields, payload) != 0) {
      lErrorCode_ = kBuildFailedCode;
      strErrorMessage_.assign(kBuildFailedText);
      return 1;
    }
    return 0;
  });
}

int32_t QVClientFetchFile::BreakOutPayload(const std::string& payload) {
  return common::Guard(kFetchFileClass, "BreakOutPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> fields;
    // With fewer than two fields the count error is raised, and an empty answer raises the split
    // error. Extra fields after the second are ignored.
    if (const auto failure = SplitPayload(payload, 2, kSplitFailed, kFieldCount, fields)) {
      lErrorCode_ = failure->code;
      strErrorMessage_.assign(failure->text);
      return 1;
    }
    // The counts are written only after the split succeeds, so a failed answer keeps the previous
    // counts. A field that is not a number, such as "x", is read as 0.
    lNoFilesProcessed_ = common::MervascoString::SafeCLng(fields[0]);
    lNoRecordsProcessed_ = common::MervascoString::SafeCLng(fields[1]);
    return 0;
  });
}

int32_t QVClientFetchFile::FetchFile() {
  FrameSteps steps;
  steps.build_payload = [this](std::string& payload) { return BuildPayload(payload); };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutPayload(payload); };
  return RunRequestFrame(kFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientFetchFile>& QVClientFetchFile::Members() {
  using namespace platform::automation;
  using C = QVClientFetchFile;
  // Unlike the read-only entries, the two properties are writable by the late-bound caller.
  static const MemberTable<C> table = {
      Method<&C::FetchFile>("FetchFile"),
      Property<&C::lFileFormat>("lFileFormat"),
      Property<&C::lFileType>("lFileType"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::lNoFilesProcessed>("lNoFilesProcessed"),
      ReadOnly<&C::lNoRecordsProcessed>("lNoRecordsProcessed"),
  };
  return table;
}

}  // namespace qvclient
