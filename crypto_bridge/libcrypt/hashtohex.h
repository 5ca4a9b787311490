// Digest routines: MD5 and SHA-1 of a string's bytes as upper-case hex.
#pragma once

#include "crypto_bridge/libcommon/tstring.h"

namespace vanticrypt {

// Sets `output` to the 40 hex characters of the SHA-1 digest of `input`'s
// bytes (its length, never the closing NUL).
void HashToHexSha1(const TString& input, TString& output);
// The same with MD5: 32 hex characters.
void HashToHexMd5(const TString& input, TString& output);

}  // namespace vanticrypt
