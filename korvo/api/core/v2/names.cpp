#include "korvo/api/core/v2/names.h"

#include <re2/re2.h>

namespace korvo::core::v2 {

namespace {

// The inner texts of the asset-name and hook-status patterns, anchored by ^ and $
// when compiled. Without multi-line mode $ matches only at the very end of the text.
constexpr std::string_view kAssetNameChars = R"([\w\/\_\.\-\:]+)";
constexpr std::string_view kHookStatusNumbers = "([0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])";

std::string Anchored(std::string_view inner) { return "^" + std::string(inner) + "$"; }

// The character classes of namePattern and assetNamePattern: \w (ASCII letters,
// digits, underscore) and the listed punctuation. The two checks on the plugin's
// road test them directly, so no pattern is compiled for them; a test holds the
// loops and the patterns to the same answers.
bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsNameByte(char c) { return IsWordByte(c) || c == '.' || c == '-' || c == ':'; }
bool IsAssetNameByte(char c) { return IsNameByte(c) || c == '/'; }

bool AllOf(std::string_view text, bool (*in_class)(char)) {
  for (const char c : text)
    if (!in_class(c)) return false;
  return true;
}

Error validateVar(std::string_view entry) {
  const size_t eq = entry.find('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == entry.size()) {
    return Error::New("environment variables must be of the form FOO=BAR");
  }
  return Error();
}

}  // namespace

const RE2& namePattern() {
  static const RE2 pattern(R"(\A[\w\.\-\:]+\z)");
  return pattern;
}

const RE2& strictNamePattern() {
  static const RE2 pattern(R"(\A[a-z0-9\_\.\-]+\z)");
  return pattern;
}

const RE2& subscriptionNamePattern() {
  static const RE2 pattern(R"(\A[\w\.\-]+\:?[\w\.\-]+\z)");
  return pattern;
}

const RE2& assetNamePattern() {
  static const RE2 pattern(Anchored(kAssetNameChars));
  return pattern;
}

const RE2& hookStatusPattern() {
  static const RE2 pattern(Anchored(kHookStatusNumbers));
  return pattern;
}

Error validateNameWithPattern(std::string_view name, const RE2& pattern) {
  if (name.empty()) return Error::New("must not be empty");
  if (!RE2::PartialMatch(name, pattern)) return Error::New("cannot contain spaces or special characters");
  return Error();
}

Error ValidateName(std::string_view name) {
  if (name.empty()) return Error::New("must not be empty");
  if (!AllOf(name, IsNameByte)) return Error::New("cannot contain spaces or special characters");
  return Error();
}

Error ValidateNameStrict(std::string_view name) {
  return validateNameWithPattern(name, strictNamePattern());
}

Error ValidateSubscriptionName(std::string_view name) {
  return validateNameWithPattern(name, subscriptionNamePattern());
}

Error ValidateAssetName(std::string_view name) {
  if (name.empty()) return Error::New("name cannot be empty");
  if (!AllOf(name, IsAssetNameByte)) {
    return Error::New("name may only contain letters, forward slashes, underscores, dashes and numbers");
  }
  return Error();
}

Error ValidateEnvVars(std::span<const std::string> vars) {
  for (const std::string& entry : vars) {
    if (Error err = validateVar(entry)) return err;
  }
  return Error();
}

}  // namespace korvo::core::v2
