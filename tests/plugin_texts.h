// What the plugin prints around its work: the usage and help texts and the failure path.
#pragma once

#include <string>

namespace korvo::testing {

inline constexpr char kUsage[] =
    "Usage:\n"
    "  korvo-plugins-tarvex [flags]\n"
    "\n"
    "Flags:\n"
    "  -f, --foo string   example\n"
    "  -h, --help         help for korvo-plugins-tarvex\n";

inline const std::string kHelp = std::string("The Maltrem tarvex plugin for brindle\n\n") + kUsage;

// Standard error on a failure: the framework's line, the usage text, an empty line, then main's line.
inline std::string FailureText(const std::string& message) {
  return "Error: " + message + "\n" + kUsage + "\n" + "error: " + message + "\n";
}

}  // namespace korvo::testing
