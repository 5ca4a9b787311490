/*
 * Points the crypto library's log at one temporary folder for the whole program, set once, before
 * binding the encryption wrapper to a library path.
 */
#include "tests/support/crypto_library.h"

#include <stdlib.h>

#include "common/encryption.h"
#include "tests/support/temp_folder.h"

namespace testsupport {

const std::string& CryptoLibraryLogFolder() {
  static const TempFolder folder("vanticrypt-log");
  static const bool set = ::setenv("EFT_VANTICRYPT_LOG_FOLDER", folder.path().c_str(), 1) == 0;
  (void)set;
  return folder.path();
}

void UseCryptoLibrary(const std::string& path) {
  CryptoLibraryLogFolder();
  common::SetCryptoLibrary(path);
}

}  // namespace testsupport
