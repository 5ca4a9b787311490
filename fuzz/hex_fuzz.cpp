// Hexadecimal text readers: THex of the common library and the crypto
// bridge's DecodeHex. Whatever decodes must encode back to its digits.
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "common/hex.h"
#include "crypto_bridge/libcommon/tstring.h"
#include "crypto_bridge/libcrypt/hexfns.h"
#include "fuzz/fuzz_support.h"

namespace {

// The decoded part of `hex` (its even-length prefix) in upper case.
std::string Canonical(std::string_view hex) {
  std::string out(hex.substr(0, hex.size() / 2 * 2));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);

  common::THex hex;
  std::vector<uint8_t> bytes;
  if (hex.ConvertHexStringToByteArray(text, bytes) == 0) {
    std::string again;
    fuzz::Expect(
        hex.ConvertByteArrayToHexString(bytes, static_cast<int32_t>(bytes.size()), again) == 0,
        "decoded bytes encode");
    fuzz::Expect(again == Canonical(text), "THex bytes encode back to their digits");
  }
  std::string chars;
  if (hex.ConvertHexStringToCharString(text, chars) == 0) {
    std::string again;
    fuzz::Expect(hex.ConvertCharStringToHexString(chars, again) == 0, "decoded text encodes");
    fuzz::Expect(again == Canonical(text), "THex text encodes back to its digits");
  }

  // The bridge reads into a buffer of exactly the decoded size.
  std::unique_ptr<uint8_t[]> out(new uint8_t[size / 2]);
  if (vanticrypt::hexfns::DecodeHex(text.data(), size, out.get())) {
    vanticrypt::TString again;
    vanticrypt::hexfns::AppendHex(out.get(), size / 2, again);
    fuzz::Expect(std::string_view(again.GetData(), again.GetLength()) == Canonical(text),
                 "DecodeHex bytes encode back to their digits");
  }
  return 0;
}
