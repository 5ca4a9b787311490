/*
 * Wraps a crypto library loaded at run time, plus a built-in printable-character cipher, behind
 * TEncryption. Each public method runs its work through Run, which hands it to Guard with the
 * method's name and this object's message. Library calls bind their export through Bound on first
 * use and fill a zero-filled ResultBuffer of fixed or length-derived size. They return 0, or 1
 * with a message built from the library's result. Keyed AES and RSA calls share KeyedCall, which
 * refuses empty input before any library is loaded. The printable cipher maps each character from
 * 32 to 126 through a per-position multiplier modulo 97, using tables shared under a mutex that
 * SetVisibleCharTable can replace.
 */
#include "common/encryption.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include "common/failure.h"
#include "crypto_bridge/vanticrypt.h"
#include "platform/format.h"
#include "platform/shared_library.h"

namespace common {

namespace {

constexpr char kClassName[] = "TEncryption";

constexpr char kInputBufferEmpty[] = "Input buffer is empty";
constexpr char kCharacterOutOfRange[] = "Input character is out of range {}";
constexpr char kRsaKeyPairFailed[] = "Failed generating rsa public/private key pair";
constexpr char kGenerateHashFailed[] = "GenerateHash() Failed - Hash API returned {}";
constexpr char kGenerateAesIvFailed[] = "GenerateAesIV() Failed - Aes API returned {}";
constexpr char kGenerateAesKeyFailed[] = "GenerateAesKey() Failed - Aes API returned {}";
constexpr char kEncryptAesEcbFailed[] = "EncryptAesEcb() Failed - Aes API returned {}";
constexpr char kDecryptAesEcbFailed[] = "DecryptAesEcb() Failed - Aes API returned {}";
constexpr char kEncryptAesCbcFailed[] = "EncryptAesCbc() Failed - Aes API returned {}";
constexpr char kEncryptAesOfbFailed[] = "EncryptAesOfb() Failed - Aes API returned {}";
constexpr char kDecryptAesCbcFailed[] = "DecryptAesCbc() Failed - Aes API returned {}";
constexpr char kDecryptAesOfbFailed[] = "DecryptAesOfb() Failed - Aes API returned {}";
constexpr char kGenerateRsaKeysFailed[] = "GenerateRsaKeys() Failed - Rsa API returned {}";
constexpr char kEncryptRsaFailed[] = "EncryptRsa() Failed - Rsa API returned {}";
constexpr char kDecryptRsaFailed[] = "DecryptRsa() Failed - Rsa API returned {}";

// Result buffers of fixed size.
constexpr int32_t kRsaKeyPairPublicSize = 501;
constexpr int32_t kRsaKeyPairPrivateSize = 1250;
constexpr int32_t kRsaKeysPublicSize = 1000;
constexpr int32_t kRsaKeysPrivateSize = 3000;
constexpr int32_t kRsaTextSize = 5000;
constexpr int32_t kHashSize = 50;
constexpr int32_t kAesIvSize = 33;
constexpr int32_t kAesKeySize = 65;

constexpr int32_t kMd5HashType = 1;
// Positions are counted in 16 bits: texts this long or longer fail.
constexpr size_t kMaxVisibleCharText = 32767;

// ------------------------------------------------------------ binding

struct Binding {
  // Guards the library name, the loaded handle and the export table; Bound and SetCryptoLibrary
  // take it for each read or change.
  std::mutex mutex;
  std::string library = kDefaultCryptoLibrary;
  platform::SharedLibrary loaded;
  vanticrypt::ExportTable exports;
};

// A function-local static, built on its first call, so the default library name is in place before
// any use whatever the order of static initialisation.
Binding& TheBinding() {
  static Binding binding;
  return binding;
}

// The export that `Member` of the export table holds, bound when the library
// is first used; a missing library or export throws with the loader's
// description.
template <auto Member>
auto Bound() {
  Binding& b = TheBinding();
  std::lock_guard lock(b.mutex);
  // The first use after start, or after SetCryptoLibrary, opens the library and binds every export
  // in one pass. Exports it cannot find stay empty, so opening succeeds even when some are absent.
  if (!b.loaded.IsOpen()) {
    if (const platform::Status s = b.loaded.Open(b.library); !s.ok()) {
      throw RuntimeFailure(s.context());
    }
    b.exports = {};
    vanticrypt::ForEachExport(b.exports, [&](const char* name, auto& function) {
      b.loaded.Bind(name, function);  // a missing export fails when it is called
      return true;
    });
  }
  // The bound export is returned by value, so the lock ends on return and callers invoke the
  // library without holding it.
  if (auto function = b.exports.*Member) return function;
  platform::Status missing;
  // For an empty export, finds its name by matching the member's address among the table's
  // entries. It then asks the loader for that symbol again, only to get the loader's description
  // for the throw.
  vanticrypt::ForEachExport(b.exports, [&](const char* name, auto& function) {
    if (static_cast<const void*>(&function) != static_cast<const void*>(&(b.exports.*Member)))
      return true;
    missing = b.loaded.Symbol(name).status();
    return false;
  });
  throw RuntimeFailure(missing.context());
}

// ------------------------------------------------------------ buffers

int32_t RoundUp64(int64_t value) {
  // Rounds up to a multiple of 64: 28 gives 64, 68 gives 128. The check leaves room for the one
  // byte the size functions add, and throws an overflow instead of wrapping int32_t.
  const int64_t rounded = (value + 63) / 64 * 64;
  if (rounded + 1 > std::numeric_limits<int32_t>::max()) throw RuntimeFailure(kRuntimeOverflow);
  return static_cast<int32_t>(rounded);
}

// A zero-filled result buffer; its text ends at the first zero byte.
class ResultBuffer {
 public:
  explicit ResultBuffer(int32_t size) : bytes_(static_cast<size_t>(size), '\0') {}
  char* data() { return bytes_.data(); }
  int32_t size() const { return static_cast<int32_t>(bytes_.size()); }
  std::string Text() const {
    // Searches only up to the last byte, so the text is at most size - 1 bytes even when the
    // library fills the whole buffer.
    const auto end = std::find(bytes_.begin(), bytes_.end() - 1, '\0');
    return std::string(bytes_.begin(), end);
  }

 private:
  std::vector<char> bytes_;
};

// Calls an export with one result buffer; on success sets `out`.
template <typename Call>
bool CallInto(int32_t size, Call&& call, std::string& out, int32_t& result) {
  ResultBuffer buffer(size);
  result = call(buffer.data(), buffer.size());
  // On a nonzero result `out` is left as it was, and `result` carries the library's code for the
  // caller's message.
  if (result != 0) return false;
  out = buffer.Text();
  return true;
}

int32_t TextLength(const std::string& text) {
  // Library length arguments are int32_t, so longer texts throw an overflow instead of being
  // passed truncated.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw RuntimeFailure(kRuntimeOverflow);
  }
  return static_cast<int32_t>(text.size());
}

// ------------------------------------------------------------ printable cipher

constexpr int kVisibleFirst = 32;
constexpr int kVisibleLast = 126;
// 97 is prime, so the product of a value 0 to 94 with a multiplier 1 to 96, taken modulo 97, falls
// in 0 to 96, and each nonzero multiplier can be undone. Values 95 and 96 would land past 126,
// which is why they are escaped.
constexpr int kModulus = 97;
constexpr char kEscape = ')';
// The value of the escape character itself.
constexpr int kEscapeValue = kEscape - kVisibleFirst;

// The five values that are not written as one character, and the character
// written after the escape for each.
struct EscapedValue {
  int value;
  char second;
};
// The values of the quote, the escape and '|' are also written as the escape plus a second
// character, so the scrambled text never holds those three characters on their own.
constexpr EscapedValue kEscapedValues[] = {{'\'' - kVisibleFirst, ' '},
                                           {kEscapeValue, kEscape},
                                           {'|' - kVisibleFirst, '!'},
                                           {95, '%'},
                                           {96, '&'}};

struct VisibleCharTables {
  VisibleCharTable encryption;
  VisibleCharTable decryption;
};

// Brute-force search for the multiplier whose product with value leaves 1 modulo 97; for example 2
// gives 49, since 98 leaves 1. Zero has no inverse and gives 0.
int InverseModulo97(int value) {
  for (int inverse = 1; inverse < kModulus; ++inverse) {
    if (value * inverse % kModulus == 1) return inverse;
  }
  return 0;  // not reached for 1 to 96
}

// The decryption table holds, position by position, the inverse of the encryption multiplier, so
// decrypting position p multiplies by the inverse of what encrypted it.
VisibleCharTables TablesFor(const VisibleCharTable& encryption) {
  VisibleCharTables tables{encryption, {}};
  for (size_t i = 0; i < encryption.size(); ++i) {
    tables.decryption[i] = static_cast<uint8_t>(InverseModulo97(encryption[i]));
  }
  return tables;
}

std::mutex g_tables_mutex;
// Built on first use from the default table; SetVisibleCharTable overwrites it in place under
// g_tables_mutex.
VisibleCharTables& Tables() {
  static VisibleCharTables tables = TablesFor(DefaultVisibleCharTable());
  return tables;
}

// Returns a copy taken under the lock, so one encryption or decryption uses a single table pair
// even if SetVisibleCharTable runs meanwhile.
VisibleCharTables CurrentTables() {
  std::lock_guard lock(g_tables_mutex);
  return Tables();
}

bool IsVisible(unsigned char c) {
  return c >= kVisibleFirst && c <= kVisibleLast;
}

std::string OutOfRange(char c) {
  return platform::FormatText(kCharacterOutOfRange, c);
}

}  // namespace

// Takes effect on the next Bound: clearing the handle and the exports makes that call open the
// named library and bind again.
void SetCryptoLibrary(const std::string& library) {
  Binding& b = TheBinding();
  std::lock_guard lock(b.mutex);
  b.library = library;
  // A library already loaded stays loaded: functions bound from it may
  // still be in use.
  b.loaded.Forget();
  b.exports = {};
}

std::string CryptoLibrary() {
  Binding& b = TheBinding();
  std::lock_guard lock(b.mutex);
  return b.library;
}

const VisibleCharTable& DefaultVisibleCharTable() {
  static constexpr VisibleCharTable kTable = {
      37, 36, 73, 66, 91, 64, 52, 51, 38, 43, 61, 34, 77, 81, 49, 47, 1,  27, 3,  41,
      6,  89, 18, 32, 30, 7,  62, 2,  63, 87, 50, 23, 70, 93, 17, 35, 68, 65, 33, 13,
      75, 55, 46, 72, 59, 60, 94, 57, 25, 20, 69, 19, 42, 54, 96, 56, 83, 48, 95, 45,
      58, 29, 21, 80, 26, 28, 85, 76, 82, 78, 14, 90, 9,  24, 53, 67, 92, 74, 79, 15,
      16, 4,  86, 84, 8,  71, 39, 11, 88, 22, 31, 5,  10, 44, 40, 12};
  return kTable;
}

bool SetVisibleCharTable(const VisibleCharTable& table) {
  // Accepts only a permutation of 1 to the table's size: once sorted, each position must hold its
  // index plus one. A duplicate or a zero therefore fails and leaves the current tables in place.
  VisibleCharTable sorted = table;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i] != i + 1) return false;
  }
  std::lock_guard lock(g_tables_mutex);
  Tables() = TablesFor(table);
  return true;
}

int32_t EncryptBufferSize(size_t text_length) {
  // Twice the text length plus 4, rounded up to 64, plus one byte: 10 characters give 2 * 14 = 28,
  // rounded to 64, so 65 bytes.
  return RoundUp64(2 * (static_cast<int64_t>(text_length) + 4)) + 1;
}

int32_t DecryptBufferSize(size_t text_length) {
  // Half the cipher length, raised to even when the length is odd and its half is odd. A length of
  // 7 gives 3, then 4, rounded to 64, so 65 bytes; 5 gives 2, which is kept.
  int64_t half = static_cast<int64_t>(text_length / 2);
  if (text_length % 2 != 0 && half % 2 != 0) ++half;  // halves round to even
  return RoundUp64(half) + 1;
}

template <typename Body>
int32_t TEncryption::Run(const char* method, Body&& body) {
  // Guard receives the class and method names, a code slot that is not read afterwards, this
  // object's message, and 1, the same value Fail returns.
  int32_t unused_code = 0;
  return Guard(kClassName, method, unused_code, error_message_, int32_t{1}, body);
}

// Stores the message and yields the failure result, so a body can end with return Fail(text).
int32_t TEncryption::Fail(std::string text) {
  error_message_ = std::move(text);
  return 1;
}

int32_t TEncryption::GenerateRsaKeyPair(std::string& private_key, std::string& public_key,
                                        int32_t key_length_bits) {
  // Cleared before the call, so after any failure both keys come back empty; GenerateRsaKeys
  // instead leaves its outputs as they were.
  private_key.clear();
  public_key.clear();
  return Run("GenerateRsaKeyPair", [&] {
    auto create = Bound<&vanticrypt::ExportTable::CreateRsaKey>();
    ResultBuffer pub(kRsaKeyPairPublicSize);
    ResultBuffer priv(kRsaKeyPairPrivateSize);
    if (create(pub.data(), pub.size(), priv.data(), priv.size(), key_length_bits) != 0) {
      return Fail(kRsaKeyPairFailed);
    }
    private_key = priv.Text();
    public_key = pub.Text();
    return 0;
  });
}

int32_t TEncryption::GenerateRsaKeys(int32_t key_size_bits, std::string& public_key,
                                     std::string& private_key) {
  return Run("GenerateRsaKeys", [&] {
    auto create = Bound<&vanticrypt::ExportTable::CreateRsaKey>();
    ResultBuffer pub(kRsaKeysPublicSize);
    ResultBuffer priv(kRsaKeysPrivateSize);
    // Same export as GenerateRsaKeyPair, with larger buffers and the library's code in the
    // message.
    const int32_t result = create(pub.data(), pub.size(), priv.data(), priv.size(), key_size_bits);
    if (result != 0) return Fail(platform::FormatText(kGenerateRsaKeysFailed, result));
    public_key = pub.Text();
    private_key = priv.Text();
    return 0;
  });
}

int32_t TEncryption::GenerateHash(int32_t hash_type, const std::string& text, std::string& hash) {
  return Run("GenerateHash", [&] {
    // Type 1 selects MD5; every other value selects SHA-1.
    auto compute = hash_type == kMd5HashType ? Bound<&vanticrypt::ExportTable::ComputeMD5>()
                                             : Bound<&vanticrypt::ExportTable::ComputeSHA1>();
    const int32_t length = TextLength(text);
    int32_t result = 0;
    // On failure `hash` keeps its previous value.
    if (!CallInto(
            kHashSize, [&](char* b, int32_t n) { return compute(text.c_str(), length, b, n); },
            hash, result)) {
      return Fail(platform::FormatText(kGenerateHashFailed, result));
    }
    return 0;
  });
}

int32_t TEncryption::GenerateAesIV(std::string& iv) {
  // Cleared first, so a failure returns an empty IV; GenerateAesKey does the same with its key.
  iv.clear();
  return Run("GenerateAesIV", [&] {
    auto create = Bound<&vanticrypt::ExportTable::CreateAesIv>();
    int32_t result = 0;
    if (!CallInto(kAesIvSize, create, iv, result)) {
      return Fail(platform::FormatText(kGenerateAesIvFailed, result));
    }
    return 0;
  });
}

int32_t TEncryption::GenerateAesKey(int32_t key_size_bits, std::string& key) {
  key.clear();
  return Run("GenerateAesKey", [&] {
    auto create = Bound<&vanticrypt::ExportTable::CreateAesKey>();
    int32_t result = 0;
    if (!CallInto(
            kAesKeySize, [&](char* b, int32_t n) { return create(b, n, key_size_bits); }, key,
            result)) {
      return Fail(platform::FormatText(kGenerateAesKeyFailed, result));
    }
    return 0;
  });
}

namespace {

// One keyed call: refuses an empty input before the library is reached.
template <typename Bind, typename Call>
int32_t KeyedCall(const std::string& input, int32_t buffer_size, const char* failure, Bind&& bind,
                  Call&& call, std::string& out, std::string& error) {
  // The empty check comes before bind, so an empty input fails without loading the library. Only
  // the input is checked; keys and IVs go to the library as given.
  if (input.empty()) {
    error = kInputBufferEmpty;
    return 1;
  }
  auto function = bind();
  int32_t result = 0;
  if (!CallInto(
          buffer_size, [&](char* b, int32_t n) { return call(function, b, n); }, out, result)) {
    error = platform::FormatText(failure, result);
    return 1;
  }
  return 0;
}

}  // namespace

int32_t TEncryption::EncryptAesEcb(const std::string& key, const std::string& plain,
                                   std::string& cipher) {
  return Run("EncryptAesEcb", [&] {
    return KeyedCall(
        plain, EncryptBufferSize(plain.size()), kEncryptAesEcbFailed,
        [] { return Bound<&vanticrypt::ExportTable::AesEcbEncrypt>(); },
        [&](auto f, char* b, int32_t n) { return f(key.c_str(), plain.c_str(), b, n); }, cipher,
        error_message_);
  });
}

int32_t TEncryption::DecryptAesEcb(const std::string& key, const std::string& cipher,
                                   std::string& plain) {
  return Run("DecryptAesEcb", [&] {
    return KeyedCall(
        cipher, DecryptBufferSize(cipher.size()), kDecryptAesEcbFailed,
        [] { return Bound<&vanticrypt::ExportTable::AesEcbDecrypt>(); },
        [&](auto f, char* b, int32_t n) { return f(key.c_str(), cipher.c_str(), b, n); }, plain,
        error_message_);
  });
}

int32_t TEncryption::EncryptAesCbc(const std::string& key, const std::string& iv,
                                   const std::string& plain, std::string& cipher) {
  return Run("EncryptAescbc", [&] {
    return KeyedCall(
        plain, EncryptBufferSize(plain.size()), kEncryptAesCbcFailed,
        [] { return Bound<&vanticrypt::ExportTable::AesCbcEncrypt>(); },
        [&](auto f, char* b, int32_t n) { return f(key.c_str(), iv.c_str(), plain.c_str(), b, n); },
        cipher, error_message_);
  });
}

int32_t TEncryption::EncryptAesOfb(const std::string& key, const std::string& iv,
                                   const std::string& plain, std::string& cipher) {
  return Run("EncryptAesOfb", [&] {
    return KeyedCall(
        plain, EncryptBufferSize(plain.size()), kEncryptAesOfbFailed,
        [] { return Bound<&vanticrypt::ExportTable::AesOfbEncrypt>(); },
        [&](auto f, char* b, int32_t n) { return f(key.c_str(), iv.c_str(), plain.c_str(), b, n); },
        cipher, error_message_);
  });
}

int32_t TEncryption::DecryptAesCbc(const std::string& key, const std::string& iv,
                                   const std::string& cipher, std::string& plain) {
  return Run("DecryptAescbc", [&] {
    return KeyedCall(
        cipher, DecryptBufferSize(cipher.size()), kDecryptAesCbcFailed,
        [] { return Bound<&vanticrypt::ExportTable::AesCbcDecrypt>(); },
        [&](auto f, char* b, int32_t n) {
          return f(key.c_str(), iv.c_str(), cipher.c_str(), b, n);
        },
        plain, error_message_);
  });
}

int32_t TEncryption::DecryptAesOfb(const std::string& key, const std::string& iv,
                                   const std::string& cipher, std::string& plain) {
  return Run("DecryptAesOfb", [&] {
    return KeyedCall(
        cipher, DecryptBufferSize(cipher.size()), kDecryptAesOfbFailed,
        [] { return Bound<&vanticrypt::ExportTable::AesOfbDecrypt>(); },
        [&](auto f, char* b, int32_t n) {
          return f(key.c_str(), iv.c_str(), cipher.c_str(), b, n);
        },
        plain, error_message_);
  });
}

int32_t TEncryption::EncryptRsa(const std::string& public_key, const std::string& plain,
                                std::string& cipher) {
  return Run("EncryptRsa", [&] {
    // RSA calls use a fixed 5000-byte result buffer whatever the input length.
    return KeyedCall(
        plain, kRsaTextSize, kEncryptRsaFailed,
        [] { return Bound<&vanticrypt::ExportTable::RsaEncrypt>(); },
        [&](auto f, char* b, int32_t n) { return f(public_key.c_str(), plain.c_str(), b, n); },
        cipher, error_message_);
  });
}

int32_t TEncryption::DecryptRsa(const std::string& private_key, const std::string& cipher,
                                std::string& plain) {
  return Run("DecryptRsa", [&] {
    return KeyedCall(
        cipher, kRsaTextSize, kDecryptRsaFailed,
        [] { return Bound<&vanticrypt::ExportTable::RsaDecrypt>(); },
        [&](auto f, char* b, int32_t n) { return f(private_key.c_str(), cipher.c_str(), b, n); },
        plain, error_message_);
  });
}

int32_t TEncryption::EncryptVisibleChar(const std::string& plain, std::string& scrambled) {
  return Run("EncryptVisibleChar", [&] {
    // An empty text fails with a message and leaves `scrambled` untouched. A text of 32767 or more
    // characters throws, since positions are counted in 16 bits.
    if (plain.empty()) return Fail(kInputBufferEmpty);
    if (plain.size() >= kMaxVisibleCharText) throw RuntimeFailure(kRuntimeOverflow);
    const VisibleCharTables tables = CurrentTables();
    // Cleared only after the checks. An out-of-range character later on returns 1 with the
    // characters before it already written.
    scrambled.clear();
    for (size_t p = 0; p < plain.size(); ++p) {
      const auto c = static_cast<unsigned char>(plain[p]);
      if (!IsVisible(c)) return Fail(OutOfRange(plain[p]));
      // With a multiplier of 2, 'A' (value 33) gives 66, written as 'b' (98). A value listed in
      // kEscapedValues becomes two characters instead.
      const int v =
          (c - kVisibleFirst) * tables.encryption[p % tables.encryption.size()] % kModulus;
      const auto escaped = std::find_if(std::begin(kEscapedValues), std::end(kEscapedValues),
                                        [v](const EscapedValue& e) { return e.value == v; });
      if (escaped != std::end(kEscapedValues)) {
        scrambled += kEscape;
        scrambled += escaped->second;
      } else {
        scrambled += static_cast<char>(v + kVisibleFirst);
      }
    }
    return 0;
  });
}

int32_t TEncryption::DecryptVisibleChar(const std::string& scrambled, std::string& plain) {
  return Run("DecryptVisibleChar", [&] {
    if (scrambled.empty()) return Fail(kInputBufferEmpty);
    if (scrambled.size() >= kMaxVisibleCharText) throw RuntimeFailure(kRuntimeOverflow);
    const VisibleCharTables tables = CurrentTables();
    plain.clear();
    size_t q = 0;
    // i walks the scrambled text and q counts decoded characters. An escape pair uses two input
    // characters but one table position, matching the position p used when encrypting.
    for (size_t i = 0; i < scrambled.size(); ++q) {
      const char c = scrambled[i];
      if (!IsVisible(static_cast<unsigned char>(c))) return Fail(OutOfRange(c));
      int v = 0;
      if (c == kEscape) {
        // An escape with nothing after it throws an invalid call rather than returning 1.
        if (i + 1 >= scrambled.size()) throw RuntimeFailure(kRuntimeInvalidCall);
        const char second = scrambled[i + 1];
        // Any second character but the four others stands for the escape
        // character itself.
        v = kEscapeValue;
        for (const EscapedValue& e : kEscapedValues) {
          if (e.second == second) v = e.value;
        }
        i += 2;
      } else {
        v = c - kVisibleFirst;
        i += 1;
      }
      // Multiplying by the inverse undoes the encryption: 66 times 49 is 3234, which leaves 33
      // modulo 97, giving 'A' again.
      plain += static_cast<char>(v * tables.decryption[q % tables.decryption.size()] % kModulus +
                                 kVisibleFirst);
    }
    return 0;
  });
}

}  // namespace common
