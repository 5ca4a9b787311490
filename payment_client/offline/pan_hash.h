// The keyed hash that offline transaction records carry beside the
// enciphered card number, so that the records of one card can be found: the
// HMAC-SHA256 of the clear card number, in lower-case hexadecimal, under a
// random 256-bit secret kept in "QvClientOfflineTrans.key" beside the
// offline transaction file (mode 0600, created when missing).
#pragma once

#include <string>
#include <string_view>

namespace qvclient {

inline constexpr std::string_view kPanHashKeyFileName = "QvClientOfflineTrans.key";

// Reads the secret of the transaction file folder `folder` (a resolved
// folder), creating it under the transaction file's lock when missing. False
// with `reason` when it cannot be made or read, or when the file is not a
// regular file of this user without group or other permissions, or does not
// hold 64 hexadecimal characters.
bool LoadPanHashKey(const std::string& folder, std::string& key_hex, std::string& reason);

// The hash of `pan` under `key_hex`; empty for an empty card number.
std::string PanHash(const std::string& key_hex, std::string_view pan);

}  // namespace qvclient
