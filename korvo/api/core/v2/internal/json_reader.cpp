#include "korvo/api/core/v2/internal/json_reader.h"

#include <cstring>

#include "korvo/api/core/v2/internal/plain_run.h"
#include "korvo/util/utf8.h"

namespace korvo::core::v2::internal {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

Error EndOfInput() { return Error::New("unexpected end of JSON input"); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


// The byte as the platform's syntax errors show it: in single quotes, escaped as a quoted
// string would be when it is not printable (a byte of 0x80 or more stands for that code point).
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return R"('\'')";
  if (c == '"') return R"('"')";
  std::string utf8;
  utf8::AppendRune(utf8, c);
  const std::string quoted = Quote(utf8);
  return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

}  // namespace

Error JsonReader::Unexpected(std::string_view context) const {
  if (p_ >= end_) return EndOfInput();
  return Error::New("invalid character " + QuoteChar(static_cast<unsigned char>(*p_)) + " " + std::string(context));
}

std::string_view JsonReader::KindName() {
  switch (Peek()) {
    case '{': return "object";
    case '[': return "array";
    case '"': return "string";
    case 't':
    case 'f': return "bool";
    case 'n': return "null";
    default: return "number";
  }
}

std::string_view JsonReader::NumberText() {
  const Mark m = Save();
  const Result<std::string_view> text = ReadNumber();
  Restore(m);
  return text.ok() ? *text : std::string_view();
}

Error JsonReader::ReadLiteral(std::string_view word) {
  // The first letter is known; each next one must follow.
  for (size_t i = 1; i < word.size(); ++i) {
    if (p_ + i >= end_) {
      p_ = end_;
      return EndOfInput();
    }
    if (p_[i] != word[i]) {
      p_ += i;
      return Unexpected("in literal " + std::string(word) + " (expecting '" + word[i] + "')");
    }
  }
  p_ += word.size();
  return {};
}

Error JsonReader::ReadNull() { return ReadLiteral("null"); }

Result<bool> JsonReader::ReadBool() {
  const bool value = *p_ == 't';
  if (Error e = ReadLiteral(value ? "true" : "false")) return e;
  return value;
}

Error JsonReader::ScanString(std::string* out) {
  ++p_;  // the opening quote
  for (;;) {
    const size_t plain = PlainRun<false>(p_, end_);
    if (out) out->append(p_, plain);
    p_ += plain;
    if (p_ >= end_) return EndOfInput();
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return {};
    }
    if (c < 0x20) return Unexpected("in string literal");
    if (c >= 0x80) {
      const std::string_view rest(p_, static_cast<size_t>(end_ - p_));
      const auto [rune, n] = utf8::DecodeRune(rest, 0);
      if (n == 1) {  // not valid UTF-8: one replacement character for the byte
        if (out) out->append(kReplacement);
      } else if (out) {
        out->append(p_, n);
      }
      p_ += n;
      continue;
    }
    // A backslash.
    if (++p_ >= end_) return EndOfInput();
    const char e = *p_++;
    char plain_char = 0;
    switch (e) {
      case '"': plain_char = '"'; break;
      case '\\': plain_char = '\\'; break;
      case '/': plain_char = '/'; break;
      case 'b': plain_char = '\b'; break;
      case 'f': plain_char = '\f'; break;
      case 'n': plain_char = '\n'; break;
      case 'r': plain_char = '\r'; break;
      case 't': plain_char = '\t'; break;
      case 'u': break;
      default:
        --p_;
        return Unexpected("in string escape code");
    }
    if (plain_char) {
      if (out) *out += plain_char;
      continue;
    }
    // \uXXXX, perhaps the first half of a surrogate pair.
    auto hex4 = [&](char32_t& value) -> Error {
      value = 0;
      for (int i = 0; i < 4; ++i) {
        if (p_ >= end_) return EndOfInput();
        const int h = HexValue(*p_);
        if (h < 0) return Unexpected("in \\u hexadecimal character escape");
        value = (value << 4) | static_cast<char32_t>(h);
        ++p_;
      }
      return {};
    };
    char32_t r = 0;
    if (Error err = hex4(r)) return err;
    if (r >= 0xD800 && r < 0xDC00) {
      // A high surrogate makes a character only with a low one escaped right after it.
      if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' && HexValue(p_[2]) >= 0 && HexValue(p_[3]) >= 0 &&
          HexValue(p_[4]) >= 0 && HexValue(p_[5]) >= 0) {
        const char* save = p_;
        p_ += 2;
        char32_t low = 0;
        if (Error err = hex4(low)) return err;
        if (low >= 0xDC00 && low < 0xE000) {
          r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
        } else {
          p_ = save;  // not a pair: the second escape is read on its own
          r = 0xFFFD;
        }
      } else {
        r = 0xFFFD;
      }
    } else if (r >= 0xDC00 && r < 0xE000) {
      r = 0xFFFD;
    }
    if (out) utf8::AppendRune(*out, r);
  }
}

Error JsonReader::ReadString(std::string& out) {
  out.clear();
  return ScanString(&out);
}

Result<std::string_view> JsonReader::ReadNumber() {
  const char* start = p_;
  if (p_ < end_ && *p_ == '-') ++p_;
  if (p_ >= end_) return EndOfInput();
  if (*p_ == '0') {
    ++p_;
  } else if (*p_ >= '1' && *p_ <= '9') {
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  } else {
    return Unexpected(p_ == start ? "looking for beginning of value" : "in numeric literal");
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ >= end_) return EndOfInput();
    if (!IsDigit(*p_)) return Unexpected("after decimal point in numeric literal");
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ >= end_) return EndOfInput();
    if (!IsDigit(*p_)) return Unexpected("in exponent of numeric literal");
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  return std::string_view(start, static_cast<size_t>(p_ - start));
}

Error JsonReader::Enter() {
  if (++depth_ > kMaxDepth) return Error::New("exceeded max depth");
  ++p_;
  first_ = true;
  return {};
}

Error JsonReader::BeginObject() { return Enter(); }

Error JsonReader::BeginArray() { return Enter(); }

// After '{' or '[' (first_), or after a value: the closing bracket ends the container, a comma
// leads to the next member.
Error JsonReader::AfterElement(char close, std::string_view context, bool& more) {
  SkipSpace();
  if (p_ >= end_) return EndOfInput();
  if (*p_ == close) {
    ++p_;
    --depth_;
    first_ = false;
    more = false;
    return {};
  }
  if (first_) {
    first_ = false;
    more = true;
    return {};
  }
  if (*p_ != ',') return Unexpected(context);
  ++p_;
  more = true;
  return {};
}

Result<bool> JsonReader::NextKey(std::string_view& key) {
  bool more = false;
  if (Error e = AfterElement('}', "after object key:value pair", more)) return e;
  if (!more) return false;
  SkipSpace();
  if (p_ >= end_) return EndOfInput();
  if (*p_ != '"') return Unexpected("looking for beginning of object key string");
  // Most keys are plain text: take them where they stand.
  const char* start = p_ + 1;
  const size_t plain = PlainRun<false>(start, end_);
  if (start + plain < end_ && start[plain] == '"') {
    key = std::string_view(start, plain);
    p_ = start + plain + 1;
  } else {
    key_.clear();
    if (Error e = ScanString(&key_)) return e;
    key = key_;
  }
  SkipSpace();
  if (p_ >= end_) return EndOfInput();
  if (*p_ != ':') return Unexpected("after object key");
  ++p_;
  return true;
}

Result<bool> JsonReader::NextElement() {
  bool more = false;
  if (Error e = AfterElement(']', "after array element", more)) return e;
  if (more) SkipSpace();
  return more;
}

Error JsonReader::SkipValue() {
  // Iterative, with the kinds of the containers it opened on a stack of bytes ('{' or '['), so
  // that deep nesting costs no call stack.
  std::string open;
  for (;;) {
    switch (Peek()) {
      case '{':
      case '[':
        open += *p_;
        if (Error e = Enter()) return e;
        break;
      case '"':
        if (Error e = ScanString(nullptr)) return e;
        break;
      case 't':
        if (Error e = ReadLiteral("true")) return e;
        break;
      case 'f':
        if (Error e = ReadLiteral("false")) return e;
        break;
      case 'n':
        if (Error e = ReadLiteral("null")) return e;
        break;
      default:
        if (Result<std::string_view> n = ReadNumber(); !n.ok()) return n.error();
        break;
    }
    // Close the containers that end here; stop when the skipped value is complete, or go on
    // with the next member of the innermost open one.
    for (;;) {
      if (open.empty()) return {};
      const bool object = open.back() == '{';
      bool more = false;
      if (Error e = object ? AfterElement('}', "after object key:value pair", more)
                           : AfterElement(']', "after array element", more))
        return e;
      if (!more) {
        open.pop_back();
        continue;
      }
      if (object) {
        SkipSpace();
        if (p_ >= end_) return EndOfInput();
        if (*p_ != '"') return Unexpected("looking for beginning of object key string");
        if (Error e = ScanString(nullptr)) return e;
        SkipSpace();
        if (p_ >= end_) return EndOfInput();
        if (*p_ != ':') return Unexpected("after object key");
        ++p_;
      }
      break;
    }
  }
}

Error JsonReader::ExpectEnd() {
  if (!AtEnd()) return Unexpected("after top-level value");
  return {};
}

Error JsonReader::Check(std::string_view text) {
  JsonReader in(text);
  if (in.AtEnd()) return EndOfInput();
  if (Error e = in.SkipValue()) return e;
  return in.ExpectEnd();
}

}  // namespace korvo::core::v2::internal
