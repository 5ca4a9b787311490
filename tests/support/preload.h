// Starting a program with a library of the tests preloaded (LD_PRELOAD).
#pragma once

#include <string>

namespace testsupport {

// The value of LD_PRELOAD that preloads `library` into a program built as
// this one is: where this process runs a sanitizer's runtime as a shared
// library, that runtime comes first, as the sanitizer demands of a program
// it starts in.
std::string PreloadList(const std::string& library);

}  // namespace testsupport
