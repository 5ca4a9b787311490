// The signature of the update server's table of contents: Ed25519 over the
// exact bytes of the table, sent as 128 hexadecimal digits ("gettoc.sig"),
// checked against the public key of the bridge's settings (64 digits).
// Digests of files are SHA-256, as 64 lower-case digits. The signing tool
// (halcyraeftsign) makes keys and signatures with the same functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halcyra {

using Ed25519PublicKey = std::array<uint8_t, 32>;
using Ed25519PrivateKey = std::array<uint8_t, 32>;

inline constexpr size_t kSignatureDigits = 128;
inline constexpr size_t kKeyDigits = 64;

// Lower-case hexadecimal digits of `bytes`.
std::string HexText(const uint8_t* bytes, size_t size);
// The SHA-256 digest of `data` as 64 lower-case digits.
std::string Sha256Hex(std::string_view data);

// A key of exactly 64 hexadecimal digits (either case); nothing otherwise.
std::optional<Ed25519PublicKey> ParsePublicKey(std::string_view hex);
std::optional<Ed25519PrivateKey> ParsePrivateKey(std::string_view hex);

// Empty when `signature_text` (128 hex digits, blanks and line ends after
// them allowed) is a valid signature of `message` by `key`; else why not.
std::string SignatureRefusal(std::string_view message, std::string_view signature_text,
                             const Ed25519PublicKey& key);

Ed25519PrivateKey GeneratePrivateKey();
Ed25519PublicKey PublicKeyOf(const Ed25519PrivateKey& key);
// The signature of `message` as 128 lower-case digits.
std::string SignMessage(std::string_view message, const Ed25519PrivateKey& key);

}  // namespace halcyra
