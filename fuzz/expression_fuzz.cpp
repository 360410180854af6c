// The expression syntax check on arbitrary text: parsed, never run, never a crash,
// and a refusal always in the frame of the check's message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvo/js/expressions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> expressions{std::string(reinterpret_cast<const char*>(data), size)};
  const korvo::Error err = korvo::js::ParseExpressions(expressions);
  if (err && err.message().rfind("syntax error in expression 0: (anonymous): Line ", 0) != 0) __builtin_trap();
  return 0;
}
