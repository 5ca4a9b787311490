/*
 * Examines and patches the comma-separated download-request and enquiry records. Each operation
 * splits the record into a vector of fields with CSVRecord and reads or edits one field at a fixed
 * position. Every edit goes through Rewrite, which splits the record, lets a lambda change the
 * fields and joins them again with BuildPacket. A record that is too short, does not split or
 * fails to join is therefore left as it was. The only state kept between calls is
 * TTmsEnquiryPacket's error message, and only IsErrorPacket sets it.
 */
#include "download_client/protocol/vfi_packet.h"

#include <utility>
#include <vector>

#include "common/csv_record.h"
#include "common/mervasco_string.h"
#include "platform/path.h"

namespace travoke {
namespace {

using Fields = std::vector<std::string>;

// Request record fields.
constexpr size_t kKindField = 2;
constexpr size_t kDownloadTypeField = 3;
constexpr size_t kApplicationField = 4;
constexpr size_t kTerminalField = 5;
constexpr size_t kBlockSizeField = 7;
constexpr size_t kPTidField = 9;
constexpr size_t kReleaseTitleField = 10;
constexpr size_t kConfigTitleField = 11;
// Enquiry record fields.
constexpr size_t kEnquiryTypeField = 2;
// Enquiries use position 8 twice: an ordinary enquiry holds the terminal id there, and an error
// answer holds the error text.
constexpr size_t kEnquiryTerminalField = 8;
constexpr size_t kEnquiryErrorField = 8;
constexpr size_t kEnquiryApplicationField = 10;

// The record's fields; none when it is empty or does not split.
Fields Split(const std::string& record) {
  Fields fields;
  // BreakOutFields reports the field count through `count`. The vector is sized to that count, so
  // fields.size() is what every bounds check below relies on.
  int16_t count = 0;
  // A nonzero result means the split failed. The empty vector then fails every size check, so
  // readers return defaults and rewrites change nothing; an unbalanced quote is one such case.
  if (common::CSVRecord().BreakOutFields(fields, count, record) != 0) return Fields();
  fields.resize(static_cast<size_t>(count));
  return fields;
}

// Field `index`, or empty text when the record has no such field.
std::string FieldAt(const Fields& fields, size_t index) {
  return index < fields.size() ? fields[index] : std::string();
}

// Splits the record and, when it has field `index`, lets `change` edit the
// fields and joins them again into the record; `change` returning false
// leaves the record as it was.
template <typename Change>
void Rewrite(std::string& record, size_t index, Change&& change) {
  Fields fields = Split(record);
  // The size is checked before `change` runs, so the lambda may index fields[index] without its
  // own check. For example, terminal field 5 needs at least 6 fields.
  if (fields.size() <= index || !change(fields)) return;
  std::string joined;
  if (common::CSVRecord().BuildPacket(fields, static_cast<int16_t>(fields.size()), joined) != 0)
    return;
  // The caller's string is replaced only after a successful join, so a failed join never hands
  // back partial text.
  record = std::move(joined);
}

void ReplaceField(std::string& record, size_t index, const std::string& value) {
  Rewrite(record, index, [&](Fields& fields) {
    fields[index] = value;
    return true;
  });
}

}  // namespace

bool TVFIPacket::IsVfiPacket(const std::string& strPacket) const {
  return strPacket.find(kVfiMark) != std::string::npos;
}

int32_t TVFIPacket::GetPacketType(const std::string& strPacket, bool& bLastTmsRequest) const {
  bLastTmsRequest = false;
  const Fields fields = Split(strPacket);
  // The "P" test comes before the kind, so a partial request reports kVfiPartial whatever field 2
  // says. The comparison keeps case, so "p" is not partial. Fewer than four fields, including an
  // empty or unsplittable record, also count as partial.
  if (fields.size() <= kDownloadTypeField || fields[kDownloadTypeField] == kPartial)
    return kVfiPartial;
  // Field 2 exists here because the record has more than three fields.
  const std::string& kind = fields[kKindField];
  if (kind == kDownload) return kVfiDownload;
  if (kind == kTmsContact) return kVfiTmsContact;
  // The last contact reports the same code as an ordinary contact; only the flag tells the two
  // apart.
  if (kind == kLastTmsContact) {
    bLastTmsRequest = true;
    return kVfiTmsContact;
  }
  return kVfiOther;
}

bool TVFIPacket::IsFullDownload(const std::string& strPacket) const {
  // A missing field gives empty text, which does not equal "F".
  return platform::EqualsNoCase(FieldAt(Split(strPacket), kDownloadTypeField), kFull);
}

int32_t TVFIPacket::GetBlockSize(const std::string& strPacket) const {
  // A missing field 7 gives empty text. The tests expect 0 both for that and for text that is not
  // a number.
  return common::MervascoString::SafeCLng(FieldAt(Split(strPacket), kBlockSizeField));
}

std::string TVFIPacket::GetPTid(const std::string& strPacket) const {
  return FieldAt(Split(strPacket), kPTidField);
}

void TVFIPacket::SubstituteDownloadType(std::string& strPacket) const {
  Rewrite(strPacket, kKindField, [](Fields& fields) {
    // Returning false skips the join, so a record of another kind keeps its original spacing and
    // quoting.
    if (fields[kKindField] != kLastTmsContact) return false;
    fields[kKindField] = kTmsContact;
    return true;
  });
}

void TVFIPacket::SubstituteTerminalId(const std::string& strTerminalId,
                                      std::string& strPacket) const {
  ReplaceField(strPacket, kTerminalField, strTerminalId);
}

void TVFIPacket::SubsituteRelConfigTitle(const std::string& strReleaseTitle,
                                         const std::string& strConfigTitle,
                                         std::string& strInPacket) const {
  // Rewrite needs only field 10. Field 11 is checked on its own, so a record of exactly 11 fields
  // gets its release title but no configuration title appended.
  Rewrite(strInPacket, kReleaseTitleField, [&](Fields& fields) {
    if (fields[kReleaseTitleField].empty()) fields[kReleaseTitleField] = strReleaseTitle;
    if (fields.size() > kConfigTitleField && fields[kConfigTitleField].empty())
      fields[kConfigTitleField] = strConfigTitle;
    // This always returns true, so the record is rejoined even when neither title was empty, and
    // its fields come back trimmed or re-quoted.
    return true;
  });
}

void TVFIPacket::SubstituteApplicationId(const std::string& strApplicationID,
                                         std::string& strPacket) const {
  bool last = false;
  // Partial requests and other kinds keep their application id. A last contact ("XCDLF") passes as
  // kVfiTmsContact.
  const int32_t type = GetPacketType(strPacket, last);
  if (type != kVfiDownload && type != kVfiTmsContact) return;
  ReplaceField(strPacket, kApplicationField, strApplicationID);
}

void TTmsEnquiryPacket::SubstituteTerminalId(const std::string& strTerminalId,
                                             std::string& strPacket) const {
  ReplaceField(strPacket, kEnquiryTerminalField, strTerminalId);
}

void TTmsEnquiryPacket::SubstituteApplicationId(const std::string& strApplicationID,
                                                std::string& strPacket) const {
  ReplaceField(strPacket, kEnquiryApplicationField, strApplicationID);
}

bool TTmsEnquiryPacket::IsErrorPacket(const std::string& strPacket) {
  const Fields fields = Split(strPacket);
  // "E" is compared with its case. A non-error record returns false before strErrorMessage is
  // touched, so the message from an earlier error survives.
  if (fields.size() <= kEnquiryTypeField || fields[kEnquiryTypeField] != kErrorType) return false;
  // An error answer shorter than nine fields gives an empty message.
  strErrorMessage = FieldAt(fields, kEnquiryErrorField);
  return true;
}

}  // namespace travoke
