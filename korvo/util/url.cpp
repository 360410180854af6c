#include "korvo/util/url.h"

namespace korvo {
namespace {

// Which part of a URL a text belongs to: the bytes that it may hold as they are differ.
enum class Part { kPath, kSegment, kHost, kZone, kOther };

bool IsAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned char Unhex(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return static_cast<unsigned char>(c - 'A' + 10);
}

// Whether a byte must be written escaped in the part.
bool MustEscape(unsigned char c, Part part) {
  if (IsAlnum(c)) return false;
  if (part == Part::kHost || part == Part::kZone) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      // A path keeps all of these but "?", a path segment all but "/", ";", "," and "?"; a host
      // none of those not listed above.
      if (part == Part::kPath) return c == '?';
      if (part == Part::kSegment) return c == '/' || c == ';' || c == ',' || c == '?';
      return true;
    default:
      return true;
  }
}

Error Failure(std::string message) { return Error::New(std::move(message)); }

// Decodes the %XX escapes of a part, refusing malformed ones and, in a host, escapes of ASCII
// bytes (but %25) and bytes that no host holds.
Result<std::string> Unescape(std::string_view s, Part part) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2]))
        return Failure("invalid URL escape " + Quote(s.substr(i, 3)));
      const auto v = static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      const bool percent = s.substr(i, 3) == "%25";
      if (part == Part::kHost && v < 0x80 && !percent) return Failure("invalid URL escape " + Quote(s.substr(i, 3)));
      if (part == Part::kZone && !percent && v != ' ' && MustEscape(v, Part::kHost))
        return Failure("invalid URL escape " + Quote(s.substr(i, 3)));
      out.push_back(static_cast<char>(v));
      i += 3;
      continue;
    }
    if ((part == Part::kHost || part == Part::kZone) && c < 0x80 && MustEscape(c, part))
      return Failure("invalid character " + Quote(s.substr(i, 1)) + " in host name");
    out.push_back(static_cast<char>(c));
    ++i;
  }
  return out;
}

// Empty, or ":" followed by decimal digits only.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // An IP literal, "[v6]" or "[v6%25zone]", with an optional port after it.
    const size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Failure("missing ']' in host");
    const std::string_view port = host.substr(close + 1);
    if (!ValidOptionalPort(port)) return Failure("invalid port " + Quote(port) + " after host");
    const size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      Result<std::string> address = Unescape(host.substr(0, zone), Part::kHost);
      if (!address.ok()) return address.error();
      Result<std::string> zone_id = Unescape(host.substr(zone, close - zone), Part::kZone);
      if (!zone_id.ok()) return zone_id.error();
      Result<std::string> rest = Unescape(host.substr(close), Part::kHost);
      if (!rest.ok()) return rest.error();
      return *address + *zone_id + *rest;
    }
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon);
    if (!ValidOptionalPort(port)) return Failure("invalid port " + Quote(port) + " after host");
  }
  return Unescape(host, Part::kHost);
}

bool ValidUserinfo(std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// [userinfo@]host[:port]; the host is returned, the user information only checked.
Result<std::string> ParseAuthority(std::string_view authority) {
  const size_t at = authority.rfind('@');
  Result<std::string> host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host.ok() || at == std::string_view::npos) return host;
  const std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return Failure("invalid userinfo");
  const size_t colon = userinfo.find(':');
  if (Result<std::string> user = Unescape(userinfo.substr(0, colon), Part::kOther); !user.ok()) return user.error();
  if (colon != std::string_view::npos) {
    if (Result<std::string> password = Unescape(userinfo.substr(colon + 1), Part::kOther); !password.ok())
      return password.error();
  }
  return host;
}

// Splits a leading "scheme:" off the text. A text that does not begin with a letter followed by
// letters, digits, "+", "-" or "." up to a ":" has no scheme; a ":" at the very start is refused.
Result<std::pair<std::string_view, std::string_view>> SplitScheme(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Failure("missing protocol scheme");
      return std::pair{text.substr(0, i), text.substr(i + 1)};
    }
    break;
  }
  return std::pair{std::string_view(), text};
}

// Whether a written path is a valid escaping: it holds no byte that EscapePath would escape,
// but for the sub-delimiters, brackets and "%" escapes.
bool ValidEncodedPath(std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        continue;
      default:
        if (MustEscape(c, Part::kPath)) return false;
    }
  }
  return true;
}

// s with every byte that the part must not hold as it is written as "%" and two upper-case
// hexadecimal digits.
std::string Escape(std::string_view s, Part part) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!MustEscape(c, part)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Everything but the fragment: the text before any "#".
Result<URL> ParseBeforeFragment(std::string_view rest) {
  URL url;
  if (rest == "*") {
    url.path = url.raw_path = "*";
    return url;
  }

  const auto split = SplitScheme(rest);
  if (!split.ok()) return split.error();
  url.scheme = split->first;
  for (char& c : url.scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  rest = split->second;

  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    url.raw_query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }

  if (rest.empty() || rest[0] != '/') {
    if (!url.scheme.empty()) {
      url.opaque = rest;  // a rootless path after a scheme is taken whole
      return url;
    }
    // A relative reference whose first segment holds ":" would read as a scheme.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos)
      return Failure("first path segment in URL cannot contain colon");
  }

  if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    Result<std::string> host = ParseAuthority(authority);
    if (!host.ok()) return host.error();
    url.host = std::move(*host);
  }

  Result<std::string> path = Unescape(rest, Part::kPath);
  if (!path.ok()) return path.error();
  url.path = std::move(*path);
  url.raw_path = rest;
  return url;
}

}  // namespace

std::string EscapePath(std::string_view path) { return Escape(path, Part::kPath); }

std::string EscapePathSegment(std::string_view segment) { return Escape(segment, Part::kSegment); }

std::string URL::EscapedPath() const {
  if (ValidEncodedPath(raw_path)) return raw_path;
  return EscapePath(path);
}

Result<URL> ParseURL(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return Failure("invalid control character in URL");
  }
  const size_t hash = text.find('#');
  // The part before "#" is judged first: when both are bad, its error is the one reported.
  Result<URL> url = ParseBeforeFragment(text.substr(0, hash));
  if (!url.ok() || hash == std::string_view::npos) return url;
  Result<std::string> fragment = Unescape(text.substr(hash + 1), Part::kOther);
  if (!fragment.ok()) return fragment.error();
  url->fragment = std::move(*fragment);
  return url;
}

}  // namespace korvo
