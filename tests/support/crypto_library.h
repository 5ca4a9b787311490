// The crypto bridge library in tests. Loading it makes its own log in its
// default folder, outside any test's folder; these calls point that log at a
// temporary folder of the test program first.
#pragma once

#include <string>

namespace testsupport {

// A temporary folder of this test program (removed when it exits), set in
// EFT_VANTICRYPT_LOG_FOLDER for the rest of the program, so the library's
// log goes there whatever the caller's environment says. Call before the
// library is first loaded.
const std::string& CryptoLibraryLogFolder();

// Binds the encryption wrapper (common/encryption.h) to the library at
// `path`, with its log in CryptoLibraryLogFolder().
void UseCryptoLibrary(const std::string& path);

}  // namespace testsupport
