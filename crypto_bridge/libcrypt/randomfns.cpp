/*
 * Delivers random bytes as hex from four sources: an auto-seeded operating-system pool, a pool
 * seeded by the module's own gathering of process and clock values, a pool seeded from a hex seed,
 * and a pool seeded from a pass phrase. Each hex source resets its output, limits the count with
 * CountFits and fills it through TakeAsHex. Any exception is logged and turned into -1. The own
 * gathering XOR-chains its values into a caller's buffer and also seeds a caller's pool through
 * InitialiseRandomData.
 */
#include "crypto_bridge/libcrypt/randomfns.h"

#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/osrng.h>
#include <crypto++/randpool.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcrypt/hexfns.h"

namespace vanticrypt::randomfns {

namespace {

constexpr char kAutoSeededError[] = "Crypto++ error with AutoSeededRandomPool.";
constexpr char kRandomPoolError[] = "Crypto++ error with RandomPool.";
constexpr char kGetRandomDataFailed[] = "GetRandomData() failed.";
constexpr char kInitialiseFailed[] = "InitialiseRandomData() failed.";
constexpr char kTooManyBytes[] = "%s() only supports up to %d bytes.";
constexpr char kGetRandomDataName[] = "GetRandomData";
constexpr char kGetRandomData2Name[] = "GetRandomData2";
constexpr char kGetRandomData3Name[] = "GetRandomData3";
constexpr char kGetKeyFromPassphraseName[] = "GetKeyFromPassphrase";

constexpr unsigned kAutoSeedBytes = 32;
constexpr unsigned kPoolSize = 384;
constexpr uint32_t kSeedGatheringBytes = 80;
constexpr size_t kMaxSeedBytes = 128;
// Words of the own seed gathering taken from process and time values; the
// words after them come from a block allocated for the call.
constexpr uint32_t kGatheredWords = 14;
constexpr uint8_t kFiller = 0;

// Refuses a count that the sources' 512-byte area cannot hold.
bool CountFits(const char* name, int32_t n) {
  // Zero is accepted and gives an empty output, since AppendHex appends nothing for a count of 0.
  // Negative counts are refused with the same message as counts over 512.
  if (n >= 0 && n <= kMaxRandomBytes) return true;
  VC_LOG(LOG_ERROR, 0, kTooManyBytes, name, kMaxRandomBytes);
  return false;
}

// Takes `n` bytes from `pool` through a zero-filled area and appends them.
void TakeAsHex(CryptoPP::RandomNumberGenerator& pool, int32_t n, TString& output) {
  // CountFits has already limited n to 0..512, so the fixed area always holds the block, and the
  // whole area is wiped afterwards.
  uint8_t area[kMaxRandomBytes] = {};
  pool.GenerateBlock(area, static_cast<size_t>(n));
  hexfns::AppendHex(area, static_cast<size_t>(n), output);
  CryptoPP::SecureWipeBuffer(area, sizeof area);
}

uint64_t Nanoseconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  // Seconds are scaled to nanoseconds and the nanosecond part is added: 2 s and 5 ns give
  // 2000000005.
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t Microseconds(const timeval& tv) {
  return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

uint32_t High(uint64_t v) {
  return static_cast<uint32_t>(v >> 32);
}
uint32_t Low(uint64_t v) {
  return static_cast<uint32_t>(v);
}

}  // namespace

int32_t GetRandomData(TString& output, int32_t n) {
  output.Reset();
  if (!CountFits(kGetRandomDataName, n)) return -1;
  try {
    CryptoPP::AutoSeededRandomPool pool(false, kAutoSeedBytes);
    TakeAsHex(pool, n, output);
    return 0;
  } catch (...) {
    VC_LOG(LOG_ERROR, 0, kAutoSeededError);
    return -1;
  }
}

int32_t GetRandomData(uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0) {
    VC_LOG_NULL_ARGS(kGetRandomDataName);
    return -1;
  }
  // The whole buffer is zeroed first, so the bytes past the last whole word are zero before the
  // filler is written.
  std::memset(buffer, 0, length);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const uint64_t wall = Nanoseconds(CLOCK_REALTIME);
  const uint64_t monotonic = Nanoseconds(CLOCK_MONOTONIC);
  const uint64_t system_time = Microseconds(usage.ru_stime);
  const uint64_t user_time = Microseconds(usage.ru_utime);

  // Only whole 32-bit words are gathered: a length of 55 gives 13 words covering 52 bytes, and the
  // last 3 bytes get kFiller.
  const uint32_t words = length / 4;
  // Words past the gathered values: a block of fresh clock readings, whose
  // address is gathered too.
  std::vector<uint32_t> block(words > kGatheredWords - 1 ? words - (kGatheredWords - 1) : 0);
  // Each entry is a monotonic clock reading, multiplied by a fixed constant and cut to its low 32
  // bits.
  for (uint32_t& word : block) word = Low(Nanoseconds(CLOCK_MONOTONIC) * 2654435761u);

  const uint32_t gathered[kGatheredWords] = {
      Low(reinterpret_cast<uintptr_t>(sbrk(0))),
      Low(static_cast<uint64_t>(pthread_self())),
      static_cast<uint32_t>(gettid()),
      static_cast<uint32_t>(getppid()),
      static_cast<uint32_t>(getpid()),
      High(wall),
      Low(wall),
      High(monotonic),
      Low(monotonic),
      High(system_time),
      Low(system_time),
      High(user_time),
      Low(user_time),
      Low(reinterpret_cast<uintptr_t>(block.data())),
  };

  uint32_t x = 0;
  for (uint32_t i = 0; i < words; ++i) {
    // Each word is the XOR of every value taken so far. Word 0 is the sbrk address, word 1 is that
    // value XOR the thread id, and words from index 14 on draw on the block.
    x ^= i < kGatheredWords ? gathered[i] : block[i - kGatheredWords];
    // Stored little-endian, low byte first, whatever the host byte order.
    const uint8_t le[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                           static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 24)};
    std::memcpy(buffer + 4 * i, le, 4);
  }
  std::memset(buffer + 4 * words, kFiller, length % 4);
  return 0;
}

int32_t InitialiseRandomData(CryptoPP::RandomNumberGenerator& pool) {
  // 80 bytes make 20 words: the 14 gathered values followed by six block readings.
  uint8_t seed[kSeedGatheringBytes];
  if (GetRandomData(seed, sizeof seed) != 0) {
    VC_LOG(LOG_ERROR, 0, kGetRandomDataFailed);
    return -1;
  }
  pool.IncorporateEntropy(seed, sizeof seed);
  return 0;
}

int32_t GetRandomData2(TString& output, int32_t n) {
  output.Reset();
  if (!CountFits(kGetRandomData2Name, n)) return -1;
  try {
    CryptoPP::OldRandomPool pool(kPoolSize);
    if (InitialiseRandomData(pool) != 0) {
      VC_LOG(LOG_ERROR, 0, kInitialiseFailed);
      return -1;
    }
    TakeAsHex(pool, n, output);
    return 0;
  } catch (...) {
    VC_LOG(LOG_ERROR, 0, kRandomPoolError);
    return -1;
  }
}

int32_t GetRandomData3(const TString& seed_hex, TString& output, int32_t n) {
  output.Reset();
  try {
    CryptoPP::HexDecoder decoder;
    // The whole seed text is decoded, but only min(length / 2, 128) bytes are read back. 20
    // characters give 10 seed bytes, and 300 characters give 128.
    decoder.Put(reinterpret_cast<const uint8_t*>(seed_hex.GetData()), seed_hex.GetLength());
    decoder.MessageEnd();
    // Zero-filled, so any byte the decoder does not supply still enters the pool as zero.
    uint8_t seed[kMaxSeedBytes] = {};
    const size_t seed_bytes = std::min<size_t>(seed_hex.GetLength() / 2, kMaxSeedBytes);
    decoder.Get(seed, seed_bytes);

    CryptoPP::OldRandomPool pool(kPoolSize);
    pool.IncorporateEntropy(seed, seed_bytes);
    // The count is checked only after the pool is seeded. The output was already reset, so a
    // refusal leaves it empty.
    if (!CountFits(kGetRandomData3Name, n)) return -1;
    TakeAsHex(pool, n, output);
    return 0;
  } catch (...) {
    VC_LOG(LOG_ERROR, 0, kRandomPoolError);
    return -1;
  }
}

int32_t GetKeyFromPassphrase(const TString& passphrase, TString& output, int32_t n) {
  output.Reset();
  if (!CountFits(kGetKeyFromPassphraseName, n)) return -1;
  try {
    CryptoPP::OldRandomPool pool(kPoolSize);
    // The pass phrase alone seeds the pool, so the same phrase gives the same n bytes.
    pool.IncorporateEntropy(reinterpret_cast<const uint8_t*>(passphrase.GetData()),
                            passphrase.GetLength());
    TakeAsHex(pool, n, output);
    return 0;
  } catch (...) {
    VC_LOG(LOG_ERROR, 0, kRandomPoolError);
    return -1;
  }
}

}  // namespace vanticrypt::randomfns
