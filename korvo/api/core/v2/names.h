// Name, asset-name and environment-variable checks shared by the resources'
// Validate operations. The messages carry no prefix; callers put their own words
// in front.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/util/error.h"

namespace re2 {
class RE2;
}

namespace korvo::core::v2 {

// The compiled patterns, each built once on first use and read-only afterwards.
const re2::RE2& namePattern();              // \A[\w\.\-\:]+\z
const re2::RE2& strictNamePattern();        // \A[a-z0-9\_\.\-]+\z
const re2::RE2& subscriptionNamePattern();  // \A[\w\.\-]+\:?[\w\.\-]+\z
const re2::RE2& assetNamePattern();         // ^[\w\/\_\.\-\:]+$
const re2::RE2& hookStatusPattern();        // a decimal number 0 to 255 without leading zeros

// "must not be empty" for an empty name, "cannot contain spaces or special
// characters" when the pattern does not match, otherwise no error.
Error validateNameWithPattern(std::string_view name, const re2::RE2& pattern);

Error ValidateName(std::string_view name);
Error ValidateNameStrict(std::string_view name);
Error ValidateSubscriptionName(std::string_view name);

// "name cannot be empty", or "name may only contain letters, forward slashes,
// underscores, dashes and numbers" when assetNamePattern does not match.
Error ValidateAssetName(std::string_view name);

// Each entry must be NAME=VALUE with both parts non-empty; the first bad entry
// gives "environment variables must be of the form FOO=BAR".
Error ValidateEnvVars(std::span<const std::string> vars);

}  // namespace korvo::core::v2
