#include "platform/status.h"

#include <cerrno>
#include <cstring>

namespace platform {

Status Status::PosixError(std::string_view context, int error) {
  return Status(error != 0 ? error : EIO, std::string(context));
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  char buffer[256];
  // The GNU strerror_r returns its text, in `buffer` or a static one.
  const char* text = ::strerror_r(code_, buffer, sizeof buffer);
  std::string out = context_;
  if (!out.empty()) out += ": ";
  out += text;
  return out;
}

}  // namespace platform
