// The download packets from the download service or a Verifone device:
// any packet breaks out by its type, any answer gives a resume position, and
// any request or enquiry record is examined and patched without a crash.
// The whole input is the packet (or record); built packets must break out
// to what they were built from, and every patch must change its field alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/csv_record.h"
#include "common/trim_spaces.h"
#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/travoke_conversions.h"
#include "download_client/protocol/travoke_packet.h"
#include "download_client/protocol/vfi_packet.h"
#include "fuzz/fuzz_support.h"

namespace {

using travoke::TTravokePacket;

std::vector<std::string> Fields(const std::string& record) {
  std::vector<std::string> fields;
  int16_t count = 0;
  if (common::CSVRecord().BreakOutFields(fields, count, record) != 0) return {};
  fields.resize(static_cast<size_t>(count));
  return fields;
}

// A patch of field `index` leaves every other field as it was (but for
// blanks a rewrite may trim) and the number of fields too.
template <typename Patch>
void CheckPatch(const std::string& record, size_t index, const std::string& value, Patch&& patch) {
  std::string patched = record;
  patch(patched);
  const auto before = Fields(record);
  if (before.size() <= index) return;  // no such field: unchanged or not patched
  const auto after = Fields(patched);
  fuzz::Expect(after.size() == before.size(), "a patch keeps the number of fields");
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == index) {
      fuzz::Expect(after[i] == common::TrimSpaces(value) ||
                       common::TrimSpaces(after[i]) == common::TrimSpaces(before[i]),
                   "the patched field holds the value, or was left alone");
    } else {
      fuzz::Expect(common::TrimSpaces(after[i]) == common::TrimSpaces(before[i]),
                   "a patch changes its own field alone");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(fuzz::AsText(data, size));

  TTravokePacket packet;
  const int32_t type = packet.GetPacketType(input);
  fuzz::Expect(type >= travoke::kOpenFilePacket && type <= travoke::kUnknownPacket,
               "a type of the table");
  if (packet.BreakOutPacket(input) != 0) {
    fuzz::Expect(packet.lErrorCode() == travoke::kUnknownPacketCode ||
                     packet.lErrorCode() == travoke::kPacketLengthCode,
                 "a packet fails by its type or its length, never unexpectedly");
  } else if (type == travoke::kWriteDataPacket) {
    fuzz::Expect(packet.strData().size() == input.size() - 7, "the data follows the header");
    fuzz::Expect(packet.lDataOffset() >= 0 && packet.lDataSize() >= 0, "fields are positive");
  }
  const int32_t position = packet.ExtractResumePosition(input);
  fuzz::Expect(position >= 0, "a resume position is never negative");
  travoke::TravokeClnt::HexToLong(input);
  fuzz::Expect(travoke::TravokeClnt::BytesToLong(input) >= 0, "bytes read as a positive Long");

  // The input as a configuration variable and as a block of data.
  TTravokePacket built;
  std::string out;
  fuzz::Expect(built.BuildConfigSysPacket(out, input) == 0, "a variable never fails");
  if (!out.empty()) {
    fuzz::Expect(built.BreakOutPacket(out) == 0, "a built variable breaks out");
    std::string expected(common::TrimSpaces(input));
    for (char& c : expected)
      if (c == travoke::kFieldSeparator) c = '=';
    fuzz::Expect(built.strData() == expected, "the variable comes back as name=value");
  }
  const int64_t offset = size >= 4 ? travoke::TravokeClnt::BytesToLong(input.substr(0, 4)) : 0;
  if (built.BuildWriteDataToFilePacket(out, input, offset) == 0) {
    fuzz::Expect(built.BreakOutPacket(out) == 0, "a built block breaks out");
    fuzz::Expect(built.strData() == input && built.lDataSize() == static_cast<int32_t>(size) &&
                     built.lDataOffset() == offset,
                 "a built block comes back whole");
  } else {
    fuzz::Expect(size > 0xFFFF && out.empty(), "only an oversized block is refused");
  }

  // The input as a device's download request and enquiry record.
  const travoke::TVFIPacket vfi;
  bool last = false;
  vfi.IsVfiPacket(input);
  vfi.GetPacketType(input, last);
  vfi.IsFullDownload(input);
  vfi.GetBlockSize(input);
  vfi.GetPTid(input);
  CheckPatch(input, 5, "TID,1", [&](std::string& r) { vfi.SubstituteTerminalId("TID,1", r); });
  CheckPatch(input, 4, "\"APP\"",
             [&](std::string& r) { vfi.SubstituteApplicationId("\"APP\"", r); });
  CheckPatch(input, 2, "XCDL", [&](std::string& r) { vfi.SubstituteDownloadType(r); });
  CheckPatch(input, 10, "REL", [&](std::string& r) { vfi.SubsituteRelConfigTitle("REL", "", r); });
  travoke::TTmsEnquiryPacket enquiry;
  enquiry.IsErrorPacket(input);
  CheckPatch(input, 8, " T ", [&](std::string& r) { enquiry.SubstituteTerminalId(" T ", r); });
  CheckPatch(input, 10, "A", [&](std::string& r) { enquiry.SubstituteApplicationId("A", r); });
  return 0;
}
