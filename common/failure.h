// The boundary of a public method. Nothing is thrown across a public
// interface: an unexpected failure inside a method becomes code 30000 (the
// download client's 1000000) and the text "<Class>.<Method>() Failed - <description>", stored in
// the object's error properties, and the method returns its failure status.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/runtime_errors.h"

namespace common {

inline constexpr int32_t kUnexpectedFailureCode = 30000;

// "<Class>.<Method>() Failed - <description>"; without a method name
// "<Class>() Failed - <description>".
std::string FailureText(std::string_view class_name, std::string_view method_name,
                        std::string_view description);

// The description of the exception in flight (call inside a catch block).
std::string CurrentExceptionDescription();

// A run-time error raised on purpose where the Windows runtime raised one on
// its own (overflow, bad conversion, invalid position); caught by Guard().
class RuntimeFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The texts of the run-time errors that RuntimeFailure reproduces.
using platform::kRuntimeInvalidCall;
using platform::kRuntimeOutOfMemory;
using platform::kRuntimeOverflow;
using platform::kRuntimeSubscriptOutOfRange;
using platform::kRuntimeTypeMismatch;

// Runs `body` and returns its result. When it throws, sets `error_code` to
// `unexpected_code` and `error_message` to FailureText(...) and returns
// `failure_result`. `error_code` may be a number or text (some classes keep
// the code as text).
template <typename Result, typename Body, typename Code>
Result GuardWithCode(int32_t unexpected_code, std::string_view class_name,
                     std::string_view method_name, Code& error_code, std::string& error_message,
                     Result failure_result, Body&& body) {
  try {
    return body();
  } catch (...) {
    if constexpr (std::is_convertible_v<std::string, Code>) {
      error_code = std::to_string(unexpected_code);
    } else {
      error_code = unexpected_code;
    }
    error_message = FailureText(class_name, method_name, CurrentExceptionDescription());
    return failure_result;
  }
}

// GuardWithCode for the code 30000 of the payment client and its neighbours.
template <typename Result, typename Body, typename Code>
Result Guard(std::string_view class_name, std::string_view method_name, Code& error_code,
             std::string& error_message, Result failure_result, Body&& body) {
  return GuardWithCode(kUnexpectedFailureCode, class_name, method_name, error_code, error_message,
                       failure_result, std::forward<Body>(body));
}

// Runs `body` and returns its result; any exception gives `fallback` instead.
template <typename Result, typename Body>
Result OrOnFailure(Result fallback, Body&& body) {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

}  // namespace common
