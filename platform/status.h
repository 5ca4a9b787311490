// How every call of the platform layer reports a failure: a Status that is
// either ok or carries the errno value of the failing step and a short text
// saying what was being done ("open /dev/ttyS0", "connect"). A call that
// also yields a value returns a Result<T>: the value, or the Status of why
// there is none. Nothing of this layer throws or leaves its error in errno.
//
// A refusal before any system call (a setting Linux cannot express, a name
// that cannot be stored) is a Status too, with EINVAL (or the errno value
// that names it best) and the reason as its text.
#pragma once

#include <cassert>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class Status {
 public:
  // Success.
  Status() = default;
  static Status OK() { return Status(); }
  // The failure `error` (an errno value; 0 counts as EIO, so a failure is
  // never mistaken for success) while doing `context`.
  static Status PosixError(std::string_view context, int error);

  bool ok() const { return code_ == 0; }
  // The errno value; 0 when ok.
  int code() const { return code_; }
  // What failed, or the reason of a refusal; empty when ok.
  const std::string& context() const { return context_; }
  // "OK", or "<context>: <the system's text for the code>".
  std::string ToString() const;

 private:
  Status(int code, std::string context) : code_(code), context_(std::move(context)) {}

  int code_ = 0;
  std::string context_;
};

// A value, or the Status that says why there is none.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts
  // `status` must be a failure: a Result that is ok holds a value. (Should
  // an ok status arrive, the Result still reads as a failure, EINVAL.)
  Result(Status status)  // NOLINT: a failure converts
      : status_(status.ok() ? Status::PosixError("no value", EINVAL) : std::move(status)) {
    assert(!status.ok());
  }

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  // The value; only when ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // The value, or `fallback` after a failure.
  T value_or(T fallback) const& { return value_ ? *value_ : std::move(fallback); }
  // A failure equals no value.
  friend bool operator==(const Result& result, const T& value) {
    return result.ok() && *result == value;
  }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace platform
