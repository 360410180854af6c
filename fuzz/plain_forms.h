// Plain forms that the differential fuzz targets hold the library's fast paths against: written
// for reading, one byte or one character at a time, with no tables of the library's and no wide
// loads. Only the Unicode case and digit tables are shared, as data.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace korvo::fuzz {

// Stops the run with a message; the fuzzer keeps the input that led here.
[[noreturn]] inline void Fail(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

struct Rune {
  char32_t value;
  size_t size;  // bytes read
};

// The character whose UTF-8 form starts at s[i], by the table of well-formed byte sequences: a
// byte that starts none reads as U+FFFD and takes one byte.
inline Rune PlainDecode(std::string_view s, size_t i) {
  struct Form {
    int lead_min, lead_max, second_min, second_max;
    size_t size;
  };
  static constexpr Form kForms[] = {
      {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
      {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
      {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  const auto byte = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : -1; };
  const int lead = byte(0);
  if (lead < 0x80) return {static_cast<char32_t>(lead), 1};
  for (const Form& f : kForms) {
    if (lead < f.lead_min || lead > f.lead_max) continue;
    if (byte(1) < f.second_min || byte(1) > f.second_max) break;
    char32_t value = static_cast<char32_t>(lead) & (f.size == 2 ? 0x1F : f.size == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < f.size; ++k) {
      if (byte(k) < 0x80 || byte(k) > 0xBF) return {0xFFFD, 1};
      value = value << 6 | (static_cast<char32_t>(byte(k)) & 0x3F);
    }
    return {value, f.size};
  }
  return {0xFFFD, 1};
}

// Appends the UTF-8 form of a character (not a surrogate, at most U+10FFFF).
inline void PlainEncode(std::string& out, char32_t r) {
  const auto put = [&](unsigned v) { out += static_cast<char>(v); };
  if (r < 0x80) {
    put(r);
  } else if (r < 0x800) {
    put(0xC0 | r >> 6);
    put(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    put(0xE0 | r >> 12);
    put(0x80 | (r >> 6 & 0x3F));
    put(0x80 | (r & 0x3F));
  } else {
    put(0xF0 | r >> 18);
    put(0x80 | (r >> 12 & 0x3F));
    put(0x80 | (r >> 6 & 0x3F));
    put(0x80 | (r & 0x3F));
  }
}

// A string as the JSON writer writes it: quoted; the quote, the backslash and the control
// characters escaped (the five short escapes, the rest as \u00xx); <, > and & as \u003c, \u003e
// and \u0026; U+2028 and U+2029 escaped; each byte of invalid UTF-8 as \ufffd; all else as it is.
inline std::string PlainJsonString(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const Rune r = PlainDecode(s, i);
    if (r.value == 0xFFFD && r.size == 1) {
      out += "\\ufffd";
    } else if (r.value == '"') {
      out += "\\\"";
    } else if (r.value == '\\') {
      out += "\\\\";
    } else if (r.value == '\n') {
      out += "\\n";
    } else if (r.value == '\r') {
      out += "\\r";
    } else if (r.value == '\t') {
      out += "\\t";
    } else if (r.value == '\b') {
      out += "\\b";
    } else if (r.value == '\f') {
      out += "\\f";
    } else if (r.value < 0x20 || r.value == '<' || r.value == '>' || r.value == '&' || r.value == 0x2028 ||
               r.value == 0x2029) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[r.value >> shift & 15];
    } else {
      out += s.substr(i, r.size);
    }
    i += r.size;
  }
  return out + "\"";
}

}  // namespace korvo::fuzz
