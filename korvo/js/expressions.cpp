#include "korvo/js/expressions.h"

#include <locale.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#include "korvo/js/parser.h"
#include "korvo/util/rounding.h"

namespace korvo::js {

namespace {

// Makes the calling thread format numbers in the C locale's form while it lives ("1.5", where a
// caller's locale may write "1,5"); the thread's own locale comes back after.
class CLocaleScope {
 public:
  CLocaleScope() {
    if (const locale_t c = CLocale(); c != locale_t{}) old_ = uselocale(c);
  }
  ~CLocaleScope() {
    if (old_ != locale_t{}) uselocale(old_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  // The C locale, made by the first call that needs it and kept for the process's life. It is
  // published without a lock or guard, so that a child forked meanwhile waits on nothing: where
  // two threads make it at once, the one that comes second frees its own.
  static locale_t CLocale() {
    constinit static std::atomic<locale_t> kept{locale_t{}};
    locale_t c = kept.load(std::memory_order_acquire);
    if (c != locale_t{}) return c;
    c = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (locale_t first{}; c != locale_t{} && !kept.compare_exchange_strong(first, c, std::memory_order_acq_rel)) {
      freelocale(c);
      return first;
    }
    return c;
  }

  locale_t old_{};
};

}  // namespace

SyntaxError NewSyntaxError(const char* format, ...) {
  const CLocaleScope c_locale;
  const korvo::internal::NearestRounding nearest;  // printf rounds the digits it drops by the thread's mode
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
  const Result<std::optional<internal::ListFinding>> checked = internal::CheckPrograms(expressions);
  if (!checked.ok()) return checked.error();
  const std::optional<internal::ListFinding>& found = *checked;
  if (!found) return {};
  const internal::SyntaxFinding& finding = found->finding;
  std::string text = "syntax error in expression " + std::to_string(found->index) + ": (anonymous): Line " +
                     std::to_string(finding.at.line) + ":" + std::to_string(finding.at.column) + " " +
                     finding.message;
  if (finding.more_errors > 0) text += " (and " + std::to_string(finding.more_errors) + " more errors)";
  return SyntaxError(std::move(text));
}

}  // namespace korvo::js
