/*
 * Runs the two batch requests through the shared request frame. Each public method gives
 * RunRequestFrame two steps: one builds the request from a fresh TQvBatchPacket loaded with this
 * object's eight request properties, and one breaks the switch's answer out of another fresh
 * packet. Packet failures are copied into error_code_ and error_message_, and every step returns 0
 * or 1. Answer properties are written only after the packet has parsed the whole answer, so a
 * failed answer leaves the earlier totals, date and shift number in place.
 */
#include "payment_client/operations/client_batch.h"

#include "common/failure.h"

namespace qvclient {

int32_t QVClientBatch::Batch() {
  FrameSteps steps;
  steps.build_payload = [this](std::string& payload) { return BuildBatchPayload(payload); };
  steps.parse_answer = [this](const std::string& payload) { return BreakOutBatchPayload(payload); };
  // kBatchFrame forbids a resend and kBatchEnquiryFrame does not. The error pair is passed in so
  // the frame can fill it on failures it meets itself, such as being offline (30095 in the tests).
  return RunRequestFrame(kBatchFrame, steps, error_code_, error_message_);
}

int32_t QVClientBatch::BatchEnquiry() {
  FrameSteps steps;
  steps.build_payload = [this](std::string& payload) { return BuildBatchEnquiryPayload(payload); };
  steps.parse_answer = [this](const std::string& payload) {
    return BreakOutBatchEnquiryPayload(payload);
  };
  return RunRequestFrame(kBatchEnquiryFrame, steps, error_code_, error_message_);
}

bool QVClientBatch::SetBatchPacketProperties(TQvBatchPacket& oPacket) const {
  // A partial copy could close the batch of all transactions: the copy is
  // whole or the build fails.
  return common::OrOnFailure(false, [&] {
    // Each QVBATCH value is defined equal to its MRVQVBATCH counterpart, so each cast keeps the
    // number unchanged.
    oPacket.lBatchMode = static_cast<MRVQVBATCH_BATCHMODE>(lBatchMode);
    oPacket.strBatchService = strBatchService;
    oPacket.lNumberOfFilesToBatch =
        static_cast<MRVQVBATCH_NUMBEROFFILESTOBATCH>(lNumberOfFilesToBatch);
    oPacket.bSubmitDirectToAcquirer = bSubmitDirectToAcquirer;
    oPacket.bUploadBatchFiles = bUploadBatchFiles;
    oPacket.bSubmitOneDaysFiles = bSubmitOneDaysFiles;
    oPacket.strEndSettlementDate = strEndSettlementDate;
    oPacket.lCardClass = static_cast<MRVQVBATCH_CARDCLASS>(lCardClass);
    return true;
  });
}

int32_t QVClientBatch::CopyFailure(const TQvBatchPacket& oPacket) {
  // Returns 1 so a caller can return the packet's failure in one statement.
  error_code_ = oPacket.lErrorCode();
  error_message_ = oPacket.strErrorMessage();
  return 1;
}

int32_t QVClientBatch::BuildPayload(int32_t (TQvBatchPacket::*build)(std::string&),
                                    TQvBatchPacket::Failure copy_failed, std::string& strPayload) {
  // A fresh packet for each build, so nothing from an earlier request or answer carries over.
  TQvBatchPacket packet;
  if (!SetBatchPacketProperties(packet)) {
    // A failed copy reports the failure the caller chose, kBatchBuild or kEnquiryBuild, not a
    // packet error.
    error_code_ = copy_failed.code;
    error_message_ = copy_failed.text;
    return 1;
  }
  // build points at one of the packet's two builders; any nonzero result takes the packet's own
  // error code and text.
  return (packet.*build)(strPayload) == 0 ? 0 : CopyFailure(packet);
}

int32_t QVClientBatch::BuildBatchPayload(std::string& strPayload) {
  // Guard is given the names and the error pair, and 1 as the result for a failure inside the
  // body.
  return common::Guard<int32_t>(kClassName, "BuildBatchPayload", error_code_, error_message_, 1,
                                [&] {
                                  return BuildPayload(&TQvBatchPacket::BuildBatchPayload,
                                                      TQvBatchPacket::kBatchBuild, strPayload);
                                });
}

int32_t QVClientBatch::BuildBatchEnquiryPayload(std::string& strPayload) {
  return common::Guard<int32_t>(kClassName, "BuildBatchEnquiryPayload", error_code_, error_message_,
                                1, [&] {
                                  return BuildPayload(&TQvBatchPacket::BuildBatchEnquiryPayload,
                                                      TQvBatchPacket::kEnquiryBuild, strPayload);
                                });
}

void QVClientBatch::CopyTotals(const TQvBatchPacket& oPacket) {
  batch_number_ = oPacket.lBatchNumber();
  credit_record_count_ = oPacket.lCreditRecordCount();
  debit_record_count_ = oPacket.lDebitRecordCount();
  credit_record_value_ = oPacket.lCreditRecordValue();
  debit_record_value_ = oPacket.lDebitRecordValue();
}

int32_t QVClientBatch::BreakOutBatchPayload(const std::string& strPayload) {
  return common::Guard<int32_t>(kClassName, "BreakOutBatchPayload", error_code_, error_message_, 1,
                                [&]() -> int32_t {
                                  TQvBatchPacket packet;
                                  // The answer's fields are batch number, credit count, credit
                                  // value, debit count, debit value, last transaction date and
                                  // shift number. For example, 12,3,4500,1,250,20151124235959,4
                                  // gives credit count 3, debit count 1 and debit value 250.
                                  if (packet.BreakOutBatchPayload(strPayload) != 0)
                                    return CopyFailure(packet);
                                  // The one copy that may fail comes first, so that a failure
                                  // changes nothing.
                                  std::string date = packet.strLastTransactionDate();
                                  CopyTotals(packet);
                                  last_transaction_date_.swap(date);
                                  shift_number_ = packet.lShiftNumber();
                                  return 0;
                                });
}

int32_t QVClientBatch::BreakOutBatchEnquiryPayload(const std::string& strPayload) {
  return common::Guard<int32_t>(kClassName, "BreakOutBatchEnquiryPayload", error_code_,
                                error_message_, 1, [&]() -> int32_t {
                                  TQvBatchPacket packet;
                                  if (packet.BreakOutBatchEnquiryPayload(strPayload) != 0)
                                    return CopyFailure(packet);
                                  // An enquiry answer carries only the totals, so the last
                                  // transaction date and shift number keep the values of the last
                                  // batch.
                                  CopyTotals(packet);
                                  return 0;
                                });
}

const platform::automation::MemberTable<QVClientBatch>& QVClientBatch::Members() {
  using platform::automation::Method;
  using C = QVClientBatch;
  // Built once on the first call; BatchMembers receives the two methods in interface order.
  static const platform::automation::MemberTable<C> table = BatchMembers<C>({
      Method<&C::Batch>("Batch"),
      Method<&C::BatchEnquiry>("BatchEnquiry"),
  });
  return table;
}

}  // namespace qvclient
