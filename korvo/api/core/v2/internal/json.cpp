/*
 * Converts strings, floating-point numbers and bytes to JSON text, and number and base64 text back
 * to values, for the templates of json.h, which choose a function by the member's type. The
 * writers append to the caller's string. The number parsers only say whether the text fits; the
 * caller then puts the reader back at the value and asks JsonTypeError for the message, which
 * needs that position to name the value. KeyEqualFold serves the second search for a key, made
 * when no member matches it exactly.
 */
#include "korvo/api/core/v2/internal/json.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "korvo/api/core/v2/internal/plain_run.h"
#include "korvo/util/number.h"
#include "korvo/util/utf8.h"

namespace korvo::core::v2::internal {

namespace {
constexpr char kHex[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  size_t i = PlainRun<true>(s.data(), s.data() + s.size());
  if (i == s.size()) {  // nothing to escape, the usual case: one write
    out += '"';
    out += s;
    out += '"';
    return;
  }
  out += '"';
  size_t start = 0;
  // Bytes from start up to i are still unwritten and are copied in one piece when an escape
  // interrupts them, so every branch that flushes must move start past what it replaced.
  auto flush = [&](size_t at) { out.append(s.substr(start, at - start)); };
  // At each turn s[i] is a byte that ends a plain run.
  for (; i < s.size(); i += PlainRun<true>(s.data() + i, s.data() + s.size())) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      flush(i);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
      }
      start = ++i;
      continue;
    }
    // Only ASCII takes one byte in valid UTF-8, and c is not ASCII here, so a length of 1 means a
    // broken sequence.
    const size_t n = utf8::DecodeRune(s, i).second;
    if (n == 1) {  // invalid UTF-8 becomes U+FFFD
      flush(i);
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    // The two separators are E2 80 A8 and E2 80 A9. The mask drops the last bit so that one test
    // covers both, and that bit then picks the escape.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {  // U+2028, U+2029
      flush(i);
      out += (s[i + 2] & 1) ? "\\u2029" : "\\u2028";
      start = i += 3;
      continue;
    }
    i += n;
  }
  flush(s.size());
  out += '"';
}

Error AppendJsonDouble(std::string& out, double v, bool single) {
  if (std::isnan(v)) return Error::New("json: unsupported value: NaN");
  if (std::isinf(v)) return Error::New(v > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
  const double a = std::fabs(v);
  // A float is compared at its own width: widened to double, 1e-6f lies slightly below 1e-6 and
  // would get an exponent, while as a float it is equal and comes out as 0.000001. Zero is
  // excluded because it would otherwise pass the lower test.
  const bool exponent = a != 0 && (single ? (static_cast<float>(a) < 1e-6f || static_cast<float>(a) >= 1e21f)
                                           : (a < 1e-6 || a >= 1e21));
  const auto format = exponent ? std::chars_format::scientific : std::chars_format::fixed;
  char buf[400];
  auto res = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), format)
                    : std::to_chars(buf, buf + sizeof buf, v, format);
  size_t n = static_cast<size_t>(res.ptr - buf);
  if (exponent && n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
    buf[n - 2] = buf[n - 1];  // e-07 becomes e-7
    --n;
  }
  out.append(buf, n);
  return {};
}

void AppendBase64(std::string& out, std::string_view in) {
  size_t i = 0;
  const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(in[k])); };
  for (; i + 3 <= in.size(); i += 3) {
    const uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  // A single last byte 0x4D gives v = 0x4D0000, so the indexes are 19 and 16 and the text is
  // "TQ==".
  if (const size_t rest = in.size() - i; rest > 0) {
    const uint32_t v = (b(i) << 16) | (rest == 2 ? b(i + 1) << 8 : 0);
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
}

Result<std::string> DecodeBase64(std::string_view text) {
  // Standard alphabet with padding; line breaks are ignored.
  const auto illegal = [](size_t at) { return Error::New("illegal base64 data at input byte " + std::to_string(at)); };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0, group = 0, pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') continue;
    // strchr also finds the terminating zero, so a zero byte in the text would count as index 64
    // if it were not tested first.
    const char* at = c ? std::strchr(kBase64, c) : nullptr;
    // Padding may start only after two or three characters of a group; an earlier '=' is not in
    // the alphabet and fails below. After "TQ" the group is 2, so pad is 2 and one more '=' must
    // follow.
    if (c == '=' && group >= 2 && pad == 0) {
      pad = 4 - group;
      // The remaining padding must follow at once.
      size_t k = i + 1;
      for (int need = pad - 1; need > 0; ++k) {
        if (k < text.size() && (text[k] == '\r' || text[k] == '\n')) continue;
        if (k >= text.size() || text[k] != '=') return illegal(k);
        --need;
      }
      for (; k < text.size(); ++k) {
        if (text[k] != '\r' && text[k] != '\n') return illegal(k);
      }
      break;
    }
    if (at == nullptr || pad) return illegal(i);
    acc = (acc << 6) | static_cast<uint32_t>(at - kBase64);
    bits += 6;
    group = (group + 1) % 4;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  if (group != 0 && pad == 0) return illegal(text.size());
  return out;
}

Error JsonTypeError(JsonReader& in, const JsonContext& ctx, std::string_view type) {
  std::string kind(in.KindName());
  if (kind == "number") {
    const std::string_view text = in.NumberText();
    // Not even a number: the document is no JSON, and the caller's syntax check tells why.
    if (text.empty()) return Error::New("invalid character in JSON value");
    (kind += ' ') += text;
  }
  if (ctx.path == nullptr)
    return Error::New("json: cannot unmarshal " + kind + " into value of type " + std::string(type));
  // The steps run from the innermost key outwards, so each is put in front: b inside a gives ".b",
  // then ".a.b".
  std::string path;
  for (const JsonPathStep* step = ctx.path; step != nullptr; step = step->parent)
    path.insert(0, "." + std::string(step->key));
  return Error::New("json: cannot unmarshal " + kind + " into field " + std::string(ctx.record) + path +
                    " of type " + std::string(type));
}

namespace {

// The two letters outside ASCII whose case folding meets ASCII ones.
struct SpecialFold {
  std::string_view utf8;
  char ascii;
};
constexpr SpecialFold kSpecialFolds[] = {{"\xC5\xBF", 's'}, {"\xE2\x84\xAA", 'k'}};  // long s, Kelvin sign

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The folded letter of the character at key[i] and its length in bytes.
std::pair<char, size_t> FoldAt(std::string_view key, size_t i) {
  if (static_cast<unsigned char>(key[i]) >= 0x80) {
    for (const SpecialFold& f : kSpecialFolds)
      if (key.substr(i, f.utf8.size()) == f.utf8) return {f.ascii, f.utf8.size()};
  }
  return {LowerAscii(key[i]), 1};
}

}  // namespace

// The lengths cannot be compared first: the Kelvin sign takes three bytes, so a key of 7 bytes can
// match the 5 of "hooks". The final test refuses a key that has characters left over.
bool KeyEqualFold(std::string_view declared, std::string_view key) {
  size_t i = 0;
  for (const char d : declared) {
    if (i >= key.size()) return false;
    const auto [c, n] = FoldAt(key, i);
    if (c != LowerAscii(d)) return false;
    i += n;
  }
  return i == key.size();
}

bool ParseJsonInteger(std::string_view text, int64_t min, uint64_t max, int64_t& negative, uint64_t& positive) {
  const bool minus = !text.empty() && text[0] == '-';
  if (minus) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (!minus) {
    if (magnitude > max) return false;
    positive = magnitude;
    return true;
  }
  // A minus sign makes no unsigned value, not even -0.
  if (min == 0) return false;
  // Negating the lowest int64_t would overflow, so 1 is added before and again after: for int32_t,
  // 2147483647 + 1 gives 2147483648. The next lines return min itself when the magnitude equals
  // this limit, for the same reason.
  const uint64_t limit = static_cast<uint64_t>(-(min + 1)) + 1;  // |min|
  if (magnitude > limit) return false;
  negative = magnitude == limit ? min : -static_cast<int64_t>(magnitude);
  return true;
}

namespace {

// A number beyond the range of T is refused; one too small for it reads as the nearest value
// (zero or a subnormal), as the platform's reader takes it.
template <class T>
bool ParseJsonFloating(std::string_view text, T& out) {
  const T value = DecimalValue<T>(text);
  // The text of a JSON number cannot spell infinity, so infinity here means that the value was too
  // large; out then keeps its old value.
  if (std::isinf(value)) return false;
  out = value;
  return true;
}

}  // namespace

bool ParseJsonDouble(std::string_view text, double& out) { return ParseJsonFloating(text, out); }

bool ParseJsonFloat(std::string_view text, float& out) { return ParseJsonFloating(text, out); }

}  // namespace korvo::core::v2::internal
