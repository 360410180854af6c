// The expression syntax check on arbitrary text: parsed, never run, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "js/expressions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // the parser's cost grows with the text; keep runs quick
  const std::vector<std::string> expressions{std::string(reinterpret_cast<const char*>(data), size)};
  const korvo::Error err = korvo::js::ParseExpressions(expressions);
  if (err && err.message().rfind("syntax error in expression 0: ", 0) != 0) __builtin_trap();
  return 0;
}
