// Silencing entries: naming, validation, the begin test, matching, preparation from a request
// context, the resource operations, and the JSON and wire forms.
#include "korvo/api/core/v2/silenced.h"

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "korvo/api/core/v2/resource.h"
#include "korvo/util/time/clock.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

using testing::ExpectWire;
using testing::Hex;
using testing::Json;
using testing::Read;
using testing::Unhex;

// These tests build silencing entries from a subscription and a check, and follow them through
// naming, validation, matching, preparation and encoding. Most are tables whose rows start from a
// fresh entry, so no row depends on another. Two operations change the entry: Prepare replaces the
// name, fills in a zero begin time and may take the creator from the context, while URIPath fills
// in the name only if it is empty. Time is passed in where possible, so just one test reads the
// real clock. The two limits here serve the time and JSON edge cases.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Checked at compile time: the record offers the getters that NewSilencedFromFace reads, and the
// next line does the same for the operations a Resource needs.
static_assert(SilencedFace<Silenced>);
static_assert(ResourceRecord<Silenced>);

// Leaves the other fields at their defaults, the name included, so tests that depend on a name set
// it themselves or let the entry derive it.
Silenced Entry(std::string subscription, std::string check) {
  Silenced s;
  s.Subscription = std::move(subscription);
  s.Check = std::move(check);
  return s;
}

// The name is the subscription, a colon and the check, with "*" in place of an empty part. A colon
// within the subscription is kept as it is, so "entity:web01" without a check gives
// "entity:web01:*". Two stars are a valid name, but two empty parts are an error.
TEST(Silenced, SilencedName) {
  const struct {
    std::string subscription, check, name, error;
  } cases[] = {
      {"linux", "", "linux:*", ""},
      {"", "disk", "*:disk", ""},
      {"entity:web01", "", "entity:web01:*", ""},
      {"linux", "disk", "linux:disk", ""},
      {"*", "*", "*:*", ""},
      {"", "", "", "no subscription or check specified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subscription + "|" + c.check);
    const Result<std::string> name = SilencedName(c.subscription, c.check);
    // On success the error's message is empty, so this one comparison covers both outcomes.
    EXPECT_EQ(name.error().message(), c.error);
    // The value is read only when there is one, so the row that fails stops at its error text.
    if (name.ok()) {
      EXPECT_EQ(*name, c.name);
    }
  }
}

// An entry must narrow at least one side: both parts empty or both "*" is refused, but a single
// "*" with the other part empty passes. A subscription may hold one colon, as in "entity:web01",
// but not two. When both parts are bad, the subscription's error is the one reported.
TEST(Silenced, Validate) {
  const struct {
    std::string subscription, check, error;
  } cases[] = {
      {"", "", "must provide check or subscription"},
      {"*", "*", "must provide check or subscription"},
      {"*", "", ""},
      {"", "*", ""},
      {"a b", "", "Subscription cannot contain spaces or special characters"},
      {"x", "", "Subscription cannot contain spaces or special characters"},  // two characters at least
      {"entity:web01:x", "", "Subscription cannot contain spaces or special characters"},
      {"", "a/b", "Check cannot contain spaces or special characters"},
      {"a b", "a/b", "Subscription cannot contain spaces or special characters"},  // subscription first
      {"*", "a b", "Check cannot contain spaces or special characters"},
      {"entity:web01", "disk", ""},
      {"linux", "*", ""},
      {"", "disk:root", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subscription + "|" + c.check);
    EXPECT_EQ(Entry(c.subscription, c.check).Validate().message(), c.error);
  }
  // Name, namespace, times, creator and reason play no part, and the entry does not change.
  Silenced s = Entry("linux", "");
  s.ObjectMeta.Name = "not even: a valid name";
  s.Begin = -1;
  s.Expire = -1;
  s.Creator = "a b";
  // Compared after the call, this copy shows that Validate only reads the entry.
  const Silenced before = s;
  EXPECT_FALSE(s.Validate());
  EXPECT_TRUE(s.Equal(before));
}

// The begin time must be strictly earlier than now: 99 at 100 has started, 100 at 100 has not.
// Zero is a special case meaning no begin time, so it counts as started even when now is the
// lowest integer. The rows at the integer limits matter if the comparison is ever rewritten as a
// subtraction: 1 minus the lowest int64 overflows.
TEST(Silenced, StartSilence) {
  const struct {
    int64_t begin, now;
    bool started;
  } cases[] = {
      {0, 100, true},    {99, 100, true},  {100, 100, false},     {101, 100, false},
      {-1, 100, true},   {kMin, 1, true},  {1, 0, false},         {-5, -5, false},
      {0, kMin, true},   {kMin, kMin, false}, {kMax - 1, kMax, true}, {kMax, kMax, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.begin) + " at " + std::to_string(c.now));
    Silenced s;
    s.Begin = c.begin;
    EXPECT_EQ(s.StartSilence(c.now), c.started);
  }
}

// An empty or "*" part of the entry accepts whatever is asked, and any other part must equal the
// question exactly, letter case included. Both parts must agree: an entry for "linux" and "disk"
// does not match "cpu" under "linux". The wildcard works only on the entry's side, so an empty
// question does not match an entry that names a subscription.
TEST(Silenced, Matches) {
  const struct {
    std::string subscription, check;  // of the entry
    std::string given_check, given_subscription;
    bool matches;
  } cases[] = {
      {"linux", "*", "disk", "linux", true},
      {"linux", "*", "disk", "windows", false},
      {"", "disk", "disk", "linux", true},
      {"", "disk", "disk", "anything", true},
      {"", "disk", "Disk", "linux", false},
      {"*", "", "disk", "", true},
      {"linux", "", "disk", "", false},
      {"", "", "", "", true},
      {"", "", "disk", "linux", true},
      {"Linux", "", "disk", "linux", false},
      {"linux", "disk", "disk", "linux", true},
      {"linux", "disk", "cpu", "linux", false},
      {"lin", "", "disk", "linux", false},      // no prefixes
      {"lin*", "", "disk", "linux", false},     // no patterns
      {"*", "*", "", "", true},
      {"", "disk", "", "linux", false},         // an empty check only matches an empty or "*" entry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subscription + "|" + c.check + " asked " + c.given_check + " under " + c.given_subscription);
    const Silenced s = Entry(c.subscription, c.check);
    // The arguments come in the opposite order to Entry: check first, then subscription. Both are
    // strings, so a swap would still compile.
    EXPECT_EQ(s.Matches(c.given_check, c.given_subscription), c.matches);
    // The static form takes a pointer and must agree with the member for a present entry.
    EXPECT_EQ(Silenced::Matches(&s, c.given_check, c.given_subscription), c.matches);
  }
  // An absent entry matches nothing, not even the empty question that an empty entry accepts.
  EXPECT_FALSE(Silenced::Matches(nullptr, "", ""));
  EXPECT_FALSE(Silenced::Matches(nullptr, "disk", "linux"));
}

// Sets only the subject, which is what Prepare takes as the creator.
Ref<Claims> ClaimsOf(std::string subject) {
  auto claims = std::make_shared<Claims>();
  claims->StandardClaims.Subject = std::move(subject);
  return claims;
}

// Has the same underlying type as a plain int64_t key but is a type of its own. It is used to show
// that a context key is matched by its type as well as its number.
enum class OtherKey : int64_t {};

// The creator is replaced only when the value under ClaimsContextKey is a non-null shared pointer
// to Claims, const or not. Claims held by value, a raw pointer and an empty any are passed over
// without an error. A present reference with an empty subject still counts and clears the creator,
// while an absent reference leaves it alone.
TEST(Silenced, PrepareTakesTheCreatorFromAReferenceToClaims) {
  // WithValue returns a new context and leaves this one as it was, so each row can start from it.
  const Context empty;
  // Held in a variable so that the raw pointer row refers to a living object for the whole test.
  const Ref<Claims> alice = ClaimsOf("alice");
  const struct {
    std::string what;
    Context ctx;
    std::string creator;  // from "bob"
  } cases[] = {
      {"reference to claims", empty.WithValue(ClaimsContextKey, alice), "alice"},
      {"reference to const claims",
       empty.WithValue(ClaimsContextKey, std::shared_ptr<const Claims>(ClaimsOf("carol"))), "carol"},
      {"empty subject empties the creator", empty.WithValue(ClaimsContextKey, ClaimsOf("")), ""},
      {"newest value under the key", empty.WithValue(ClaimsContextKey, ClaimsOf("a")).WithValue(ClaimsContextKey, ClaimsOf("b")),
       "b"},
      {"nothing in the context", empty, "bob"},
      {"absent reference", empty.WithValue(ClaimsContextKey, Ref<Claims>()), "bob"},
      {"absent const reference", empty.WithValue(ClaimsContextKey, std::shared_ptr<const Claims>()), "bob"},
      {"claims held by value", empty.WithValue(ClaimsContextKey, *ClaimsOf("alice")), "bob"},
      {"raw pointer", empty.WithValue(ClaimsContextKey, alice.get()), "bob"},
      {"another kind of value", empty.WithValue(ClaimsContextKey, std::string("alice")), "bob"},
      {"empty value", empty.WithValue(ClaimsContextKey, std::any()), "bob"},
      {"plain integer key 2", empty.WithValue(int64_t{2}, ClaimsOf("alice")), "bob"},
      {"int key 2", empty.WithValue(2, ClaimsOf("alice")), "bob"},
      {"another key type with the value 2", empty.WithValue(OtherKey{2}, ClaimsOf("alice")), "bob"},
      {"another value of the key type", empty.WithValue(key{3}, ClaimsOf("alice")), "bob"},
      {"claims under another key beside", empty.WithValue(key{1}, ClaimsOf("x")).WithValue(ClaimsContextKey, ClaimsOf("y")),
       "y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Silenced s = Entry("linux", "");
    // Starting from a known creator tells "left alone" apart from "set to empty".
    s.Creator = "bob";
    s.Prepare(c.ctx, 1000);
    EXPECT_EQ(s.Creator, c.creator);
  }
}

// Prepare works out the name afresh and ignores the old one, even when that is a valid name for
// another entry. Only a begin time of exactly 0 is replaced by now: 42 and even -7 are kept.
TEST(Silenced, PrepareNamesAndTimesTheEntry) {
  const struct {
    std::string subscription, check, old_name;
    int64_t begin;
    std::string name;
    int64_t begun;
  } cases[] = {
      {"linux", "", "old", 0, "linux:*", 1700000000},
      {"linux", "", "old", 42, "linux:*", 42},
      {"", "disk", "", -7, "*:disk", -7},
      {"entity:web01", "disk", "linux:disk", 0, "entity:web01:disk", 1700000000},
      {"", "", "old", 0, "", 1700000000},  // the naming error is dropped and the old name with it
  };
  // One context serves all rows: the creator is taken from it even when the entry cannot be named.
  const Context ctx = Context().WithValue(ClaimsContextKey, ClaimsOf("alice"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subscription + "|" + c.check);
    Silenced s = Entry(c.subscription, c.check);
    s.ObjectMeta.Name = c.old_name;
    s.Begin = c.begin;
    s.Prepare(ctx, 1700000000);
    EXPECT_EQ(s.ObjectMeta.Name, c.name);
    EXPECT_EQ(s.Begin, c.begun);
    EXPECT_EQ(s.Creator, "alice");
  }
}

// This overload takes no time and reads the clock itself, so the result cannot be compared with a
// fixed number.
TEST(Silenced, PrepareReadsTheClockInWholeSeconds) {
  Silenced s = Entry("linux", "");
  // Readings before and after the call bracket the begin time. Both bounds are inclusive because
  // all three moments may fall within the same second.
  const int64_t before = clock::Now(tz::Zone()).unix_seconds;
  s.Prepare(Context());
  const int64_t after = clock::Now(tz::Zone()).unix_seconds;
  EXPECT_GE(s.Begin, before);
  EXPECT_LE(s.Begin, after);
  EXPECT_GT(s.Begin, 1600000000);  // seconds, not milli- or nanoseconds
  EXPECT_LT(s.Begin, 4000000000);
}

// With an empty name, URIPath derives one from the subscription and check and stores it in the
// entry; a name already set is kept, even if it does not fit them. An empty namespace drops the
// "namespaces" part altogether, and an entry that cannot be named gives the collection's path.
// Escaping turns "*" into %2A but leaves colons, and ".." becomes %2E%2E so that it cannot be read
// as a step up the path.
TEST(Silenced, ResourceOperations) {
  const struct {
    std::string ns, name, subscription, check;
    std::string path, name_after;
  } cases[] = {
      {"default", "", "linux", "", "/api/core/v2/namespaces/default/silenced/linux:%2A", "linux:*"},
      {"", "", "linux", "", "/api/core/v2/silenced/linux:%2A", "linux:*"},
      {"default", "", "entity:web 01", "disk", "/api/core/v2/namespaces/default/silenced/entity:web%2001:disk",
       "entity:web 01:disk"},
      {"default", "kept", "linux", "", "/api/core/v2/namespaces/default/silenced/kept", "kept"},
      {"default", "", "", "", "/api/core/v2/namespaces/default/silenced", ""},
      {"..", "..", "", "", "/api/core/v2/namespaces/%2E%2E/silenced/%2E%2E", ".."},
      {"default", "a/b", "", "", "/api/core/v2/namespaces/default/silenced/a%2Fb", "a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Silenced s = Entry(c.subscription, c.check);
    s.ObjectMeta.Namespace = c.ns;
    s.ObjectMeta.Name = c.name;
    EXPECT_EQ(s.URIPath(), c.path);
    // Must follow the URIPath call, which is what fills in the name.
    EXPECT_EQ(s.ObjectMeta.Name, c.name_after);
  }
  Silenced s;
  EXPECT_EQ(s.StorePrefix(), "silenced");
  EXPECT_EQ(s.RBACName(), "silenced");
  s.SetNamespace("ops");
  EXPECT_EQ(s.ObjectMeta.Namespace, "ops");
  // Replaces the metadata as a whole: the namespace "ops" set just before is gone in the
  // comparison below.
  s.SetObjectMeta(ObjectMeta{.Name = "n", .Labels = {{"a", "b"}}});
  EXPECT_TRUE(s.GetObjectMeta().Equal(ObjectMeta{.Name = "n", .Labels = {{"a", "b"}}}));
}

// The same naming must happen when the entry is reached through its registered type alone, and it
// must change the record, not a temporary copy.
TEST(Silenced, UsedAsAResourceByItsType) {
  const MessageType* type = FindMessageType("korvo.core.v2.Silenced");
  ASSERT_NE(type, nullptr);
  Result<Resource> made = Resource::New(*type);
  ASSERT_TRUE(made.ok()) << made.error().message();
  Resource& r = *made;
  ASSERT_FALSE(r.record().UnmarshalJSON(R"({"metadata":{"namespace":"default"},"subscription":"linux"})"));
  EXPECT_FALSE(r.Validate());
  EXPECT_EQ(r.URIPath(), "/api/core/v2/namespaces/default/silenced/linux:%2A");
  EXPECT_EQ(r.GetObjectMeta().Name, "linux:*");  // the record itself took the name
}

// Numbers, the flag and the metadata are written even when zero or empty, while empty strings are
// left out.
TEST(Silenced, JsonForm) {
  EXPECT_EQ(Json(Silenced{}), R"({"metadata":{},"expire":0,"expire_on_resolve":false,"begin":0})");
  Silenced full = Entry("linux", "disk");
  full.ObjectMeta = ObjectMeta{.Name = "linux:disk", .Namespace = "default"};
  full.Expire = 60;
  full.ExpireOnResolve = true;
  full.Creator = "alice";
  full.Reason = "maintenance";
  full.Begin = -1;
  const std::string json =
      R"({"metadata":{"name":"linux:disk","namespace":"default"},"expire":60,"expire_on_resolve":true,)"
      R"("creator":"alice","check":"disk","reason":"maintenance","subscription":"linux","begin":-1})";
  EXPECT_EQ(Json(full), json);
  // Reading the text back must give an equal record, so no field is lost in either direction.
  EXPECT_TRUE(Read<Silenced>(json).Equal(full));
  // Keys in any letter case; unknown keys skipped.
  const Silenced read = Read<Silenced>(R"({"SUBSCRIPTION":"linux","Begin":5,"other":[1,{"a":null}]})");
  EXPECT_EQ(read.Subscription, "linux");
  EXPECT_EQ(read.Begin, 5);

  // Each input has one value of the wrong kind or range. Numbers are not taken from strings or
  // fractions, 1 is not a boolean, and the two long integers lie one step outside the int64 range
  // at either end.
  for (const char* bad : {R"({"begin":"5"})", R"({"begin":9223372036854775808})", R"({"begin":1.5})",
                          R"({"expire":-9223372036854775809})", R"({"expire_on_resolve":1})", R"({"check":5})",
                          R"({"metadata":[]})", R"([])"}) {
    Silenced s;
    EXPECT_TRUE(s.UnmarshalJSON(bad)) << bad;
  }
  // The limits themselves are accepted exactly, so large values must not pass through a
  // floating-point number, which could not hold the upper one.
  Silenced edge;
  ASSERT_FALSE(edge.UnmarshalJSON(R"({"begin":-9223372036854775808,"expire":9223372036854775807})"));
  EXPECT_EQ(edge.Begin, kMin);
  EXPECT_EQ(edge.Expire, kMax);
}

// Metadata is written even when empty, as 0A 00, while zero numbers and a false flag are left out.
// The flag is tag 18, field 3, and the begin time is tag 50, field 10.
TEST(Silenced, WireForm) {
  ExpectWire(Silenced{}, "0A 00");
  Silenced s;
  s.ExpireOnResolve = true;
  s.Begin = 1;
  ExpectWire(s, "0A 00 18 01 50 01");
  s = Silenced{};
  // A negative number is sign-extended to 64 bits and takes ten bytes after its tag.
  s.Expire = -1;
  ExpectWire(s, "0A 00 10 FF FF FF FF FF FF FF FF FF 01");
  s = Entry("linux", "disk");
  s.ObjectMeta.Name = "n";
  s.Creator = "c";
  s.Reason = "r";
  // 300 is 2 * 128 + 44: the low seven bits, 2C, gain the continuation bit to become AC, and 02
  // follows. Fields come out in order of their numbers, so the check (5) stands before the
  // subscription (7).
  s.Begin = 300;
  ExpectWire(s, "0A 03 0A 01 6E 22 01 63 2A 04 64 69 73 6B 32 01 72 3A 05 6C 69 6E 75 78 50 AC 02");
  s = Silenced{};
  s.XXX_unrecognized = Unhex("40 05");  // field 8: not one of ours
  ExpectWire(s, "0A 00 40 05");
}

TEST(Silenced, Decoding) {
  // Returns the record along with the message, so a test can look at what was read before a
  // failure.
  const auto decode = [](const char* hex) {
    Silenced s;
    const Error err = s.Unmarshal(Unhex(hex));
    return std::make_pair(err.message(), s);
  };
  // Each known field is given a wire type it does not take. The tag shows both parts: 52 hex is
  // 82, or 10 * 8 + 2, field 10 with a length where Begin needs a varint. The last row promises
  // five bytes but supplies one.
  const struct {
    const char* hex;
    std::string error;
  } errors[] = {
      {"0C", "proto: Silenced: wiretype end group for non-group"},
      {"02", "proto: Silenced: illegal tag 0 (wire type 2)"},
      {"08 00", "proto: wrong wireType = 0 for field ObjectMeta"},
      {"12 00", "proto: wrong wireType = 2 for field Expire"},
      {"1A 00", "proto: wrong wireType = 2 for field ExpireOnResolve"},
      {"20 00", "proto: wrong wireType = 0 for field Creator"},
      {"28 00", "proto: wrong wireType = 0 for field Check"},
      {"30 00", "proto: wrong wireType = 0 for field Reason"},
      {"38 00", "proto: wrong wireType = 0 for field Subscription"},
      {"52 00", "proto: wrong wireType = 2 for field Begin"},
      {"2A 05 64", "unexpected EOF"},
  };
  for (const auto& c : errors) EXPECT_EQ(decode(c.hex).first, c.error) << c.hex;

  // Metadata occurrences merge; for the other fields the last one wins; fields read before a
  // failure stay set.
  auto [err, s] = decode("0A 03 0A 01 61 22 01 61 0A 03 12 01 62 22 01 62 18 07 50 01 50 02");
  EXPECT_EQ(err, "");
  // The name comes from the first metadata field and the namespace from the second, so the second
  // did not replace the first.
  EXPECT_EQ(s.ObjectMeta.Name, "a");
  EXPECT_EQ(s.ObjectMeta.Namespace, "b");
  EXPECT_EQ(s.Creator, "b");
  // The bytes hold 18 07: a varint of 7 is read as true.
  EXPECT_TRUE(s.ExpireOnResolve);
  EXPECT_EQ(s.Begin, 2);
  // The creator is complete before the stray end-group tag 0C stops the decoding.
  auto [err2, partial] = decode("22 01 61 0C");
  EXPECT_NE(err2, "");
  EXPECT_EQ(partial.Creator, "a");
  // The length has only bit 63 set. It fits in a ten-byte varint, so it does not overflow, but it
  // is negative as a signed number and has an error of its own.
  EXPECT_TRUE(Silenced{}.Unmarshal(Unhex("0A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthSilenced()));
}

TEST(Silenced, FaceAndEquality) {
  Silenced s = Entry("linux", "disk");
  s.ObjectMeta.Labels = {{"a", "b"}};
  s.Begin = 9;
  s.XXX_unrecognized = Unhex("40 05");
  // Built from the getters, so the fields and labels carry over but the unrecognised bytes do not.
  const Silenced copy = NewSilencedFromFace(s);
  EXPECT_EQ(copy.Subscription, "linux");
  EXPECT_EQ(copy.Begin, 9);
  EXPECT_FALSE(copy.XXX_unrecognized.has_value());
  EXPECT_FALSE(copy.Equal(s));  // the unrecognised bytes differ
  EXPECT_TRUE(copy.Equal(s.TestProto()));
  // Proto returns the same object, not a copy.
  EXPECT_EQ(&s.Proto(), &s);
  // The cast gives the template a record type to work with, since nullptr alone has none. Two
  // absent records are equal, but an absent one never equals a present one.
  EXPECT_TRUE(Equal(static_cast<const Silenced*>(nullptr), nullptr));
  EXPECT_FALSE(Equal(&s, nullptr));
  EXPECT_EQ(Size(static_cast<const Silenced*>(nullptr)), 0u);
  // 1F 8B is the start of a gzip stream. The path gives the message's index within its file's
  // descriptor, here the first.
  EXPECT_EQ(Hex(s.Descriptor().compressed.substr(0, 2)), "1F 8B");
  EXPECT_EQ(s.Descriptor().path, std::vector<int>{0});
}

}  // namespace
}  // namespace korvo::core::v2
