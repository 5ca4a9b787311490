// A PIN pad's answers in a pass-through session: the upload authorisation
// record, and the download service's enquiry answer carried to it (its error
// text), and the request patching of an enquiry record.
#include <string>

#include "download_client/protocol/travoke_protocol.h"
#include "download_client/protocol/vfi_packet.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (travoke::TTravokeProtocol::IsUploadAuthorised(text))
    fuzz::Expect(text.find(",U,") != std::string::npos && text.find(",A") != std::string::npos,
                 "an authorisation holds its U and A fields");
  travoke::TTmsEnquiryPacket enquiry;
  if (enquiry.IsErrorPacket(text))
    fuzz::Expect(enquiry.strErrorMessage.size() <= text.size(), "the error text comes from it");
  std::string patched = text;
  enquiry.SubstituteTerminalId("T0001", patched);
  enquiry.SubstituteApplicationId("EFTAPP", patched);
  travoke::TVFIPacket vfi;
  bool last = false;
  vfi.GetPacketType(text, last);
  (void)vfi.GetBlockSize(text);
  (void)vfi.GetPTid(text);
  return 0;
}
