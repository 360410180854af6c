// The string scans of the JSON reader and writer against plain forms kept here: the plain-run scan
// (sixteen bytes at a time, overlapping loads for the last bytes and for short runs) against a byte
// loop, on every length up to 48 bytes from both ends of the input, each slice in a block of its own
// size so that a read past its end is caught; the writer's escaping against a plain escaper; and
// the reader's string decoding (values, object keys taken where they stand, skipped strings)
// against a plain decoder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/plain_forms.h"
#include "korvo/api/core/v2/internal/json.h"
#include "korvo/api/core/v2/internal/json_reader.h"
#include "korvo/api/core/v2/internal/plain_run.h"

namespace {

using korvo::fuzz::Fail;
namespace internal = korvo::core::v2::internal;

template <bool kHtml>
size_t PlainRunOf(std::string_view s) {
  size_t n = 0;
  for (; n < s.size(); ++n) {
    const auto c = static_cast<unsigned char>(s[n]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    if (kHtml && (c == '<' || c == '>' || c == '&')) break;
  }
  return n;
}

void CheckPlainRun(std::string_view slice) {
  const std::unique_ptr<char[]> own(new char[slice.size()]);
  std::copy(slice.begin(), slice.end(), own.get());
  const char* end = own.get() + slice.size();
  if (internal::PlainRun<true>(own.get(), end) != PlainRunOf<true>(slice)) Fail("PlainRun<true> differs", slice);
  if (internal::PlainRun<false>(own.get(), end) != PlainRunOf<false>(slice)) Fail("PlainRun<false> differs", slice);
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character that a backslash and e stand for, or 0.
char SimpleEscape(char e) {
  switch (e) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

// A JSON string read from just after its opening quote: its value and where it ends (after the
// closing quote), or where it fails and why (an empty context: the input ended).
struct PlainString {
  bool ok = false;
  std::string value;
  size_t at = 0;
  std::string context;
};

PlainString PlainReadString(std::string_view t) {
  PlainString s;
  const auto fail = [&](size_t at, std::string context) {
    s.at = at;
    s.context = std::move(context);
    return s;
  };
  // Four hexadecimal digits at t[at]; -1 when the input ends first, -2 - k for a bad k-th digit.
  const auto hex4 = [&](size_t at) {
    int value = 0;
    for (size_t k = 0; k < 4; ++k) {
      if (at + k >= t.size()) return -1;
      if (Hex(t[at + k]) < 0) return -2 - static_cast<int>(k);
      value = value * 16 + Hex(t[at + k]);
    }
    return value;
  };
  for (size_t i = 0;;) {
    if (i >= t.size()) return fail(t.size(), "");
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '"') {
      s.ok = true;
      s.at = i + 1;
      return s;
    }
    if (c < 0x20) return fail(i, "in string literal");
    if (c >= 0x80) {
      const korvo::fuzz::Rune r = korvo::fuzz::PlainDecode(t, i);
      korvo::fuzz::PlainEncode(s.value, r.value);
      i += r.size;
      continue;
    }
    if (c != '\\') {
      s.value += static_cast<char>(c);
      ++i;
      continue;
    }
    if (i + 1 >= t.size()) return fail(t.size(), "");
    const char e = t[i + 1];
    if (e != 'u') {
      if (!SimpleEscape(e)) return fail(i + 1, "in string escape code");
      s.value += SimpleEscape(e);
      i += 2;
      continue;
    }
    const int first = hex4(i + 2);
    if (first == -1) return fail(t.size(), "");
    if (first < -1) return fail(i + 2 + static_cast<size_t>(-2 - first), "in \\u hexadecimal character escape");
    i += 6;
    char32_t r = static_cast<char32_t>(first);
    if (r >= 0xD800 && r < 0xDC00) {
      // Half of a pair: the other half must follow as an escape of its own.
      const int second = i + 1 < t.size() && t[i] == '\\' && t[i + 1] == 'u' ? hex4(i + 2) : -1;
      if (second >= 0xDC00 && second < 0xE000) {
        r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<char32_t>(second) - 0xDC00);
        i += 6;
      } else {
        r = 0xFFFD;
      }
    } else if (r >= 0xDC00 && r < 0xE000) {
      r = 0xFFFD;
    }
    korvo::fuzz::PlainEncode(s.value, r);
  }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The library's error against the plain one: the end of the input, or an invalid character with
// the same context at the same place (`at`, where the library's reader stopped).
void ExpectSameError(const korvo::Error& e, size_t at, const PlainString& want, size_t offset, std::string_view what) {
  if (!e) Fail(what, "read where the plain form fails");
  if (want.context.empty()) {
    if (e.message() != "unexpected end of JSON input") Fail(what, e.message());
    return;
  }
  const std::string tail = "' " + want.context;
  const std::string& m = e.message();
  if (m.rfind("invalid character '", 0) != 0 || m.size() < tail.size() ||
      m.compare(m.size() - tail.size(), tail.size(), tail) != 0)
    Fail(what, m);
  if (at != offset + want.at) Fail(what, "fails at another place");
}

void CheckReader(std::string_view t) {
  const PlainString want = PlainReadString(t);

  // A string value.
  const std::string doc = "\"" + std::string(t);
  {
    internal::JsonReader in(doc);
    std::string value = "left over";
    if (in.Peek() != '"') Fail("a string value is not seen");
    const korvo::Error e = in.ReadString(value);
    const size_t at = static_cast<size_t>(in.Save().p - doc.data());
    if (want.ok) {
      if (e) Fail("ReadString fails", e.message());
      if (value != want.value) Fail("ReadString reads another value", value);
      if (at != 1 + want.at) Fail("ReadString ends elsewhere");
    } else {
      ExpectSameError(e, at, want, 1, "ReadString");
    }
  }

  // The same string skipped, as the syntax check reads it: then only white space may follow.
  {
    const korvo::Error e = internal::JsonReader::Check(doc);
    if (!want.ok) {
      if (!e) Fail("Check passes a string the plain form refuses");
    } else {
      bool blank = true;
      for (size_t i = want.at; i < t.size(); ++i) blank = blank && IsSpace(t[i]);
      if (static_cast<bool>(e) == blank) Fail("Check differs", e.message());
    }
  }

  // An object key: plain keys are taken where they stand, others decoded.
  {
    const std::string object = "{\"" + std::string(t);
    internal::JsonReader in(object);
    if (in.Peek() != '{' || in.BeginObject()) Fail("an object is not seen");
    std::string_view key;
    const korvo::Result<bool> more = in.NextKey(key);
    if (!want.ok) {
      ExpectSameError(more.ok() ? korvo::Error() : more.error(), static_cast<size_t>(in.Save().p - object.data()), want,
                      2, "NextKey");
      return;
    }
    size_t colon = want.at;
    while (colon < t.size() && IsSpace(t[colon])) ++colon;
    if (colon < t.size() && t[colon] == ':') {
      if (!more.ok() || !*more) Fail("NextKey fails", more.ok() ? "no key" : more.error().message());
      if (key != want.value) Fail("NextKey reads another key", key);
    } else if (more.ok()) {
      Fail("NextKey passes a key without a colon");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  for (size_t n = 0; n <= std::min<size_t>(size, 48); ++n) {
    CheckPlainRun(input.substr(0, n));
    CheckPlainRun(input.substr(size - n));
  }
  CheckPlainRun(input);

  std::string written = "[";
  internal::AppendJsonString(written, input);
  if (written != "[" + korvo::fuzz::PlainJsonString(input)) Fail("AppendJsonString differs", written);

  CheckReader(input);
  return 0;
}
