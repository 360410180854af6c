// Our expression check against the oracle (esprima in duktape) on the same text:
// they must agree but for the listed deliberate differences (js_oracle/differential.cpp).
//
// Bytes below 0x80 are taken as they are; each byte from 0x80 up stands for one of
// 16 characters beyond ASCII that both sides classify alike (letters of several
// planes, spaces, line terminators, a combining mark, symbols, an invalid byte), so
// that the fuzzer reaches them without spelling out UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "js_oracle/differential.h"

namespace {

constexpr std::string_view kWide[16] = {
    "\xC3\xA9",          // é, a letter
    "\xCE\xBB",          // λ, a letter
    "\xE4\xB8\xAD",      // 中, a letter
    "\xF0\x9D\x92\xB3",  // 𝒳, a letter beyond the first plane
    "\xC2\xA0",          // no-break space
    "\xE2\x80\x83",      // em space
    "\xEF\xBB\xBF",      // byte order mark
    "\xE2\x80\xA8",      // line separator
    "\xE2\x80\xA9",      // paragraph separator
    "\xCC\x81",          // combining acute accent, an identifier part
    "\xE2\x82\xAC",      // €, a symbol
    "\xF0\x9F\x98\x80",  // 😀, a symbol beyond the first plane
    "\xFF",              // an invalid byte
    "\xE2\x80\x8C",      // zero width non-joiner, an identifier part
    "\xD9\xA3",          // ٣, a decimal digit of another script
    "\xE2\x80\x8B",      // zero width space: neither space nor identifier
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;  // the oracle runs interpreted; keep runs quick
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] < 0x80) {
      text += static_cast<char>(data[i]);
    } else {
      text += kWide[data[i] & 0x0F];
    }
  }
  const korvo::js::oracle::Comparison c = korvo::js::oracle::Compare(text);
  if (!c.agree) {
    std::fprintf(stderr, "disagreement on %zu bytes: %s\n  ours:   %s\n  oracle: %s\n", text.size(),
                 c.difference.c_str(), c.ours.c_str(), c.theirs.c_str());
    if (!c.rewritten.empty()) {
      std::fprintf(stderr, "rewritten where the oracle departs:\n%s\n  ours:   %s\n  oracle: %s\n", c.rewritten.c_str(),
                   c.ours_rewritten.c_str(), c.theirs_rewritten.c_str());
    }
    __builtin_trap();
  }
  return 0;
}
