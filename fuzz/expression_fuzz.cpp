// The expression syntax check on arbitrary text: parsed, never run, never a crash,
// and a refusal always in the frame of the check's message. NUL bytes split the
// input into a list of expressions, and the list's check is held to its plain
// form, each expression checked alone: the first refusal among them, with its
// index, is the list's (a list moves to the large stack once, where each
// expression alone would move on its own).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/js/expressions.h"

namespace {

constexpr std::string_view kFrame = "syntax error in expression 0: (anonymous): Line ";

// The list's refusal as the plain form gives it: the first expression refused alone.
std::string PlainCheck(const std::vector<std::string>& expressions) {
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    const korvo::Error err = korvo::js::ParseExpressions(std::span(&expressions[i], 1));
    if (!err) continue;
    if (err.message().rfind(kFrame, 0) != 0) __builtin_trap();
    return "syntax error in expression " + std::to_string(i) + err.message().substr(kFrame.find(':'));
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> expressions;
  for (std::size_t start = 0;;) {
    const std::size_t end = input.find('\0', start);
    expressions.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const korvo::Error err = korvo::js::ParseExpressions(expressions);
  const std::string want = PlainCheck(expressions);
  if (err.message() != want) {
    std::fprintf(stderr, "list: %s\nalone: %s\n", err.message().c_str(), want.c_str());
    std::abort();
  }
  return 0;
}
