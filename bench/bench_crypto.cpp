// The crypto bridge's exports against the same work done directly on the
// crypto library, in one run: AES-CBC encryption and decryption of 1 KB, and
// RSA-2048 OAEP decryption. The direct side does what the export does around
// the cipher: hex decoding of key, IV and cipher text with a plain table
// loop, the plain text's framing (padding and length field), hex encoding of
// the result, a fresh random pool for each RSA decryption; it calls the
// modes' ProcessData directly, as the export does, not Crypto++'s filter
// chains. Prints the two ratios (export time / direct time) after the table,
// from the medians of the repetitions when repetitions are asked for.
#include <benchmark/benchmark.h>
#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/modes.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "crypto_bridge/vanticrypt.h"
#include "platform/shared_library.h"

namespace {

constexpr char kKey[] = "603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4";
constexpr char kIv[] = "000102030405060708090A0B0C0D0E0F";
constexpr size_t kPlainSize = 1024;

struct Exports {
  decltype(&AesCbcEncrypt) cbc_encrypt = nullptr;
  decltype(&AesCbcDecrypt) cbc_decrypt = nullptr;
  decltype(&CreateRsaKey) create_rsa_key = nullptr;
  decltype(&RsaEncrypt) rsa_encrypt = nullptr;
  decltype(&RsaDecrypt) rsa_decrypt = nullptr;
};

const Exports& Library() {
  static const Exports exports = [] {
    Exports e;
    platform::SharedLibrary library;
    platform::Status status = library.Open(VANTICRYPT_LIBRARY_PATH);
    if (status.ok()) status = library.Bind("AesCbcEncrypt", e.cbc_encrypt);
    if (status.ok()) status = library.Bind("AesCbcDecrypt", e.cbc_decrypt);
    if (status.ok()) status = library.Bind("CreateRsaKey", e.create_rsa_key);
    if (status.ok()) status = library.Bind("RsaEncrypt", e.rsa_encrypt);
    if (status.ok()) status = library.Bind("RsaDecrypt", e.rsa_decrypt);
    if (!status.ok()) {
      std::fprintf(stderr, "%s\n", status.ToString().c_str());
      std::abort();
    }
    return e;
  }();
  return exports;
}

std::string Plain() {
  std::string plain;
  for (size_t i = 0; i < kPlainSize; ++i) plain += static_cast<char>('A' + i % 26);
  return plain;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two hex digits a byte; false on a bad digit or an odd length.
bool FromHex(std::string_view hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.resize(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexValue(hex[2 * i]);
    const int lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<char>(hi << 4 | lo);
  }
  return true;
}

std::string ToHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    hex[2 * i] = kDigits[b >> 4];
    hex[2 * i + 1] = kDigits[b & 15];
  }
  return hex;
}

const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// The export's framing: '-' up to a whole block with the four-digit length.
std::string Framed(const std::string& plain) {
  constexpr size_t kBlock = CryptoPP::AES::BLOCKSIZE;
  std::string framed = plain;
  framed.append((kBlock - (plain.size() + 4) % kBlock) % kBlock, '-');
  char length[8];
  std::snprintf(length, sizeof length, "%04zu", plain.size());
  framed += length;
  return framed;
}

void BM_AesCbc1K_Export(benchmark::State& state) {
  const Exports& x = Library();
  const std::string plain = Plain();
  std::vector<char> cipher(4096);
  std::vector<char> back(4096);
  for (auto _ : state) {
    if (x.cbc_encrypt(kKey, kIv, plain.c_str(), cipher.data(), 4096) != 0 ||
        x.cbc_decrypt(kKey, kIv, cipher.data(), back.data(), 4096) != 0) {
      state.SkipWithError("export failed");
      break;
    }
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_AesCbc1K_Export);

void BM_AesCbc1K_Direct(benchmark::State& state) {
  const std::string plain = Plain();
  std::string key, iv, cipher, cipher_bytes, back;
  for (auto _ : state) {
    // Encryption: hex key and IV in, hex cipher text out.
    if (!FromHex(kKey, key) || !FromHex(kIv, iv)) {
      state.SkipWithError("bad hex");
      break;
    }
    const std::string framed = Framed(plain);
    cipher_bytes.resize(framed.size());
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption(Bytes(key), key.size(), Bytes(iv))
        .ProcessData(reinterpret_cast<uint8_t*>(cipher_bytes.data()), Bytes(framed), framed.size());
    cipher = ToHex(cipher_bytes);
    // Decryption: hex key, IV and cipher text in, the plain text out.
    if (!FromHex(kKey, key) || !FromHex(kIv, iv) || !FromHex(cipher, cipher_bytes)) {
      state.SkipWithError("bad hex");
      break;
    }
    back.resize(cipher_bytes.size());
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption(Bytes(key), key.size(), Bytes(iv))
        .ProcessData(reinterpret_cast<uint8_t*>(back.data()), Bytes(cipher_bytes),
                     cipher_bytes.size());
    back.resize(static_cast<size_t>(std::atoi(back.substr(back.size() - 4).c_str())));
    benchmark::DoNotOptimize(back.data());
  }
  if (back != plain) state.SkipWithError("direct round trip lost the text");
}
BENCHMARK(BM_AesCbc1K_Direct);

// One 2048-bit key pair and one cipher text for both RSA benchmarks.
struct RsaFixture {
  std::string private_hex;
  std::string cipher_hex;
};

const RsaFixture& Rsa() {
  static const RsaFixture fixture = [] {
    const Exports& x = Library();
    std::vector<char> pub(2000);
    std::vector<char> priv(5000);
    std::vector<char> cipher(1000);
    if (x.create_rsa_key(pub.data(), 2000, priv.data(), 5000, 2048) != 0 ||
        x.rsa_encrypt(pub.data(), "0123456789ABCDEF0123456789ABCDEF", cipher.data(), 1000) != 0) {
      std::abort();
    }
    return RsaFixture{priv.data(), cipher.data()};
  }();
  return fixture;
}

void BM_RsaDecrypt2048_Export(benchmark::State& state) {
  const Exports& x = Library();
  const RsaFixture& rsa = Rsa();
  std::vector<char> plain(512);
  for (auto _ : state) {
    if (x.rsa_decrypt(rsa.private_hex.c_str(), rsa.cipher_hex.c_str(), plain.data(), 512) != 0) {
      state.SkipWithError("export failed");
      break;
    }
    benchmark::DoNotOptimize(plain.data());
  }
}
BENCHMARK(BM_RsaDecrypt2048_Export)->Unit(benchmark::kMicrosecond);

void BM_RsaDecrypt2048_Direct(benchmark::State& state) {
  const RsaFixture& rsa = Rsa();
  std::string der, cipher;
  for (auto _ : state) {
    if (!FromHex(rsa.private_hex, der) || !FromHex(rsa.cipher_hex, cipher)) {
      state.SkipWithError("bad hex");
      break;
    }
    CryptoPP::ArraySource key_source(Bytes(der), der.size(), true);
    CryptoPP::RSA::PrivateKey key;
    key.BERDecodePrivateKey(key_source, false, der.size());
    const CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(key);
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::SecByteBlock plain(decryptor.MaxPlaintextLength(cipher.size()) + 1);
    const CryptoPP::DecodingResult result =
        decryptor.Decrypt(rng, Bytes(cipher), cipher.size(), plain.data());
    if (!result.isValidCoding) {
      state.SkipWithError("direct decryption failed");
      break;
    }
    benchmark::DoNotOptimize(plain.data());
  }
}
BENCHMARK(BM_RsaDecrypt2048_Direct)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration, one value a repetition, for the
// ratio lines; the median of the repetitions decides.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        seconds_[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                       static_cast<double>(run.iterations));
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* label, const std::string& export_name,
                  const std::string& direct_name) const {
    const double e = MedianOf(export_name);
    const double d = MedianOf(direct_name);
    if (e <= 0 || d <= 0) return;
    std::printf("%s export/direct ratio: %.2f\n", label, e / d);
  }

 private:
  double MedianOf(const std::string& name) const {
    const auto found = seconds_.find(name);
    if (found == seconds_.end() || found->second.empty()) return 0;
    std::vector<double> v = found->second;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  }

  std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("AES-CBC 1 KB encrypt+decrypt", "BM_AesCbc1K_Export", "BM_AesCbc1K_Direct");
  reporter.PrintRatio("RSA-2048 OAEP decrypt", "BM_RsaDecrypt2048_Export",
                      "BM_RsaDecrypt2048_Direct");
  benchmark::Shutdown();
  return 0;
}
