/*
 * Builds the batch and batch-enquiry request payloads from TQvBatchPacket's settable properties,
 * and reads their answers into its read-only totals. Each public method runs its body through
 * common::Guard, which is given the class and method names, the error code and message fields, and
 * 1 as the failure result. Builds put the fields in protocol order and join them with
 * PayloadFields::JoinRecord. Break-outs split with SplitPayload against a minimum field count
 * before AssignTotals reads the five leading totals that both answers share.
 */
#include "payment_client/record/payload/batch_packet.h"

#include <utility>

#include "common/failure.h"
#include "payment_client/record/payload/payload_fields.h"

namespace qvclient {
namespace {

std::string Flag(bool value) {
  return value ? "1" : "0";
}

// For example, 3 is sent as "3", while 0 (all files) and any value above 9 or below 1 are sent as
// "*".
std::string FilesToBatch(int32_t files) {
  if (files >= 1 && files <= 9) return std::to_string(files);
  return "*";
}

int32_t Number(const std::string& field) {
  return PayloadFields::NumberFromSwitch(field);
}

}  // namespace

// Mode 2 (MRVQVBATCH_BM_CLIENTMERCHTRANSACTIONS) has no case of its own and falls to "O" like any
// unknown value.
std::string TQvBatchPacket::GetBatchModeCode() const {
  switch (lBatchMode) {
    case MRVQVBATCH_BM_ALLTRANSACTIONS:
      return "A";
    case MRVQVBATCH_BM_MERCHRANSACTIONS:
      return "M";
    case MRVQVBATCH_BM_CLOSESHIFTFORCLIENT:
      return "S";
    default:
      return "O";
  }
}

// Returns 1 so that callers can return its result directly as their failure code.
int32_t TQvBatchPacket::Fail(Failure failure) {
  error_code_ = failure.code;
  error_message_ = failure.text;
  return 1;
}

int32_t TQvBatchPacket::Join(std::vector<std::string>& fields, Failure failure,
                             std::string& strPacket) {
  // strPacket is written by JoinRecord only when it succeeds; otherwise the given build failure is
  // recorded.
  return PayloadFields::JoinRecord(fields, strPacket) ? 0 : Fail(failure);
}

// Answer order is batch number, credit count, credit value, debit count, debit value. This
// interleaves count and value, unlike the field declarations. The caller must have checked that at
// least five fields exist.
void TQvBatchPacket::AssignTotals(const std::vector<std::string>& fields) {
  batch_number_ = Number(fields[0]);
  credit_record_count_ = Number(fields[1]);
  credit_record_value_ = Number(fields[2]);
  debit_record_count_ = Number(fields[3]);
  debit_record_value_ = Number(fields[4]);
}

int32_t TQvBatchPacket::BreakOutBatchEnquiryPayload(const std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BreakOutBatchEnquiryPayload", error_code_, error_message_, 1, [&]() -> int32_t {
        std::vector<std::string> fields;
        // SplitPayload returns a failure when the text cannot be split (kEnquirySplit) or has
        // fewer than five fields (kEnquiryShort). In either case no total is changed.
        if (auto failure =
                SplitPayload(strPacket, kEnquiryAnswerFields, kEnquirySplit, kEnquiryShort, fields))
          return Fail(*failure);
        AssignTotals(fields);
        return 0;
      });
}

int32_t TQvBatchPacket::BuildBatchEnquiryPayload(std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BuildBatchEnquiryPayload", error_code_, error_message_, 1, [&]() -> int32_t {
        // The enquiry request is two fields: the mode letter and the batch service.
        std::vector<std::string> fields{GetBatchModeCode(), strBatchService};
        return Join(fields, kEnquiryBuild, strPacket);
      });
}

int32_t TQvBatchPacket::BuildBatchPayload(std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BuildBatchPayload", error_code_, error_message_, 1, [&]() -> int32_t {
        // Eight fields in protocol order. The last field is "P" only for fuel batches and empty
        // for credit and debit.
        std::vector<std::string> fields{GetBatchModeCode(),
                                        strBatchService,
                                        FilesToBatch(lNumberOfFilesToBatch),
                                        Flag(bSubmitDirectToAcquirer),
                                        Flag(bUploadBatchFiles),
                                        Flag(bSubmitOneDaysFiles),
                                        strEndSettlementDate,
                                        lCardClass == MRVQVBATCH_CC_FUELTRANSACTION ? "P" : ""};
        return Join(fields, kBatchBuild, strPacket);
      });
}

int32_t TQvBatchPacket::BreakOutBatchPayload(const std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BreakOutBatchPayload", error_code_, error_message_, 1, [&]() -> int32_t {
        std::vector<std::string> fields;
        if (auto failure =
                SplitPayload(strPacket, kBatchAnswerFields, kBatchSplit, kBatchShort, fields))
          return Fail(*failure);
        // The one step that may fail comes first, so that a failure changes nothing.
        std::string date = fields[5];
        AssignTotals(fields);
        // swap installs the already-copied date without allocating again.
        last_transaction_date_.swap(date);
        shift_number_ = Number(fields[6]);
        return 0;
      });
}

const platform::automation::MemberTable<TQvBatchPacket>& TQvBatchPacket::Members() {
  using platform::automation::Method;
  using C = TQvBatchPacket;
  // Built once on first call. BatchMembers appends the error pair and the batch properties after
  // these four methods, giving the interface order shared with QVClientBatch.
  static const platform::automation::MemberTable<C> table = BatchMembers<C>({
      Method<&C::BreakOutBatchEnquiryPayload>("BreakOutBatchEnquiryPayload"),
      Method<&C::BuildBatchEnquiryPayload>("BuildBatchEnquiryPayload"),
      Method<&C::BuildBatchPayload>("BuildBatchPayload"),
      Method<&C::BreakOutBatchPayload>("BreakOutBatchPayload"),
  });
  return table;
}

}  // namespace qvclient
