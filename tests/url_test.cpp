// URL parsing: the parts of web-style URLs and relative references, the refusals, and the
// escaped path.
#include "korvo/util/url.h"

#include <gtest/gtest.h>

#include <string>

namespace korvo {
namespace {

// Each row gives a text and all the parts expected of it, so a part that should stay empty is
// checked as well. Userinfo is not compared; the rows only show that it is kept out of the host.
TEST(ParseURL, Parts) {
  struct Case {
    // path is the decoded form and escaped is what EscapedPath() answers. They differ where
    // decoding loses something: "/dl/a%2Fb.tgz" has the path "/dl/a/b.tgz", in which the escaped
    // slash can no longer be told from a separator.
    std::string text, scheme, opaque, host, path, escaped, query, fragment;
  };
  // The first "#" starts the fragment and the first "?" before it starts the query; later ones are
  // plain text, so "/a?x?y#f#g" gives "x?y" and "f#g". The last "@" ends the userinfo, so "a@b@h"
  // has the host "h". After a scheme, a rest that does not begin with a slash is opaque. Without a
  // scheme, "//h/p" names a host, but "///p" is a path as a whole.
  const Case cases[] = {
      {"https://example.com/dl/tool.tar.gz?v=1&x=2#top", "https", "", "example.com", "/dl/tool.tar.gz",
       "/dl/tool.tar.gz", "v=1&x=2", "top"},
      {"HTTPS://Example.COM/", "https", "", "Example.COM", "/", "/", "", ""},  // only the scheme is lowered
      {"hTtP://h", "http", "", "h", "", "", "", ""},
      {"http://h/dl/my file.tgz", "http", "", "h", "/dl/my file.tgz", "/dl/my%20file.tgz", "", ""},
      {"http://h/dl/a%2Fb.tgz", "http", "", "h", "/dl/a/b.tgz", "/dl/a%2Fb.tgz", "", ""},
      {"http://h/%7Efile%20x", "http", "", "h", "/~file x", "/%7Efile%20x", "", ""},  // as written
      {"http://h/a b%20c", "http", "", "h", "/a b c", "/a%20b%20c", "", ""},          // escaped again
      {"http://h/caf\xC3\xA9", "http", "", "h", "/caf\xC3\xA9", "/caf%C3%A9", "", ""},
      {"http://h/a;b,c:d@e$f&g+h=i!j*k(l)m'[n]", "http", "", "h", "/a;b,c:d@e$f&g+h=i!j*k(l)m'[n]",
       "/a;b,c:d@e$f&g+h=i!j*k(l)m'[n]", "", ""},
      {"http://h/a?", "http", "", "h", "/a", "/a", "", ""},
      {"http://h/a?x?y#f#g", "http", "", "h", "/a", "/a", "x?y", "f#g"},
      {"http://h/?%zz", "http", "", "h", "/", "/", "%zz", ""},  // the query is not examined
      {"http://h/#c%20d", "http", "", "h", "/", "/", "", "c d"},
      {"http://user:pa%20ss@h:8080/x", "http", "", "h:8080", "/x", "/x", "", ""},
      {"http://a@b@h/", "http", "", "h", "/", "/", "", ""},
      {"http://h:/", "http", "", "h:", "/", "/", "", ""},
      {"http://[::1]:80/x", "http", "", "[::1]:80", "/x", "/x", "", ""},
      {"http://[fe80::1%25en0]/", "http", "", "[fe80::1%en0]", "/", "/", "", ""},
      {"http://%C3%A9/", "http", "", "\xC3\xA9", "/", "/", "", ""},
      {"http:///x", "http", "", "", "/x", "/x", "", ""},
      {"http:x/y", "http", "x/y", "", "", "", "", ""},
      {"mailto:a b@c", "mailto", "a b@c", "", "", "", "", ""},
      {"mailto:a%#b%20c", "mailto", "a%", "", "", "", "", "b c"},  // the fragment of an opaque URL
      {"ftp://h/f", "ftp", "", "h", "/f", "/f", "", ""},
      {"tool.tgz", "", "", "", "tool.tgz", "tool.tgz", "", ""},
      {"dl/tool.tgz", "", "", "", "dl/tool.tgz", "dl/tool.tgz", "", ""},
      {"dl/a:b", "", "", "", "dl/a:b", "dl/a:b", "", ""},
      {"//h/p", "", "", "h", "/p", "/p", "", ""},
      {"///p", "", "", "", "///p", "///p", "", ""},
      {"/dl/tool.tgz", "", "", "", "/dl/tool.tgz", "/dl/tool.tgz", "", ""},
      {"*", "", "", "", "*", "*", "", ""},
      {"*#x%41", "", "", "", "*", "*", "", "xA"},
      {"", "", "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<URL> url = ParseURL(c.text);
    // The parts are read from the value below, so a refused text ends the test here, with the
    // parser's message.
    ASSERT_TRUE(url.ok()) << url.error().message();
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->opaque, c.opaque);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->path, c.path);
    // The spelling of the text is kept when it is already a proper encoding, as with "%7E".
    // Otherwise the decoded path is encoded afresh, so "a b%20c" becomes "a%20b%20c".
    EXPECT_EQ(url->EscapedPath(), c.escaped);
    // Held undecoded, unlike the fragment, where "c%20d" comes back as "c d".
    EXPECT_EQ(url->raw_query, c.query);
    EXPECT_EQ(url->fragment, c.fragment);
  }
}

// Each text must fail with exactly the given message, which also fixes which error is reported
// when a text has several.
TEST(ParseURL, Refusals) {
  struct Case {
    std::string text, error;
  };
  // A bad escape is quoted with up to three characters, fewer if the text ends first: "%zz", "%4",
  // "%". The length 11 keeps the zero byte at the end of that text. In a bracketed host, "%25"
  // introduces a zone, whose own escapes are still checked.
  const Case cases[] = {
      {"http://h/a\nb", "invalid control character in URL"},
      {"http://h/\tb", "invalid control character in URL"},
      {std::string("http://h/a\0", 11), "invalid control character in URL"},
      {"http://h/a?q=\x7F", "invalid control character in URL"},
      {"http://h/#a\rb", "invalid control character in URL"},  // a fragment too
      {"://h/", "missing protocol scheme"},
      {":", "missing protocol scheme"},
      {"1a:b", "first path segment in URL cannot contain colon"},
      {"a b:c", "first path segment in URL cannot contain colon"},
      {"http://h/a%zz", "invalid URL escape \"%zz\""},
      {"http://h/a%4", "invalid URL escape \"%4\""},
      {"http://h/a%", "invalid URL escape \"%\""},
      {"http://h/#%g0", "invalid URL escape \"%g0\""},
      {"http://h:port/", "invalid port \":port\" after host"},
      {"http://h:80a/", "invalid port \":80a\" after host"},
      {"http://h:-1/", "invalid port \":-1\" after host"},
      {"http://[::1/", "missing ']' in host"},
      {"http://[::1]x/", "invalid port \"x\" after host"},
      {"http://[::1]:8x/", "invalid port \":8x\" after host"},
      {"http://a b/", "invalid character \" \" in host name"},
      {"http://a{b/", "invalid character \"{\" in host name"},
      {"http://%41/", "invalid URL escape \"%41\""},  // no escaped ASCII in a host
      {"http://[fe80::1%25a%2Fb]/", "invalid URL escape \"%2F\""},
      {"http://us er@h/", "invalid userinfo"},
      {"http://u\xC3\xA9@h/", "invalid userinfo"},
      {"http://u%zz@h/", "invalid URL escape \"%zz\""},
      {"http://u:p%@h/", "invalid URL escape \"%\""},
      // The text before "#" is judged before the fragment: when both are bad, the error is the first
      // part's; a bad fragment alone is refused with its own error.
      {":#%", "missing protocol scheme"},
      {"%zz#%", "invalid URL escape \"%zz\""},
      {"http://h:x/#%", "invalid port \":x\" after host"},
      {"http://a b/#%zz", "invalid character \" \" in host name"},
      {"a:b/c:d#%", "invalid URL escape \"%\""},  // an opaque part is not decoded
      {"http://h/a#%zz", "invalid URL escape \"%zz\""},
      {"/a#b%", "invalid URL escape \"%\""},
      {"*#%4", "invalid URL escape \"%4\""},
      {"http://h/%#x", "invalid URL escape \"%\""},
      {":#x", "missing protocol scheme"},
      {"1a:b#%41", "first path segment in URL cannot contain colon"},
  };
  for (const Case& c : cases) {
    const Result<URL> url = ParseURL(c.text);
    // Must stop on a success, as the next line reads the error.
    ASSERT_FALSE(url.ok()) << c.text;
    EXPECT_EQ(url.error().message(), c.error) << c.text;
  }
}

// Works on a bare string, byte by byte, and writes upper-case hex digits. It is stricter than
// URL::EscapedPath(), which leaves characters such as "!", "*" and "[" as they were written.
TEST(EscapePath, KeepsWhatAPathMayHoldAndEscapesTheRest) {
  EXPECT_EQ(EscapePath("/a-b_c.d~e$f&g+h,i/j:k;l=m@n"), "/a-b_c.d~e$f&g+h,i/j:k;l=m@n");
  // The percent sign is escaped too, so the input must not be escaped already: "%20" would become
  // "%2520".
  EXPECT_EQ(EscapePath("a b?c#d%e"), "a%20b%3Fc%23d%25e");
  EXPECT_EQ(EscapePath("!'()*[]"), "%21%27%28%29%2A%5B%5D");
  // The length is given because a string built from the literal alone would end at the zero byte.
  EXPECT_EQ(EscapePath(std::string("\0\xFF", 2)), "%00%FF");
  EXPECT_EQ(EscapePath(""), "");
}

}  // namespace
}  // namespace korvo
