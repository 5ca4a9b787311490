// The library's sources of random bytes, each delivered as upper-case hex.
// GetRandomData feeds every AES key and IV; the pool-based sources are
// deterministic for a given seed or pass phrase.
#pragma once

#include <cstdint>

#include "crypto_bridge/libcommon/tstring.h"

namespace CryptoPP {
class RandomNumberGenerator;
}

namespace vanticrypt::randomfns {

// Most bytes any source delivers in one call.
inline constexpr int32_t kMaxRandomBytes = 512;

// `n` bytes from the operating system's pool (32 bytes of seed, without
// blocking).
int32_t GetRandomData(TString& output, int32_t n);

// The library's own seed gathering: fills `length` bytes from process and
// time values. -1 when the buffer is null or the length 0.
int32_t GetRandomData(uint8_t* buffer, uint32_t length);

// Seeds `pool` with 80 bytes of the own seed gathering.
int32_t InitialiseRandomData(CryptoPP::RandomNumberGenerator& pool);

// `n` bytes from a 384-byte random pool seeded by InitialiseRandomData.
int32_t GetRandomData2(TString& output, int32_t n);

// `n` bytes from a 384-byte random pool seeded with the bytes of `seed_hex`
// (at most 128 of them).
int32_t GetRandomData3(const TString& seed_hex, TString& output, int32_t n);

// `n` bytes from a 384-byte random pool seeded with the pass phrase.
int32_t GetKeyFromPassphrase(const TString& passphrase, TString& output, int32_t n);

}  // namespace vanticrypt::randomfns
