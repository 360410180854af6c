/*
 * Appends the text form's quoted strings and floating-point numbers to the caller's string,
 * leaving what it already holds.
 */
#include "korvo/api/core/v2/internal/text.h"

namespace korvo::core::v2::internal {

void AppendTextString(std::string& out, std::string_view s) {
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      default:
        // Escapes work byte by byte, so each byte of a multi-byte UTF-8 character gets its own:
        // 0xC3 gives \303. Three digits every time keep a following digit out of the escape.
        if (c < 0x20 || c >= 0x7F) {
          out += '\\';
          out += static_cast<char>('0' + (c >> 6));
          out += static_cast<char>('0' + ((c >> 3) & 7));
          out += static_cast<char>('0' + (c & 7));
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void AppendTextDouble(std::string& out, double v, bool single) {
  if (std::isnan(v)) {
    out += "nan";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  // Narrowed back to float first, so that the shortest round-trip digits are a float's: 0.1f
  // prints as 0.1, not 0.10000000149011612.
  auto res = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::general)
                    : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general);
  out.append(buf, res.ptr);
}

}  // namespace korvo::core::v2::internal
