// The self-update's key setting and the table's signature, on any texts: a
// key is taken only as 64 hexadecimal digits and gives those bytes back; a
// signature is accepted only as 128 hexadecimal digits (blanks after them
// allowed) that sign the message, the signature the key's owner made is
// always accepted, and a key of any bytes refuses or accepts without a crash.
#include <cctype>
#include <string>

#include "fuzz/fuzz_support.h"
#include "till_bridge/update_signature.h"

namespace {

bool AllHex(std::string_view text) {
  for (const char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace halcyra;
  const std::vector<std::string> parts = fuzz::SplitInput(data, size, 3);
  const std::string& key_text = parts[0];
  const std::string& signature = parts[1];
  const std::string& message = parts[2];

  const auto key = ParsePublicKey(key_text);
  fuzz::Expect(key.has_value() == (key_text.size() == kKeyDigits && AllHex(key_text)),
               "a key is exactly 64 hexadecimal digits");
  if (key) {
    fuzz::Expect(HexText(key->data(), key->size()) == fuzz::AsciiLower(key_text),
                 "a key is its digits");
    // A key that is no point of the curve is refused, never thrown at.
    SignatureRefusal(message, signature, *key);
  }

  static const Ed25519PrivateKey owner = [] {
    Ed25519PrivateKey k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(0xA5 ^ i);
    return k;
  }();
  static const Ed25519PublicKey owner_key = PublicKeyOf(owner);
  const std::string made = SignMessage(message, owner);
  fuzz::Expect(SignatureRefusal(message, made, owner_key).empty(),
               "the owner's signature is accepted");
  fuzz::Expect(SignatureRefusal(message, made + " \r\n", owner_key).empty(),
               "line ends after a signature are allowed");
  if (SignatureRefusal(message, signature, owner_key).empty()) {
    std::string_view digits = signature;
    while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back())))
      digits.remove_suffix(1);
    fuzz::Expect(digits.size() == kSignatureDigits && AllHex(digits),
                 "an accepted signature is 128 hexadecimal digits");
  }
  return 0;
}
