// The thirteen functions that libVanticrypt.so exports, with C linkage and
// their plain names. Keys, IVs, cipher texts and digests cross as upper-case
// hex; plain texts as NUL-terminated 8-bit texts. Each output is a buffer the
// caller owns, followed by its size in bytes. Every function returns 0 on
// success and -1 on failure; the details go to the library's log.
#pragma once

#include <cstdint>

extern "C" {

int32_t AesEcbEncrypt(const char* key_hex, const char* plain, char* output, int32_t output_size);
int32_t AesEcbDecrypt(const char* key_hex, const char* cipher_hex, char* output,
                      int32_t output_size);
int32_t AesCbcEncrypt(const char* key_hex, const char* iv_hex, const char* plain, char* output,
                      int32_t output_size);
int32_t AesCbcDecrypt(const char* key_hex, const char* iv_hex, const char* cipher_hex, char* output,
                      int32_t output_size);
int32_t AesOfbEncrypt(const char* key_hex, const char* iv_hex, const char* plain, char* output,
                      int32_t output_size);
int32_t AesOfbDecrypt(const char* key_hex, const char* iv_hex, const char* cipher_hex, char* output,
                      int32_t output_size);
int32_t CreateAesKey(char* output, int32_t output_size, int32_t key_bits);
int32_t CreateAesIv(char* output, int32_t output_size);
int32_t CreateRsaKey(char* public_key, int32_t public_size, char* private_key, int32_t private_size,
                     int32_t key_bits);
int32_t RsaEncrypt(const char* public_key_hex, const char* plain, char* output,
                   int32_t output_size);
int32_t RsaDecrypt(const char* private_key_hex, const char* cipher_hex, char* output,
                   int32_t output_size);
int32_t ComputeMD5(const char* input, int32_t input_length, char* output, int32_t output_size);
int32_t ComputeSHA1(const char* input, int32_t input_length, char* output, int32_t output_size);

}  // extern "C"

// Every export by name, in the order above: VANTICRYPT_EXPORTS(X) expands to
// X(name) for each. The version script (vanticrypt.map) lists the same names
// and a test checks that the declarations, the script and this list agree;
// callers that load the library by name bind from this list.
#define VANTICRYPT_EXPORTS(X) \
  X(AesEcbEncrypt)            \
  X(AesEcbDecrypt)            \
  X(AesCbcEncrypt)            \
  X(AesCbcDecrypt)            \
  X(AesOfbEncrypt)            \
  X(AesOfbDecrypt)            \
  X(CreateAesKey)             \
  X(CreateAesIv) X(CreateRsaKey) X(RsaEncrypt) X(RsaDecrypt) X(ComputeMD5) X(ComputeSHA1)

namespace vanticrypt {

// The exports of a library loaded by name: one pointer per export, named as
// the export and typed by its declaration above.
struct ExportTable {
#define VANTICRYPT_EXPORT_POINTER(name) decltype(&::name) name = nullptr;
  VANTICRYPT_EXPORTS(VANTICRYPT_EXPORT_POINTER)
#undef VANTICRYPT_EXPORT_POINTER
};

// Calls bind(name, pointer) for each export of `table` in order, with the
// export's name and its pointer member; `bind` returns false to stop.
template <typename Bind>
void ForEachExport(ExportTable& table, Bind&& bind) {
#define VANTICRYPT_BIND_EXPORT(name) \
  if (!bind(#name, table.name)) return;
  VANTICRYPT_EXPORTS(VANTICRYPT_BIND_EXPORT)
#undef VANTICRYPT_BIND_EXPORT
}

}  // namespace vanticrypt
