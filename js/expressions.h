// Syntax check of JavaScript expression lists (event-filter expressions, asset
// filters, proxy entity attributes). The expressions are only parsed, never
// evaluated.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "util/error.h"

namespace korvo::js {

// An error kind whose whole content is its message text. It converts to an
// ordinary korvo::Error carrying the same text.
class SyntaxError {
 public:
  explicit SyntaxError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const noexcept { return message_; }

  operator korvo::Error() const { return korvo::Error::New(message_); }  // NOLINT: implicit on purpose

 private:
  std::string message_;
};

// A SyntaxError whose text is the printf-style format filled with its values.
SyntaxError NewSyntaxError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Parses each expression, in list order, as a complete JavaScript program. The
// first one that does not parse gives "syntax error in expression %d: %s" with
// its index (from 0) and the parser's text, "(anonymous): Line %d:%d %s", followed
// by " (and %d more errors)" when the parser reported more than one. An empty
// list, or one whose expressions all parse, gives no error.
korvo::Error ParseExpressions(const std::vector<std::string>& expressions);

}  // namespace korvo::js
