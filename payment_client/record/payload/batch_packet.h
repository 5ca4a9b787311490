// TQvBatchPacket: the payloads of the two batch messages of the switch
// protocol. The batch request (packet type 4) closes the current batch on the
// switch and is answered with its totals; the batch enquiry (packet type 17)
// is answered with the totals of the current batch. The PIN entry device's
// upload of stored transactions starts with the same batch request.
//
// The class sends nothing and writes nothing to the log; its callers do.
// Methods return 0 on success and 1 on failure with lErrorCode and
// strErrorMessage set; a success leaves the last failure in place. A build
// writes strPacket only on success; a break-out changes no answer property
// unless it succeeds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "payment_client/record/payload/payload_failure.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum MRVQVBATCH_BATCHMODE : int32_t {
  MRVQVBATCH_BM_ALLTRANSACTIONS = 0,
  MRVQVBATCH_BM_MERCHRANSACTIONS = 1,
  MRVQVBATCH_BM_CLIENTMERCHTRANSACTIONS = 2,
  MRVQVBATCH_BM_CLOSESHIFTFORCLIENT = 3,
};

enum MRVQVBATCH_NUMBEROFFILESTOBATCH : int32_t {
  MRVQVBATCH_NF_ALLFILES = 0,
  MRVQVBATCH_NF_ONEFILE = 1,
  MRVQVBATCH_NF_TWOFILES = 2,
  MRVQVBATCH_NF_THREEFILES = 3,
  MRVQVBATCH_NF_FOURFILES = 4,
  MRVQVBATCH_NF_FIVEFILES = 5,
  MRVQVBATCH_NF_SIXFILES = 6,
  MRVQVBATCH_NF_SEVENFILES = 7,
  MRVQVBATCH_NF_EIGHTFILES = 8,
  MRVQVBATCH_NF_NINEFILES = 9,
};

enum MRVQVBATCH_CARDCLASS : int32_t {
  MRVQVBATCH_CC_CREDITDEBIT = 0,
  MRVQVBATCH_CC_FUELTRANSACTION = 1,
};

class TQvBatchPacket {
 public:
  using Failure = PayloadFailure;
  static constexpr Failure kBatchBuild{30019, "Error building Quorvane Batch Payload Packet"};
  static constexpr Failure kEnquiryBuild{30020,
                                         "Error building Quorvane Batch Enquiry Payload Packet"};
  static constexpr Failure kBatchSplit{30021, "Error breaking out Quorvane Batch Payload Packet"};
  static constexpr Failure kBatchShort{30022,
                                       "Invalid number of fields in Quorvane Batch Payload Packet"};
  static constexpr Failure kEnquirySplit{
      30023, "Error breaking out Quorvane Batch Enquiry Payload Packet"};
  static constexpr Failure kEnquiryShort{
      30024, "Invalid number of fields in Quorvane Batch Enquiry Payload Packet"};
  static constexpr std::string_view kClassName = "TQvBatchPacket";

  // The fewest fields of each answer; further fields are ignored.
  static constexpr int16_t kEnquiryAnswerFields = 5;
  static constexpr int16_t kBatchAnswerFields = 7;

  // The late-bound members, in interface order.
  static const platform::automation::MemberTable<TQvBatchPacket>& Members();

  // The members in interface order. Answer properties are read-only.

  // Reads the batch enquiry answer (5 fields or more).
  int32_t BreakOutBatchEnquiryPayload(const std::string& strPacket);
  // The batch enquiry request: mode letter and batch service.
  int32_t BuildBatchEnquiryPayload(std::string& strPacket);
  // The batch request, 8 fields.
  int32_t BuildBatchPayload(std::string& strPacket);
  // Reads the batch answer (7 fields or more).
  int32_t BreakOutBatchPayload(const std::string& strPacket);

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }

  // Sent as a letter: 0 "A", 1 "M", 3 "S", 2 and any other value "O".
  MRVQVBATCH_BATCHMODE lBatchMode = MRVQVBATCH_BM_ALLTRANSACTIONS;
  std::string strBatchService;
  // Sent as "1" to "9"; 0 and any value outside 1-9 as "*" (all files).
  MRVQVBATCH_NUMBEROFFILESTOBATCH lNumberOfFilesToBatch = MRVQVBATCH_NF_ALLFILES;
  bool bSubmitDirectToAcquirer = false;
  bool bUploadBatchFiles = false;
  bool bSubmitOneDaysFiles = false;

  int32_t lBatchNumber() const { return batch_number_; }
  int32_t lCreditRecordCount() const { return credit_record_count_; }
  int32_t lDebitRecordCount() const { return debit_record_count_; }
  int32_t lCreditRecordValue() const { return credit_record_value_; }
  int32_t lDebitRecordValue() const { return debit_record_value_; }
  // As received in the batch answer.
  const std::string& strLastTransactionDate() const { return last_transaction_date_; }

  std::string strEndSettlementDate;
  // 1 marks a batch of fuel-card transactions (sent as "P").
  MRVQVBATCH_CARDCLASS lCardClass = MRVQVBATCH_CC_CREDITDEBIT;

  int32_t lShiftNumber() const { return shift_number_; }

 private:
  // The mode letter of lBatchMode.
  std::string GetBatchModeCode() const;
  int32_t Fail(Failure failure);
  // Joins the request fields into strPacket, which changes only on success.
  int32_t Join(std::vector<std::string>& fields, Failure failure, std::string& strPacket);
  // The totals that both answers open with.
  void AssignTotals(const std::vector<std::string>& fields);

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

// The late-bound members of a class with the batch properties: its
// `methods`, then the error pair and the properties, in the interface order
// that TQvBatchPacket and QVClientBatch share.
template <typename C>
platform::automation::MemberTable<C> BatchMembers(platform::automation::MemberTable<C> methods) {
  using platform::automation::Property;
  using platform::automation::ReadOnly;
  for (auto& member : {
           ReadOnly<&C::strErrorMessage>("strErrorMessage"),
           ReadOnly<&C::lErrorCode>("lErrorCode"),
           Property<&C::lBatchMode>("lBatchMode"),
           Property<&C::strBatchService>("strBatchService"),
           Property<&C::lNumberOfFilesToBatch>("lNumberOfFilesToBatch"),
           Property<&C::bSubmitDirectToAcquirer>("bSubmitDirectToAcquirer"),
           Property<&C::bUploadBatchFiles>("bUploadBatchFiles"),
           Property<&C::bSubmitOneDaysFiles>("bSubmitOneDaysFiles"),
           ReadOnly<&C::lBatchNumber>("lBatchNumber"),
           ReadOnly<&C::lCreditRecordCount>("lCreditRecordCount"),
           ReadOnly<&C::lDebitRecordCount>("lDebitRecordCount"),
           ReadOnly<&C::lCreditRecordValue>("lCreditRecordValue"),
           ReadOnly<&C::lDebitRecordValue>("lDebitRecordValue"),
           ReadOnly<&C::strLastTransactionDate>("strLastTransactionDate"),
           Property<&C::strEndSettlementDate>("strEndSettlementDate"),
           Property<&C::lCardClass>("lCardClass"),
           ReadOnly<&C::lShiftNumber>("lShiftNumber"),
       })
    methods.push_back(member);
  return methods;
}

}  // namespace qvclient
