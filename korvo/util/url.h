// Web-style URL references: the parse that asset downloads go through, and the escaped form
// of a URL's path.
//
// The parse splits scheme:[//[userinfo@]host[:port]][/path][?query][#fragment] without
// normalising anything but the scheme's letter case. It is lenient where web URLs are (a blank
// or a byte above U+007F in the path, an unchecked query, an opaque part taken as written, a
// relative reference without a scheme) and refuses: control characters anywhere; a "%" not
// followed by two hexadecimal digits in the host, the user information, the path or the
// fragment (the query and an opaque part are not decoded, so "mailto:a%" is taken); a port
// (what follows the host's last ":", or the "]" of an IP literal) holding anything but decimal
// digits; in the host, an ASCII character other than letters, digits and
// - . _ ~ ! $ & ' ( ) * + , ; = : [ ] < > " (so a blank, { } | \ ^ and ` are refused), and an
// escape of an ASCII character other than "%25". The zone of an IP literal, after its "%25",
// takes other escapes: those of "%", of a blank and of the ASCII characters just listed, and no
// others (so "[fe80::1%25en%30]" is taken, "%7B" and "%C3" in a zone are refused). The host is
// checked no further: in "http://a<b/x" it is "a<b", in "http://evil.com:80:80/x"
// "evil.com:80:80" (the port "80" follows the last colon), and in "http://x:/" "x:", with an
// empty port.
#pragma once

#include <string>
#include <string_view>

#include "korvo/util/error.h"

namespace korvo {

struct URL {
  std::string scheme;     // in lower case; empty for a reference without one
  std::string opaque;     // what follows "scheme:" when it does not begin with "/"
  std::string host;       // host and port, decoded
  std::string path;       // decoded
  std::string raw_path;   // as written
  std::string raw_query;  // after "?", as written
  std::string fragment;   // after "#", decoded

  // The path as written when that is a valid escaping of it, else the decoded path escaped
  // again by EscapePath.
  std::string EscapedPath() const;
};

// Parses a URL or a relative reference. Failures: "invalid control character in URL",
// "missing protocol scheme", "first path segment in URL cannot contain colon",
// "invalid URL escape %q", "invalid port %q after host", "missing ']' in host",
// "invalid character %q in host name", "invalid userinfo". A control character anywhere is
// refused first; then the text before "#" is judged, and the fragment only after it passes, so
// when both are bad the error is the first part's (":#%" is "missing protocol scheme").
Result<URL> ParseURL(std::string_view text);

// The path with every byte that a path may not hold as it is written as "%" and two upper-case
// hexadecimal digits: all but ASCII letters and digits and - _ . ~ $ & + , / : ; = @.
std::string EscapePath(std::string_view path);

// A segment of a path escaped the same way, "/", ";" and "," escaped too: all but ASCII letters
// and digits and - _ . ~ $ & + : = @ are escaped.
std::string EscapePathSegment(std::string_view segment);

}  // namespace korvo
