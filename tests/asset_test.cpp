// Assets and asset builds: validation, paths, the file name of the download, the getter faces,
// wire bytes, decode errors, equality and JSON.
#include "korvo/api/core/v2/asset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korvo/api/core/v2/resource.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

using testing::ExpectWire;
using testing::Hex;
using testing::Json;
using testing::Read;
using testing::Unhex;

// Proves at compile time that the two record types meet their concepts, then drives them with
// tables: each row pairs an input with the text or bytes it must give, and a loop runs the rows
// and prints the row's label or input on failure. Errors are compared by message, and an empty
// message stands for success. Records are written as designated initializers, with Build making
// the shared build pointers, and the helpers turn records into hex or JSON text and back. The
// tests share only constants, so they can run in any order.
static_assert(ResourceRecord<Asset>);
static_assert(AssetFace<Asset>);
static_assert(AssetBuildFace<AssetBuild>);

// The parentheses pick the count constructor, giving 128 copies of 'f', the shortest checksum that
// passes. Braces would pick the initializer-list constructor and not give this string.
const std::string kSha(128, 'f');
constexpr char kUrl[] = "https://example.com/dl/tool.tar.gz";

// The aggregate is formed first and then moved into make_shared, which cannot forward designated
// initializers. When filters is left out the list is absent, not merely empty, and the JSON test
// relies on that: such a build is written with "filters":null.
Ref<AssetBuild> Build(std::string url, std::string sha512, List<std::string> filters = {}) {
  return std::make_shared<AssetBuild>(
      AssetBuild{.URL = std::move(url), .Sha512 = std::move(sha512), .Filters = std::move(filters)});
}

// The download rules, the same for a build and for an asset without builds.
TEST(AssetBuild, Validate) {
  // The rows also fix the order of the checks. The row with neither URL nor checksum reports the
  // checksum, so the checksum is judged before the URL.
  struct Case {
    std::string url, sha512;
    // The error counts expressions from 0: {"true", "("} fails in expression 1, and the first bad
    // expression ends the check.
    List<std::string> filters;
    std::string error;  // a prefix for expression errors, whose text is the parser's
  } cases[] = {
      {kUrl, kSha, {}, ""},
      {"", "", {}, "SHA-512 checksum cannot be empty"},
      {kUrl, std::string(127, 'f'), {}, "SHA-512 checksum must be at least 128 characters"},
      {kUrl, std::string(128, 'z'), {}, ""},  // the characters are not examined
      {kUrl, std::string(129, 'f'), {}, ""},
      {kUrl, std::string(127, 'f') + "\xC3\xA9", {}, ""},  // 128 bytes
      {"", kSha, {}, "URL cannot be empty"},
      {"HTTPS://EXAMPLE.COM/dl/x", kSha, {}, ""},
      {"http://h", kSha, {}, ""},
      {"http:tool.tgz", kSha, {}, ""},  // parses, with the scheme http
      {"https://example.com/dl/my file.tgz", kSha, {}, ""},
      {"ftp://example.com/dl/x", kSha, {}, "URL must be HTTP or HTTPS"},
      {"/dl/tool.tgz", kSha, {}, "URL must be HTTP or HTTPS"},
      {"example.com/tool.tgz", kSha, {}, "URL must be HTTP or HTTPS"},
      {"https+x://h/x", kSha, {}, "URL must be HTTP or HTTPS"},
      {"https://example.com/dl/\nx", kSha, {}, "invalid URL provided"},
      {"https://example.com/dl/%zz", kSha, {}, "invalid URL provided"},
      {"https://example.com/dl/100%", kSha, {}, "invalid URL provided"},
      {"https://example.com:port/x", kSha, {}, "invalid URL provided"},
      {"https://exa mple.com/x", kSha, {}, "invalid URL provided"},
      {"://example.com", kSha, {}, "invalid URL provided"},
      {kUrl, kSha, {"entity.system.os == 'linux'", "true"}, ""},
      {kUrl, kSha, {"entity.system.os ==", "true"}, "syntax error in expression 0: "},
      {kUrl, kSha, {"true", "("}, "syntax error in expression 1: "},
      {"ftp://h/x", kSha, {"("}, "URL must be HTTP or HTTPS"},  // the URL comes before the filters
  };
  for (const Case& c : cases) {
    // The malformed header is in every row, the passing ones included, so a header check added to
    // Validate would fail this test.
    const AssetBuild build{.URL = c.url, .Sha512 = c.sha512, .Filters = c.filters,
                           .Headers = {{"Bad Header", "\n"}}};  // headers are never examined
    const std::string got = build.Validate().message();
    // For a row that expects success c.error is empty, so "" is compared with "" and this line
    // passes whatever came back. The next check is what catches an unexpected error.
    EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.url;
    EXPECT_EQ(got.empty(), c.error.empty()) << c.url << ": " << got;
    // An asset without builds judges its own download the same way.
    const Asset asset{.URL = c.url, .Sha512 = c.sha512, .Filters = c.filters,
                      .ObjectMeta = {.Name = "tool", .Namespace = "default"}};
    // Name and namespace are valid here because they are judged before the download and would
    // otherwise hide its error. The whole text is compared, the parser's part included, not just
    // the prefix.
    EXPECT_EQ(asset.Validate().message(), got) << c.url;
  }
}

// Rows break several things at once, so that the message tells which check ran first. The first
// row lacks a name, a namespace and a usable build, yet only the name is reported.
TEST(Asset, ValidateNameNamespaceThenBuilds) {
  struct Case {
    const char* what;
    Asset asset;
    std::string error;
  } cases[] = {
      {"empty name first", Asset{.Builds = {Build("", "")}}, "name cannot be empty"},
      {"bad name", Asset{.ObjectMeta = {.Name = "my tool", .Namespace = "default"}},
       "name may only contain letters, forward slashes, underscores, dashes and numbers"},
      {"namespace before bad builds", Asset{.Builds = {Build("", "")}, .ObjectMeta = {.Name = "a/b_c.d-e:f"}},
       "namespace cannot be empty"},
      {"builds that pass", Asset{.Builds = {Build(kUrl, kSha), Build("http://h/y", kSha)},
                                 .ObjectMeta = {.Name = "tool", .Namespace = "default"}},
       ""},
      {"second build short", Asset{.Builds = {Build(kUrl, kSha), Build(kUrl, std::string(127, 'f'))},
                                   .ObjectMeta = {.Name = "tool", .Namespace = "default"}},
       "SHA-512 checksum must be at least 128 characters"},
      {"own download not looked at", Asset{.URL = "ftp://x", .Builds = {Build(kUrl, kSha)},
                                           .ObjectMeta = {.Name = "tool", .Namespace = "default"}},
       ""},
      {"null build judged empty", Asset{.Builds = {Build(kUrl, kSha), nullptr},
                                        .ObjectMeta = {.Name = "tool", .Namespace = "default"}},
       "SHA-512 checksum cannot be empty"},
      {"present empty builds", Asset{.Builds = kEmpty,
                                     .ObjectMeta = {.Name = "tool", .Namespace = "default"}},
       "SHA-512 checksum cannot be empty"},
      {"own download", Asset{.URL = kUrl, .Sha512 = kSha, .ObjectMeta = {.Name = "tool", .Namespace = "default"}},
       ""},
  };
  // Here the messages can be compared whole: no row has filters, so no parser text is involved.
  for (const Case& c : cases) EXPECT_EQ(c.asset.Validate().message(), c.error) << c.what;
}

// The name is the last segment of the escaped path, after query and fragment are cut off. Because
// the split happens on the escaped form, a%2Fb.tgz stays one name. In "a b%20c" the space is
// escaped but the existing %20 is not escaped again to %2520. A URL that does not parse gives an
// empty name, the same result as a path ending in a slash, so callers cannot tell the two apart.
TEST(Asset, Filename) {
  struct Case {
    std::string url, filename;
  } cases[] = {
      {"https://example.com/dl/tool.tar.gz?version=1#latest", "tool.tar.gz"},
      {"https://example.com/dl/", ""},
      {"https://example.com", ""},
      {"https://example.com/dl/my file.tgz", "my%20file.tgz"},
      {"https://example.com/dl/a%2Fb.tgz", "a%2Fb.tgz"},
      {"https://example.com/dl/a%20b.tgz", "a%20b.tgz"},
      {"https://example.com/dl/%61.tgz", "%61.tgz"},  // a valid escaping is kept as written
      {"https://example.com/dl/caf\xC3\xA9.tgz", "caf%C3%A9.tgz"},
      {"https://example.com/dl/a b%20c", "a%20b%20c"},
      {"https://example.com/dl/%zz.tgz", ""},
      {"https://example.com:x/tool.tgz", ""},
      {"https://example.com/\ntool.tgz", ""},
      {"tool.tgz", "tool.tgz"},
      {"dl/tool.tgz", "tool.tgz"},
      {"mailto:a/tool.tgz", ""},  // no path
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ((Asset{.URL = c.url}).Filename(), c.filename) << c.url;
  // Builds are not consulted.
  EXPECT_EQ((Asset{.Builds = {Build(kUrl, kSha)}}).Filename(), "");
}

// The name is escaped as a single path segment, so a slash in it cannot add a level and ".." does
// not appear as a bare dot segment. An empty namespace drops the whole namespaces part of the
// path.
TEST(Asset, ResourceOperations) {
  struct Case {
    std::string ns, name, path;
  } cases[] = {
      {"ops", "a/b", "/api/core/v2/namespaces/ops/assets/a%2Fb"},
      {"", "a", "/api/core/v2/assets/a"},
      {"", "..", "/api/core/v2/assets/%2E%2E"},
  };
  for (const Case& c : cases) {
    const Asset a{.ObjectMeta = {.Name = c.name, .Namespace = c.ns}};
    EXPECT_EQ(a.URIPath(), c.path);
  }
  Asset a;
  EXPECT_EQ(a.StorePrefix(), "assets");
  EXPECT_EQ(a.RBACName(), "assets");
  a.SetNamespace("ops");
  // SetObjectMeta replaces the metadata as a whole, so the namespace "ops" set just before is gone
  // and the path shows "y".
  a.SetObjectMeta({.Name = "x", .Namespace = "y"});
  EXPECT_EQ(a.URIPath(), "/api/core/v2/namespaces/y/assets/x");
}

TEST(Asset, FacesShareListsBuildsAndMaps) {
  const Asset a{.URL = kUrl, .Sha512 = kSha, .Filters = {"true"}, .Builds = {Build(kUrl, kSha), nullptr},
                .ObjectMeta = {.Name = "n"}, .Headers = {{"k", "v"}}, .XXX_unrecognized = Unhex("08 01")};
  const Asset made = NewAssetFromFace(a);
  // Pointers are compared, not contents: the new asset holds the same build object, so a change
  // made through one asset shows in the other. The null entry keeps its place.
  EXPECT_EQ(made.Builds[0].get(), a.Builds[0].get());
  EXPECT_EQ(made.Builds[1], nullptr);
  // Bytes of unknown fields do not travel through the face, so an asset made this way would lose
  // them when written again.
  EXPECT_FALSE(made.XXX_unrecognized);
  // Equal compares unknown bytes, and a has some while made has none. This can hold only because
  // the result of TestProto lacks them as well.
  EXPECT_TRUE(a.TestProto().Equal(made));
  // Proto gives the record itself, not a copy, hence the comparison of addresses.
  EXPECT_EQ(&a.Proto(), &a);
  const AssetBuild b{.URL = kUrl, .Headers = {{"k", "v"}}};
  EXPECT_TRUE(NewAssetBuildFromFace(b).Equal(b));
  EXPECT_TRUE(b.TestProto().Equal(b));
}

TEST(Asset, Wire) {
  // Metadata is written even when empty: field 8 with wire type 2 gives the key 8*8+2 = 0x42,
  // followed by length 0. That is why 42 00 turns up in all the asset bytes below.
  ExpectWire(Asset{}, "42 00");
  // An empty and a null build give the same 32 00, so the bytes cannot tell them apart although
  // Equal does. That is why the null case below passes equal=false.
  ExpectWire(Asset{.Builds = {std::make_shared<AssetBuild>()}}, "32 00 42 00");
  // A map entry is a small record of its own: length 5 covers the key 0A 01 61 and the value 12
  // 00, which is written even though it is empty.
  ExpectWire(Asset{.Headers = {{"a", ""}}}, "42 00 4A 05 0A 01 61 12 00");
  ExpectWire(AssetBuild{.Headers = {{"a", ""}}}, "4A 05 0A 01 61 12 00");
  // A null build is sized and written as an empty one.
  ExpectWire(Asset{.Builds = {nullptr}}, "32 00 42 00", /*equal=*/false);
  // The headers are given as b, a but written as a, b: sorting by key makes the bytes repeatable.
  // The empty filter still takes 2A 00, since dropping it would shorten the list. The build has
  // length 9, three fields of three bytes each.
  ExpectWire(Asset{.URL = "u",
                   .Sha512 = "s",
                   .Filters = {"f", ""},
                   .Builds = {Build("v", "t", {"g"})},
                   .ObjectMeta = {.Name = "n"},
                   .Headers = {{"b", "2"}, {"a", "1"}}},
             "12 01 75 1A 01 73 2A 01 66 2A 00 32 09 12 01 76 1A 01 74 2A 01 67 42 03 0A 01 6E "
             "4A 06 0A 01 61 12 01 31 4A 06 0A 01 62 12 01 32");
  ExpectWire(AssetBuild{}, "");
  // The outer parentheses keep the preprocessor from splitting the braced initializer at its
  // commas into extra macro arguments.
  EXPECT_EQ((Asset{.URL = "u", .Builds = {nullptr}, .Headers = {{"k", "v"}}}).String(),
            R"(url:"u" builds:<> metadata:<> headers:<key:"k" value:"v" > )");
  // The type has to be spelled out because nullptr gives the template nothing to deduce it from.
  EXPECT_EQ(Size<Asset>(nullptr), 0u);
}

TEST(Asset, Decoding) {
  struct Case {
    // The field back holds the record written again after the read, for failed reads too. "12 01
    // 75 1A" ends inside the second key's field, yet the URL "u" survives. A build joins the list
    // before its own bytes are read, so a bad build still leaves 32 00. In "4A 03 08 01 61" the
    // key 08 declares a varint, but 01 61 is taken as a one-byte string "a". Repeated metadata is
    // merged into one record, whereas repeated builds are appended.
    std::string hex, back, error;
  } cases[] = {
      // Unassigned numbers 1, 4 and 7 are kept, after the known fields.
      {"08 01 22 00 3D 01 02 03 04 12 01 75", "12 01 75 42 00 08 01 22 00 3D 01 02 03 04", ""},
      {"32 02 08 01 32 00", "32 02 08 01 32 00 42 00", ""},  // a build keeps its own unknown fields
      // Headers: key and value read whatever wire type their keys declare, other fields dropped,
      // a missing key or value empty, a later pair replacing an earlier one.
      {"4A 03 08 01 61", "42 00 4A 05 0A 01 61 12 00", ""},
      {"4A 05 18 05 12 01 76", "42 00 4A 05 0A 00 12 01 76", ""},
      {"4A 06 0A 01 61 12 01 31 4A 06 0A 01 61 12 01 32", "42 00 4A 06 0A 01 61 12 01 32", ""},
      {"42 03 0A 01 6E 42 03 12 01 73", "42 06 0A 01 6E 12 01 73", ""},
      {"0B 08 01 0C", "42 00 0B 08 01 0C", ""},  // a group under an unassigned number, kept whole
      {"0B", "42 00", "unexpected EOF"},
      {"10 01", "42 00", "proto: wrong wireType = 0 for field URL"},
      {"18 01", "42 00", "proto: wrong wireType = 0 for field Sha512"},
      {"28 01", "42 00", "proto: wrong wireType = 0 for field Filters"},
      {"30 01", "42 00", "proto: wrong wireType = 0 for field Builds"},
      {"40 01", "42 00", "proto: wrong wireType = 0 for field ObjectMeta"},
      {"48 01", "42 00", "proto: wrong wireType = 0 for field Headers"},
      {"32 02 10 01", "32 00 42 00", "proto: wrong wireType = 0 for field URL"},
      {"32 02 48 01", "32 00 42 00", "proto: wrong wireType = 0 for field Headers"},
      {"32 01 0C", "32 00 42 00", "proto: AssetBuild: wiretype end group for non-group"},
      {"32 01 00", "32 00 42 00", "proto: AssetBuild: illegal tag 0 (wire type 0)"},
      {"0C", "42 00", "proto: Asset: wiretype end group for non-group"},
      {"02", "42 00", "proto: Asset: illegal tag 0 (wire type 2)"},
      {"4A 05 0A 05 61", "42 00", "unexpected EOF"},
      {"12 01 75 1A", "12 01 75 42 00", "unexpected EOF"},
      {"0E", "42 00", "proto: illegal wireType 6"},
  };
  for (const Case& c : cases) {
    Asset a;
    EXPECT_EQ(a.Unmarshal(Unhex(c.hex)).message(), c.error) << c.hex;
    EXPECT_EQ(Hex(a.Marshal()), c.back) << c.hex;
  }
  // One record serves the checks below because only the identity of the error matters, not what a
  // failed read leaves behind.
  Asset a;
  // Nine bytes of 80 add only zeros and the tenth, 01, lands at bit 63. The length is thus 2^63,
  // which is negative as a signed 64-bit value. The next line puts the same length inside a header
  // entry.
  EXPECT_TRUE(a.Unmarshal(Unhex("4A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthAsset()));
  EXPECT_TRUE(a.Unmarshal(Unhex("4A 0B 0A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthAsset()));
  // Field 3 of a header entry is skipped, but its number is still checked: eleven bytes carry more
  // than 64 bits.
  EXPECT_TRUE(a.Unmarshal(Unhex("4A 0C 18 FF FF FF FF FF FF FF FF FF FF 01")).Is(ErrIntegerOverflowAsset()));
  EXPECT_TRUE(a.Unmarshal(Unhex("42 02 0A FF")).Is(ErrUnexpectedEOF()));
  // The skipper is called directly because Unmarshal reports a leading 0C with a message of its
  // own, as the table above shows.
  EXPECT_TRUE(skipAsset(Unhex("0C")).error().Is(ErrUnexpectedGroupEndAsset()));
}

// Equal is stricter than the wire form and looser than JSON: null and empty builds differ though
// their bytes match, while absent and empty headers are equal though JSON writes null for one and
// {} for the other.
TEST(Asset, Equal) {
  struct Case {
    const char* what;
    Asset a, b;
    bool equal;
  } cases[] = {
      {"empty", Asset{}, Asset{}, true},
      // A key missing from the other map makes the assets unequal, whatever the values.
      {"headers a and b", Asset{.Headers = {{"a", ""}}}, Asset{.Headers = {{"b", ""}}}, false},
      {"absent and empty headers", Asset{}, Asset{.Headers = kEmpty}, true},
      {"same headers", Asset{.Headers = {{"a", "1"}, {"b", "2"}}}, Asset{.Headers = {{"b", "2"}, {"a", "1"}}},
       true},
      {"filter order", Asset{.Filters = {"a", "b"}}, Asset{.Filters = {"b", "a"}}, false},
      {"two null builds", Asset{.Builds = {nullptr}}, Asset{.Builds = {nullptr}}, true},
      {"null and empty build", Asset{.Builds = {nullptr}}, Asset{.Builds = {std::make_shared<AssetBuild>()}},
       false},
      {"build headers", Asset{.Builds = {std::make_shared<AssetBuild>(AssetBuild{.Headers = {{"a", ""}}})}},
       Asset{.Builds = {std::make_shared<AssetBuild>(AssetBuild{.Headers = {{"b", ""}}})}}, false},
      {"metadata", Asset{.ObjectMeta = {.Name = "a"}}, Asset{}, false},
      {"unrecognised", Asset{.XXX_unrecognized = Unhex("08 01")}, Asset{}, false},
  };
  for (const Case& c : cases) {
    // Both directions are tried, because walking the keys of just one map could give an answer
    // that depends on which side is asked.
    EXPECT_EQ(c.a.Equal(c.b), c.equal) << c.what;
    EXPECT_EQ(c.b.Equal(c.a), c.equal) << c.what;
  }
}

TEST(Asset, Json) {
  // Empty url and sha512 are left out, but lists, headers and metadata are written even when
  // unset, absent lists and maps as null.
  EXPECT_EQ(Json(Asset{}), R"({"filters":null,"builds":null,"metadata":{},"headers":null})");
  EXPECT_EQ(Json(AssetBuild{}), R"({"filters":null,"headers":null})");
  Asset empty_lists{.Filters = kEmpty,
                    .Builds = {nullptr},
                    .Headers = kEmpty};
  EXPECT_EQ(Json(empty_lists), R"({"filters":[],"builds":[null],"metadata":{},"headers":{}})");
  const Asset full{.URL = "https://h/x?a=1&b=<2>",
                   .Sha512 = "s",
                   .Filters = {"true"},
                   .Builds = {Build("u", "t")},
                   .ObjectMeta = {.Name = "n", .Namespace = "ns"},
                   .Headers = {{"b", "2"}, {"Authorization", "Bearer x"}, {"a", "1"}}};
  const std::string json =
      R"({"url":"https://h/x?a=1\u0026b=\u003c2\u003e","sha512":"s","filters":["true"],)"
      R"("builds":[{"url":"u","sha512":"t","filters":null,"headers":null}],)"
      R"("metadata":{"name":"n","namespace":"ns"},"headers":{"Authorization":"Bearer x","a":"1","b":"2"}})";
  EXPECT_EQ(Json(full), json);
  EXPECT_TRUE(Read<Asset>(json).Equal(full));

  const Asset back = Read<Asset>(R"({"builds":[null,{}],"headers":{"k":"v","k":"w"}})");
  // ASSERT stops the test here; with EXPECT the indexing below could run past the end of a shorter
  // list.
  ASSERT_EQ(back.Builds.size(), 2u);
  EXPECT_EQ(back.Builds[0], nullptr);
  ASSERT_NE(back.Builds[1], nullptr);
  EXPECT_EQ(*back.Headers.find("k"), "w");
  // The null and the {} build, distinct in JSON, both become 32 00. The repeated header "k" kept
  // its later value, 77 for "w".
  EXPECT_EQ(Hex(back.Marshal()), "32 00 32 00 42 00 4A 06 0A 01 6B 12 01 77");
  for (const char* bad : {R"({"headers":[]})", R"({"headers":{"a":1}})", R"({"builds":{}})", R"({"builds":[1]})",
                          R"({"filters":"x"})", R"({"url":1})"}) {
    // An Error converts to true when it holds a failure, so this demands that each value of the
    // wrong kind is refused.
    EXPECT_TRUE(Asset{}.UnmarshalJSON(bad)) << bad;
  }
}

}  // namespace
}  // namespace korvo::core::v2
