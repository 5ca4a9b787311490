// QVClientBatch: closes the current batch of the till's transactions on the
// switch (Batch, packet type 4) or asks for the totals of the current batch
// (BatchEnquiry, packet type 17). The payloads are those of TQvBatchPacket;
// each step makes its own.
//
// A batch close moves money: once its request may have reached the switch,
// a lost link returns the failure instead of sending a second batch. An
// enquiry may be sent again.
//
// Methods return 0 on success and 1 on failure with lErrorCode and
// strErrorMessage set; the answer properties change only on a successful
// answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "payment_client/record/payload/batch_packet.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVBATCH_BATCHMODE : int32_t {
  QVBATCH_BM_ALLTRANSACTIONS = MRVQVBATCH_BM_ALLTRANSACTIONS,
  QVBATCH_BM_MERCHRANSACTIONS = MRVQVBATCH_BM_MERCHRANSACTIONS,
  QVBATCH_BM_CLIENTMERCHTRANSACTIONS = MRVQVBATCH_BM_CLIENTMERCHTRANSACTIONS,
  QVBATCH_BM_CLOSESHIFTFORCLIENT = MRVQVBATCH_BM_CLOSESHIFTFORCLIENT,
};

enum QVBATCH_NUMBEROFFILESTOBATCH : int32_t {
  QVBATCH_NF_ALLFILES = MRVQVBATCH_NF_ALLFILES,
  QVBATCH_NF_ONEFILE = MRVQVBATCH_NF_ONEFILE,
  QVBATCH_NF_TWOFILES = MRVQVBATCH_NF_TWOFILES,
  QVBATCH_NF_THREEFILES = MRVQVBATCH_NF_THREEFILES,
  QVBATCH_NF_FOURFILES = MRVQVBATCH_NF_FOURFILES,
  QVBATCH_NF_FIVEFILES = MRVQVBATCH_NF_FIVEFILES,
  QVBATCH_NF_SIXFILES = MRVQVBATCH_NF_SIXFILES,
  QVBATCH_NF_SEVENFILES = MRVQVBATCH_NF_SEVENFILES,
  QVBATCH_NF_EIGHTFILES = MRVQVBATCH_NF_EIGHTFILES,
  QVBATCH_NF_NINEFILES = MRVQVBATCH_NF_NINEFILES,
};

enum QVBATCH_CARDCLASS : int32_t {
  QVBATCH_CC_CREDITDEBIT = MRVQVBATCH_CC_CREDITDEBIT,
  QVBATCH_CC_FUELTRANSACTION = MRVQVBATCH_CC_FUELTRANSACTION,
};

class QVClientBatch {
 public:
  static constexpr FrameDescriptor kBatchFrame{
      .row = &RequestClass("QVClientBatch", "Batch"),
      .failure_class = "QVClientBatch",
      .failure_method = "Batch",
      .may_resend = false,
  };
  static constexpr FrameDescriptor kBatchEnquiryFrame{
      .row = &RequestClass("QVClientBatch", "BatchEnquiry"),
      .failure_class = "QVClientBatch",
      .failure_method = "BatchEnquiry",
  };
  static constexpr std::string_view kClassName = "QVClientBatch";

  // The late-bound members, in interface order.
  static const platform::automation::MemberTable<QVClientBatch>& Members();

  // The members in interface order.
  int32_t Batch();
  int32_t BatchEnquiry();
  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }
  QVBATCH_BATCHMODE lBatchMode = QVBATCH_BM_ALLTRANSACTIONS;
  std::string strBatchService;
  QVBATCH_NUMBEROFFILESTOBATCH lNumberOfFilesToBatch = QVBATCH_NF_ALLFILES;
  bool bSubmitDirectToAcquirer = false;
  bool bUploadBatchFiles = false;
  bool bSubmitOneDaysFiles = false;
  int32_t lBatchNumber() const { return batch_number_; }
  int32_t lCreditRecordCount() const { return credit_record_count_; }
  int32_t lDebitRecordCount() const { return debit_record_count_; }
  int32_t lCreditRecordValue() const { return credit_record_value_; }
  int32_t lDebitRecordValue() const { return debit_record_value_; }
  const std::string& strLastTransactionDate() const { return last_transaction_date_; }
  std::string strEndSettlementDate;
  QVBATCH_CARDCLASS lCardClass = QVBATCH_CC_CREDITDEBIT;
  int32_t lShiftNumber() const { return shift_number_; }

 private:
  int32_t BuildBatchPayload(std::string& strPayload);
  int32_t BuildBatchEnquiryPayload(std::string& strPayload);
  // Copies the eight request properties into `oPacket`, in interface order;
  // false when not all of them could be copied.
  bool SetBatchPacketProperties(TQvBatchPacket& oPacket) const;
  int32_t BreakOutBatchPayload(const std::string& strPayload);
  int32_t BreakOutBatchEnquiryPayload(const std::string& strPayload);
  // Builds a request with a packet of the request properties; on failure
  // the packet's error, or `copy_failed` when the copy failed.
  int32_t BuildPayload(int32_t (TQvBatchPacket::*build)(std::string&),
                       TQvBatchPacket::Failure copy_failed, std::string& strPayload);
  // Copies the packet's failure into this object's error pair.
  int32_t CopyFailure(const TQvBatchPacket& oPacket);
  // Copies the totals that both answers carry.
  void CopyTotals(const TQvBatchPacket& oPacket);

  int32_t error_code_ = 0;
  std::string error_message_;
  int32_t batch_number_ = 0;
  int32_t credit_record_count_ = 0;
  int32_t debit_record_count_ = 0;
  int32_t credit_record_value_ = 0;
  int32_t debit_record_value_ = 0;
  std::string last_transaction_date_;
  int32_t shift_number_ = 0;
};

}  // namespace qvclient
