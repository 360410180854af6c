// Hooks: a hook's definition, a hook with the result of one run, and a hook type with its hook names.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "korvo/api/core/v2/hook.pb.h"
#include "korvo/util/error.h"

namespace korvo::core::v2 {

// The severity names that a check hook type may be, besides a status "0"-"255".
inline constexpr std::array<std::string_view, 5> hookSeverityNames = {"ok", "warning", "critical", "unknown",
                                                                       "non-zero"};

// Whether `type` is one of hookSeverityNames, byte for byte.
bool isSeverity(std::string_view type);

struct HookConfig {
  KORVO_RECORD(HookConfig);

  // The name, command, timeout and namespace rules, the first failure only.
  korvo::Error Validate() const;
};

struct Hook {
  KORVO_RECORD(Hook);

  // "/api/core/v2/namespaces/<namespace>/hooks/<name>", both escaped; never cleaned.
  std::string URIPath() const;
  // The configuration's rules, then a status that is not negative.
  korvo::Error Validate() const;
};

struct HookList {
  KORVO_RECORD(HookList);

  // The type must be set, the hook names not empty, and the type a status from "0" to "255"
  // or one of hookSeverityNames.
  korvo::Error Validate() const;
};

}  // namespace korvo::core::v2
