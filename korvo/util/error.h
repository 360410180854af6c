// Errors as values: an empty Error means success. A predefined error keeps its
// identity (Is compares the value itself, not its text), so callers can tell
// "the same value every time" apart from a fresh error with an equal message.
// A function that makes a value and may fail returns a Result<T>: the value, or
// an error and no value.
#pragma once

#include <cassert>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvo {

namespace internal {
// The message of no error: not a function's static, whose guard a child forked while another
// thread makes the first call would wait on for ever.
extern const std::string kNoMessage;
}  // namespace internal

class [[nodiscard]] Error {
 public:
  Error() = default;

  // A new error value carrying only its message text.
  static Error New(std::string message) {
    Error e;
    e.message_ = std::make_shared<const std::string>(std::move(message));
    return e;
  }

  explicit operator bool() const noexcept { return message_ != nullptr; }
  bool ok() const noexcept { return message_ == nullptr; }

  // The message text; empty when there is no error.
  const std::string& message() const noexcept { return message_ ? *message_ : internal::kNoMessage; }

  // Identity: true when both are the very same error value (or both empty).
  bool Is(const Error& other) const noexcept { return message_ == other.message_; }

 private:
  std::shared_ptr<const std::string> message_;
};

// A value of type T, or the error that kept it from being made.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : error_(std::move(error)) { assert(!error_.ok()); }  // NOLINT: implicit on purpose

  bool ok() const noexcept { return error_.ok(); }
  const Error& error() const noexcept { return error_; }

  // The value; only when ok().
  T& value() & noexcept { return Get(); }
  const T& value() const& noexcept { return Get(); }
  T&& value() && noexcept { return std::move(Get()); }
  T& operator*() & noexcept { return Get(); }
  const T& operator*() const& noexcept { return Get(); }
  T* operator->() noexcept { return &Get(); }
  const T* operator->() const noexcept { return &Get(); }

 private:
  T& Get() noexcept {
    assert(value_.has_value());
    return *value_;
  }
  const T& Get() const noexcept {
    assert(value_.has_value());
    return *value_;
  }

  std::optional<T> value_;
  Error error_;
};

// The standard end-of-input error, one value for the whole library.
const Error& ErrUnexpectedEOF();

// The fault raised by operations that are refused by design.
class NotImplemented : public std::exception {
 public:
  const char* what() const noexcept override { return "not implemented"; }
};

// A system's reason as messages give it: the first letter lowered where it is an ASCII capital
// followed by a lower-case ASCII letter ("No such file or directory" is "no such file or
// directory"); a text that starts with two capitals ("RFS specific error") stays as it is.
std::string ReasonText(std::string_view reason);

// The C library's text for an error number as the C locale words it, in ReasonText's case ("too
// many open files"), whatever locale the process has set; "unknown error <n>" for a number it does
// not know.
std::string ErrnoText(int errnum);

// The error of a call on a file: "<op> <path>: <ErrnoText(errnum)>", as "open /a/b: permission denied".
Error FileError(std::string_view op, std::string_view path, int errnum);

// Go-style %q: the text in double quotes, with \" and \\ escaped and
// non-printable characters written as escapes; invalid UTF-8 bytes as \x.. .
std::string Quote(std::string_view text);

}  // namespace korvo
