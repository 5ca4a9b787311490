/*
 * Builds an LD_PRELOAD value. dl_iterate_phdr walks the objects loaded in this process, and the
 * callback appends the full name and a colon for each whose base name starts with libasan.so or
 * libtsan.so. The library goes last.
 */
#include "tests/support/preload.h"

#include <link.h>

#include <string_view>

namespace testsupport {

std::string PreloadList(const std::string& library) {
  std::string runtimes;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        // Example: "/usr/lib/libasan.so.8" has the base "libasan.so.8"; a name with no slash is
        // its own base.
        const size_t slash = name.rfind('/');
        const std::string_view base =
            slash == std::string_view::npos ? name : name.substr(slash + 1);
        if (base.starts_with("libasan.so") || base.starts_with("libtsan.so")) {
          auto& list = *static_cast<std::string*>(data);
          list.append(name).append(":");
        }
        // Returning 0 keeps the walk going to the next loaded object.
        return 0;
      },
      &runtimes);
  return runtimes + library;
}

}  // namespace testsupport
