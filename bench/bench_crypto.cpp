// The crypto bridge's exports against the same work done directly on the
// crypto library (hex encoding included), in one run: AES-CBC encryption
// and decryption of 1 KB, and RSA-2048 OAEP decryption. Prints the two
// ratios (export time / direct time) after the table.
#include <benchmark/benchmark.h>
#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/modes.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "crypto_bridge/vanticrypt.h"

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
    void* library = dlopen(VANTICRYPT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      std::fprintf(stderr, "%s\n", dlerror());
      std::abort();
    }
    e.cbc_encrypt = reinterpret_cast<decltype(e.cbc_encrypt)>(dlsym(library, "AesCbcEncrypt"));
    e.cbc_decrypt = reinterpret_cast<decltype(e.cbc_decrypt)>(dlsym(library, "AesCbcDecrypt"));
    e.create_rsa_key = reinterpret_cast<decltype(e.create_rsa_key)>(dlsym(library, "CreateRsaKey"));
    e.rsa_encrypt = reinterpret_cast<decltype(e.rsa_encrypt)>(dlsym(library, "RsaEncrypt"));
    e.rsa_decrypt = reinterpret_cast<decltype(e.rsa_decrypt)>(dlsym(library, "RsaDecrypt"));
    return e;
  }();
  return exports;
}

std::string Plain() {
  std::string plain;
  for (size_t i = 0; i < kPlainSize; ++i) plain += static_cast<char>('A' + i % 26);
  return plain;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
  return bytes;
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
  for (auto _ : state) {
    const std::string key = FromHex(kKey);
    const std::string iv = FromHex(kIv);
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    const auto* v = reinterpret_cast<const uint8_t*>(iv.data());
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption(k, key.size(), v);
    std::string cipher_hex;
    CryptoPP::StringSource(
        plain, true,
        new CryptoPP::StreamTransformationFilter(
            encryption, new CryptoPP::HexEncoder(new CryptoPP::StringSink(cipher_hex))));
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption(k, key.size(), v);
    std::string back;
    CryptoPP::StringSource(cipher_hex, true,
                           new CryptoPP::HexDecoder(new CryptoPP::StreamTransformationFilter(
                               decryption, new CryptoPP::StringSink(back))));
    benchmark::DoNotOptimize(back.data());
  }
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
  CryptoPP::AutoSeededRandomPool rng;
  for (auto _ : state) {
    CryptoPP::StringSource key_source(rsa.private_hex, true, new CryptoPP::HexDecoder);
    CryptoPP::RSA::PrivateKey key;
    key.BERDecodePrivateKey(key_source, false, static_cast<size_t>(key_source.MaxRetrievable()));
    CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(key);
    std::string plain;
    CryptoPP::StringSource(rsa.cipher_hex, true,
                           new CryptoPP::HexDecoder(new CryptoPP::PK_DecryptorFilter(
                               rng, decryptor, new CryptoPP::StringSink(plain))));
    benchmark::DoNotOptimize(plain.data());
  }
}
BENCHMARK(BM_RsaDecrypt2048_Direct)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        seconds_[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* label, const std::string& export_name,
                  const std::string& direct_name) const {
    const auto e = seconds_.find(export_name);
    const auto d = seconds_.find(direct_name);
    if (e == seconds_.end() || d == seconds_.end() || d->second <= 0) return;
    std::printf("%s export/direct ratio: %.2f\n", label, e->second / d->second);
  }

 private:
  std::map<std::string, double> seconds_;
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
