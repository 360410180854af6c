#include "korvo/util/error.h"

#include <cstdint>
#include <cstring>

#include "korvo/util/unicode_tables.h"
#include "korvo/util/utf8.h"

namespace korvo {

// Constant data, made before anything runs, where the compiler makes a std::string at compile time
// (GCC does; clang 14, which builds the fuzz targets, makes it among the first static objects).
#if defined(__clang__)
const std::string internal::kNoMessage;
#else
constinit const std::string internal::kNoMessage;
#endif

const Error& ErrUnexpectedEOF() {
  static const Error eof = Error::New("unexpected EOF");
  return eof;
}

std::string ReasonText(std::string_view reason) {
  std::string text(reason);
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  if (text.size() >= 2 && upper(text[0]) && lower(text[1])) text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string ErrnoText(int errnum) {
  // strerror would translate the text under the locale a caller set; the description is the C
  // locale's own, and it is the same string for every thread.
  if (const char* text = strerrordesc_np(errnum)) return ReasonText(text);
  return "unknown error " + std::to_string(errnum);
}

Error FileError(std::string_view op, std::string_view path, int errnum) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += ErrnoText(errnum);
  return Error::New(std::move(text));
}

std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    auto [r, n] = utf8::DecodeRune(text, i);
    if (r == 0xFFFD && n == 1 && static_cast<unsigned char>(text[i]) >= 0x80) {
      const auto b = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
      ++i;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (unicode::IsPrint(r)) {
          out.append(text.substr(i, n));
        } else if (r < 0x80) {
          out += "\\x";
          out.push_back(kHex[r >> 4]);
          out.push_back(kHex[r & 15]);
        } else {
          const bool wide = r > 0xFFFF;
          out += wide ? "\\U" : "\\u";
          for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 15]);
        }
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

}  // namespace korvo
