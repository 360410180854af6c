#include "korvo/js/expressions.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#include "korvo/js/parser.h"

namespace korvo::js {

SyntaxError NewSyntaxError(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return SyntaxError(std::move(text));
}

korvo::Error ParseExpressions(std::span<const std::string> expressions) {
  const auto found = internal::CheckPrograms(expressions);
  if (!found) return {};
  const internal::SyntaxFinding& finding = found->finding;
  std::string text = "syntax error in expression " + std::to_string(found->index) + ": (anonymous): Line " +
                     std::to_string(finding.at.line) + ":" + std::to_string(finding.at.column) + " " +
                     finding.message;
  if (finding.more_errors > 0) text += " (and " + std::to_string(finding.more_errors) + " more errors)";
  return SyntaxError(std::move(text));
}

}  // namespace korvo::js
