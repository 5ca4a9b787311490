// TSerialiseTransInfo: the one-line form of an authorised transaction record
// that the non-GUI hook keeps in a file between the authorisation and its
// confirmation. The line is 102 comma-separated fields (common::CSVRecord,
// quotes only where a field needs them); it carries no track data, expiry
// date, PIN or card verification value, and the card number only masked.
//
// Fields 21 and 22 carry the merchant and client ids of the session that
// stored the record, so that a record is confirmed only by its owner.
#pragma once

#include <string>
#include <string_view>

#include "payment_client/qvclient.h"

namespace ccaddin {

// Whose session a record belongs to.
struct RecordOwner {
  std::string strMerchantId;
  std::string strClientId;
  bool operator==(const RecordOwner&) const = default;
};

class TSerialiseTransInfo {
 public:
  // The number of fields of a record line.
  static constexpr int kFieldCount = 102;

  // The record line of `oTransInfo` owned by `owner`; empty after a failure.
  // A CR or LF inside a text is written as a blank, so the line is one line.
  std::string SerialiseObject(const qvclient::QVClientTransInfo& oTransInfo,
                              const RecordOwner& owner = {}) const;

  // Reads `strRecord` into `oTransInfo` and, when given, its owner into
  // `owner`. A line of fewer than 102 fields (or one that does not split)
  // assigns nothing; a strict number field (8, 57, 96, 101) that does not
  // convert ends the reading there, the fields before it assigned. True
  // only when every field was read.
  bool DeSerialiseObject(std::string_view strRecord, qvclient::QVClientTransInfo& oTransInfo,
                         RecordOwner* owner = nullptr) const;
};

}  // namespace ccaddin
