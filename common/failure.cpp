/*
 * Builds the "<Class>.<Method>() Failed - <description>" text and turns the exception being
 * handled into a description: out of memory, the exception's what(), or "Unknown error" for
 * anything else.
 */
#include "common/failure.h"

#include <new>

namespace common {

std::string FailureText(std::string_view class_name, std::string_view method_name,
                        std::string_view description) {
  std::string text;
  text.reserve(class_name.size() + method_name.size() + description.size() + 16);
  text.append(class_name);
  // A literal that names no method reads "<Class>() Failed - ".
  if (!method_name.empty()) text.append(".").append(method_name);
  text.append("() Failed - ").append(description);
  return text;
}

std::string CurrentExceptionDescription() {
  try {
    // The bare rethrow needs an exception in flight; called outside a catch block it ends the
    // program through std::terminate.
    throw;
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace common
