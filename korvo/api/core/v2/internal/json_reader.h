// A cursor over one JSON document, for the record readers: they read straight into the records,
// so no document tree is built and each number is converted once, to its member's type.
//
// What it accepts is the platform decoder's JSON, lenient where that one is:
// - inside a string, each byte that is not part of valid UTF-8 reads as U+FFFD, and so does an
//   escaped surrogate that is not half of a valid pair ("\ud800" alone);
// - a skipped value may hold any valid JSON, any number of any size included, nested up to
//   kMaxDepth levels (counted from the top of the document), without recursion.
// Everything else that is not JSON is a syntax error: a byte outside a string that JSON does not
// allow there (invalid UTF-8 included), a raw control character or a bad escape in a string, a
// malformed number or literal, anything but white space after the top-level value. Syntax errors
// use the platform's wording: "unexpected end of JSON input", "invalid character 'x' looking for
// beginning of value" and the like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "korvo/util/error.h"

namespace korvo::core::v2::internal {

class JsonReader {
 public:
  // Nesting deeper than this is refused (the platform's limit).
  static constexpr int kMaxDepth = 10000;

  explicit JsonReader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // The first byte of the next value after white space ('{', '[', '"', 't', 'f', 'n', '-' or a
  // digit for a well-formed value), or 0 at the end of the input (a NUL byte in the input, an
  // invalid character, gives 0 as well: AtEnd tells the two apart).
  char Peek() {
    SkipSpace();
    return p_ < end_ ? *p_ : '\0';
  }
  // Whether only white space is left.
  bool AtEnd() {
    SkipSpace();
    return p_ >= end_;
  }

  // The name of the kind of the next value, as type errors print it: "object", "array",
  // "string", "number", "bool" or "null".
  std::string_view KindName();
  // The text of the number that is the next value (for type errors); empty if it is none.
  std::string_view NumberText();

  // Each of these reads one value of its kind at the cursor, which Peek has shown to be one.
  Error ReadNull();
  Result<bool> ReadBool();
  // The string's contents, with escapes and invalid UTF-8 resolved, replacing `out`.
  Error ReadString(std::string& out);
  // The text of a number, checked against the JSON grammar.
  Result<std::string_view> ReadNumber();
  // Passes over one value of any kind.
  Error SkipValue();

  // Objects: BeginObject at a '{'; then NextKey until it gives false (the '}' read), reading or
  // skipping each key's value in between. The key is valid until the next call on the reader.
  Error BeginObject();
  Result<bool> NextKey(std::string_view& key);
  // Arrays: BeginArray at a '['; then NextElement until it gives false (the ']' read), reading
  // or skipping one value each time it gives true.
  Error BeginArray();
  Result<bool> NextElement();

  // Whether only white space is left; otherwise the syntax error of the byte that follows.
  Error ExpectEnd();

  // A saved position, to read a part of the document again.
  struct Mark {
    const char* p;
    int depth;
    bool first;
  };
  Mark Save() const { return {p_, depth_, first_}; }
  void Restore(Mark m) {
    p_ = m.p;
    depth_ = m.depth;
    first_ = m.first;
  }
  // The text from a saved position to the cursor.
  std::string_view Since(Mark m) const { return std::string_view(m.p, static_cast<size_t>(p_ - m.p)); }

  // Runs over the whole text as JSON and gives its first syntax error, if it has one.
  static Error Check(std::string_view text);

 private:
  void SkipSpace() {
    while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ' &&
           (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
      ++p_;
  }
  Error Unexpected(std::string_view context) const;
  Error ReadLiteral(std::string_view word);
  // Reads a string whose opening quote is at the cursor into out (appending); with out null,
  // only passes over it.
  Error ScanString(std::string* out);
  Error Enter();
  Error AfterElement(char close, std::string_view context, bool& more);

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = 0;
  bool first_ = false;  // right after '{' or '[': no ',' before the next member
  std::string key_;
};

}  // namespace korvo::core::v2::internal
