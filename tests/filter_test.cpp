// Event filters: validation, paths and words, update by field name, the getter face, wire bytes,
// decode errors, equality and JSON.
#include "korvo/api/core/v2/filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvo/api/core/v2/resource.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

using testing::ExpectWire;
using testing::Hex;
using testing::Json;
using testing::Read;
using testing::Unhex;

// Drives EventFilter through its public operations, mostly with tables whose cases each start from
// a fresh filter. Valid() supplies a filter that passes Validate, and a case then changes it in
// one or two places. When() builds a shared time window, which lets tests tell a shared pointer
// from an equal value. Decoding cases write the filter out again, even after an error, to show
// what the input left in it. The two assertions stop the build if EventFilter no longer satisfies
// the resource or getter-face requirements.
static_assert(ResourceRecord<EventFilter>);
static_assert(EventFilterFace<EventFilter>);

// Holds one range in Days.All and does not check the strings, so tests may pass text that is no
// time, such as "a" and "b". Each call makes new records: two calls with the same arguments are
// equal by value but differ by pointer.
Ref<TimeWindowWhen> When(std::string begin, std::string end) {
  auto when = std::make_shared<TimeWindowWhen>();
  when->Days.All.push_back(std::make_shared<TimeWindowTimeRange>(
      TimeWindowTimeRange{.Begin = std::move(begin), .End = std::move(end)}));
  return when;
}

// Passes Validate as it stands and has neither windows nor assets. The validation cases, the paths
// and the JSON text below all build on these values, so a change here shifts their expected
// results.
EventFilter Valid() {
  return EventFilter{.ObjectMeta = {.Name = "state-change", .Namespace = "default"},
                     .Action = "allow",
                     .Expressions = {"event.check.occurrences == 1"}};
}

// The comparison is ordered, so swapping the two words fails just as adding a third would.
TEST(EventFilter, Actions) { EXPECT_EQ(EventFilterActions(), (std::vector<std::string>{"allow", "deny"})); }

// Pins the order of the checks: name, action, expressions, namespace. The cases with two faults
// prove each step; for example, an expression "(" together with an empty namespace must report the
// syntax error. Time windows and assets take no part, so nonsense in them passes.
TEST(EventFilter, ValidateFirstFailureWins) {
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas convert to it only because they capture nothing.
    void (*change)(EventFilter&);
    std::string error;  // a prefix for expression errors, whose text is the parser's
  } cases[] = {
      {"valid", [](EventFilter&) {}, ""},
      {"deny", [](EventFilter& f) { f.Action = "deny"; }, ""},
      {"capital action", [](EventFilter& f) { f.Action = "Allow"; }, "action 'Allow' is not valid"},
      {"no action", [](EventFilter& f) { f.Action = ""; }, "action '' is not valid"},
      {"action with a blank", [](EventFilter& f) { f.Action = "allow "; }, "action 'allow ' is not valid"},
      {"no expressions", [](EventFilter& f) { f.Expressions.reset(); }, "filter must have one or more expressions"},
      {"empty expressions", [](EventFilter& f) { f.Expressions = kEmpty; },
       "filter must have one or more expressions"},
      {"second expression bad", [](EventFilter& f) { f.Expressions.push_back("event.check.)"); },
       "syntax error in expression 1: "},
      {"empty expression", [](EventFilter& f) { f.Expressions = {""}; }, ""},  // an empty program parses
      {"no namespace", [](EventFilter& f) { f.ObjectMeta.Namespace = ""; }, "namespace must be set"},
      {"no name", [](EventFilter& f) { f.ObjectMeta.Name = ""; }, "filter name must not be empty"},
      {"name with a blank", [](EventFilter& f) { f.ObjectMeta.Name = "a b"; },
       "filter name cannot contain spaces or special characters"},
      {"name before action", [](EventFilter& f) { f.ObjectMeta.Name = "a b", f.Action = "x"; },
       "filter name cannot contain spaces or special characters"},
      {"action before expressions", [](EventFilter& f) { f.Action = "x", f.Expressions.reset(); },
       "action 'x' is not valid"},
      {"expressions before namespace", [](EventFilter& f) { f.Expressions = {"("}, f.ObjectMeta.Namespace = ""; },
       "syntax error in expression 0: "},
      {"time windows not validated", [](EventFilter& f) { f.When = When("never", "ever"); }, ""},
      {"assets not examined", [](EventFilter& f) { f.RuntimeAssets = {"not an asset name"}; }, ""},
  };
  for (const Case& c : cases) {
    EventFilter f = Valid();
    c.change(f);
    const std::string got = f.Validate().message();
    // Compares just the first characters of the message, 30 of them for "syntax error in
    // expression 1: ". An empty expectation matches any message here, so the next check is needed
    // to catch a valid filter that is refused.
    EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.what;
    EXPECT_EQ(got.empty(), c.error.empty()) << c.what << ": " << got;
  }
}

// The store prefix and the RBAC word differ, and the path uses the same word as RBACName.
TEST(EventFilter, ResourceOperations) {
  EventFilter f = Valid();
  EXPECT_EQ(f.StorePrefix(), "event-filters");
  EXPECT_EQ(f.RBACName(), "filters");
  EXPECT_EQ(f.URIPath(), "/api/core/v2/namespaces/default/filters/state-change");
  // With an empty namespace the path loses the whole "namespaces/..." part instead of keeping an
  // empty segment.
  f.SetNamespace("");
  EXPECT_EQ(f.URIPath(), "/api/core/v2/filters/state-change");
  // Name and namespace are each escaped as one segment: the slash in "a/b" becomes %2F and so adds
  // no path level, and the blank in "x y" becomes %20.
  f.SetObjectMeta({.Name = "a/b", .Namespace = "x y"});
  EXPECT_EQ(f.URIPath(), "/api/core/v2/namespaces/x%20y/filters/a%2Fb");
  EXPECT_EQ(f.GetObjectMeta().Name, "a/b");
}

// Names are applied in the order given, and the first unsupported one ends the call without
// undoing earlier changes. With {"Action", "Bogus", "Expressions"} the action is already "deny"
// while the expressions are still "old". Names must match the member's spelling exactly, so the
// JSON key "runtime_assets" is refused.
TEST(EventFilter, UpdateByFieldName) {
  const EventFilter from{.Action = "deny", .Expressions = {"x", "y"}, .When = When("1:00AM", "2:00AM"),
                         .RuntimeAssets = {"a"}};
  struct Case {
    std::vector<std::string> fields;
    std::string error, action;
    std::vector<std::string> expressions, runtime_assets;
    // True if the receiver must end up with the pointer that `from` holds, false if it must keep
    // its own.
    bool shares_when;
  } cases[] = {
      {{}, "", "allow", {"old"}, {"old"}, false},
      {{"Action", "Bogus", "Expressions"}, "unsupported field: \"Bogus\"", "deny", {"old"}, {"old"}, false},
      {{"When", "Action", "Expressions", "RuntimeAssets"}, "", "deny", {"x", "y"}, {"a"}, true},
      {{"action"}, "unsupported field: \"action\"", "allow", {"old"}, {"old"}, false},
      {{"RuntimeAssets", "runtime_assets"}, "unsupported field: \"runtime_assets\"", "allow", {"old"}, {"a"}, false},
      {{"When", "ObjectMeta", "Action"}, "unsupported field: \"ObjectMeta\"", "allow", {"old"}, {"old"}, true},
      {{""}, "unsupported field: \"\"", "allow", {"old"}, {"old"}, false},
  };
  for (const Case& c : cases) {
    // Each updatable field starts with a value that differs from the one in `from`, so an
    // untouched field can be told from a copied one.
    EventFilter f{.ObjectMeta = {.Name = "keep"}, .Action = "allow", .Expressions = {"old"},
                  .When = When("3:00AM", "4:00AM"), .RuntimeAssets = {"old"}};
    const Ref<TimeWindowWhen> own = f.When;
    EXPECT_EQ(f.Update(from, c.fields).message(), c.error);
    EXPECT_EQ(f.Action, c.action);
    EXPECT_EQ(testing::Items(f.Expressions), c.expressions);
    EXPECT_EQ(testing::Items(f.RuntimeAssets), c.runtime_assets);
    // Compares addresses, because an equal copy of the windows would hide whether they were shared
    // or replaced.
    EXPECT_EQ(f.When.get(), c.shares_when ? from.When.get() : own.get());
    EXPECT_EQ(f.ObjectMeta.Name, "keep");
  }
}

// Update copies the windows pointer but the elements of the lists. A caller that edits the
// source's windows afterwards therefore edits the receiver's too, whereas later list changes stay
// on their own side.
TEST(EventFilter, UpdateSharesWindowsAndCopiesLists) {
  EventFilter from{.Expressions = {"x"}, .When = When("1:00AM", "2:00AM")};
  EventFilter f = Valid();
  ASSERT_FALSE(f.Update(from, {"When", "Expressions"}));
  from.When->Days.All[0]->Begin = "5:00AM";  // seen by both: one record
  EXPECT_EQ(f.When->Days.All[0]->Begin, "5:00AM");
  from.Expressions[0] = "changed";  // never seen: the lists are not shared
  EXPECT_EQ(testing::Items(f.Expressions), std::vector<std::string>{"x"});

  // From a filter without windows, the receiver's windows go.
  ASSERT_FALSE(f.Update(EventFilter{}, {"When"}));
  // A null pointer is copied like any other, so naming "When" can also remove windows.
  EXPECT_EQ(f.When, nullptr);

  // No expressions in the source: the receiver keeps its list's presence, emptied.
  struct Case {
    // A list can be absent or present but empty, and kEmpty gives the second. The last two cases
    // show that the receiver's own presence decides, not the source's.
    List<std::string> receiver, from;
    std::string json;
  } cases[] = {
      {{"a"}, List<std::string>(), "[]"},
      {{"a"}, kEmpty, "[]"},
      {List<std::string>(), List<std::string>(), "null"},
      {List<std::string>(), kEmpty, "null"},
  };
  for (const Case& c : cases) {
    EventFilter receiver{.Expressions = c.receiver};
    ASSERT_FALSE(receiver.Update(EventFilter{.Expressions = c.from}, {"Expressions"}));
    // JSON tells the two states apart as null and [], which Equal would not, since it treats them
    // as the same.
    EXPECT_EQ(Json(receiver), R"({"metadata":{},"expressions":)" + c.json + R"(,"runtime_assets":null})");
  }
}

// The new filter takes over the windows pointer from the getter, so both filters own one record
// and an edit through either shows in both.
TEST(EventFilter, FaceSharesWindows) {
  EventFilter f = Valid();
  f.When = When("1:00AM", "2:00AM");
  const EventFilter made = NewEventFilterFromFace(f);
  EXPECT_EQ(made.When.get(), f.When.get());
  EXPECT_TRUE(made.Equal(f));
  EXPECT_TRUE(f.TestProto().Equal(f));
  // Proto gives back the filter itself, not a copy.
  EXPECT_EQ(&f.Proto(), &f);
}

// Metadata is written even when empty, hence the leading 0A 00 everywhere. A tag byte is the field
// number times 8 plus the wire type: 32 is field 6 with type 2, the windows, and 42 is field 8,
// the assets.
TEST(EventFilter, Wire) {
  ExpectWire(EventFilter{}, "0A 00");
  EXPECT_EQ((EventFilter{.Action = "allow", .When = std::make_shared<TimeWindowWhen>()}).String(),
            R"(metadata:<> action:"allow" when:<days:<> > )");
  ExpectWire(EventFilter{.Action = "allow", .Expressions = {"x"}}, "0A 00 12 05 61 6C 6C 6F 77 1A 01 78");
  // An empty list element still gets its tag and a zero length, 1A 00, so the list keeps two
  // items.
  ExpectWire(EventFilter{.Expressions = {"x", ""}}, "0A 00 1A 01 78 1A 00");
  ExpectWire(EventFilter{.When = std::make_shared<TimeWindowWhen>()}, "0A 00 32 02 0A 00");
  // The nested lengths count inwards: 0A for the windows (10 bytes), 08 for the days, 06 for the
  // range, which holds 0A 01 61 and 12 01 62.
  ExpectWire(EventFilter{.ObjectMeta = {.Name = "n"}, .When = When("a", "b"), .RuntimeAssets = {"r"}},
             "0A 03 0A 01 6E 32 0A 0A 08 0A 06 0A 01 61 12 01 62 42 01 72");
}

// `back` is what the filter writes after decoding, including after a failure. In the last case the
// first expression, "x", stays although the second claims five bytes that are not there. In the
// merge case each range holds an explicit empty begin, 0A 00, which is not written again, so both
// ranges shrink to length 0.
TEST(EventFilter, Decoding) {
  struct Case {
    std::string hex, back, error;
  } cases[] = {
      // Unassigned numbers 4, 5 and 7 are kept after the known fields; the last action wins.
      {"20 01 12 01 61 2A 00 12 01 62 3D 01 02 03 04", "0A 00 12 01 62 20 01 2A 00 3D 01 02 03 04", ""},
      // Two windows fields merge into one record.
      {"32 06 0A 04 0A 02 0A 00 32 06 0A 04 12 02 0A 00", "0A 00 32 06 0A 04 0A 00 12 00", ""},
      {"42 00 1A 00 42 01 72", "0A 00 1A 00 42 00 42 01 72", ""},
      {"08 01", "0A 00", "proto: wrong wireType = 0 for field ObjectMeta"},
      {"10 01", "0A 00", "proto: wrong wireType = 0 for field Action"},
      {"18 01", "0A 00", "proto: wrong wireType = 0 for field Expressions"},
      {"30 01", "0A 00", "proto: wrong wireType = 0 for field When"},
      {"40 01", "0A 00", "proto: wrong wireType = 0 for field RuntimeAssets"},
      {"32 02 08 01", "0A 00 32 02 0A 00", "proto: wrong wireType = 0 for field Days"},
      {"32 01 0C", "0A 00 32 02 0A 00", "proto: TimeWindowWhen: wiretype end group for non-group"},
      {"0C", "0A 00", "proto: EventFilter: wiretype end group for non-group"},
      {"02", "0A 00", "proto: EventFilter: illegal tag 0 (wire type 2)"},
      {"1A 01 78 1A 05", "0A 00 1A 01 78", "unexpected EOF"},
  };
  for (const Case& c : cases) {
    EventFilter f;
    EXPECT_EQ(f.Unmarshal(Unhex(c.hex)).message(), c.error) << c.hex;
    EXPECT_EQ(Hex(f.Marshal()), c.back) << c.hex;
  }
  EventFilter f;
  // Nine 80 bytes and 01 set bit 63 alone, which is negative as a signed length. The next line has
  // ten 80 bytes, making the varint longer than 64 bits can need. The third puts the negative
  // length inside the windows, whose decoder reports its own error value. The byte 24 ends group
  // 4, which was never started.
  EXPECT_TRUE(f.Unmarshal(Unhex("1A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthFilter()));
  EXPECT_TRUE(f.Unmarshal(Unhex("20 80 80 80 80 80 80 80 80 80 80 01")).Is(ErrIntegerOverflowFilter()));
  EXPECT_TRUE(f.Unmarshal(Unhex("32 0B 0A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthTimeWindow()));
  EXPECT_TRUE(skipFilter(Unhex("24")).error().Is(ErrUnexpectedGroupEndFilter()));
}

// Windows compare by content, and absent windows differ from present empty ones, while absent and
// empty lists count as equal. Unrecognised bytes take part in the comparison.
TEST(EventFilter, Equal) {
  struct Case {
    const char* what;
    EventFilter a, b;
    bool equal;
  } cases[] = {
      {"valid", Valid(), Valid(), true},
      {"absent and empty expressions", EventFilter{}, EventFilter{.Expressions = kEmpty}, true},
      {"expression order", EventFilter{.Expressions = {"a", "b"}}, EventFilter{.Expressions = {"b", "a"}}, false},
      {"windows by value", EventFilter{.When = When("a", "b")}, EventFilter{.When = When("a", "b")}, true},
      {"absent and present windows", EventFilter{}, EventFilter{.When = std::make_shared<TimeWindowWhen>()},
       false},
      {"action", EventFilter{.Action = "allow"}, EventFilter{.Action = "deny"}, false},
      {"assets", EventFilter{.RuntimeAssets = {"a"}}, EventFilter{}, false},
      {"unrecognised", EventFilter{.XXX_unrecognized = Unhex("20 01")}, EventFilter{}, false},
  };
  for (const Case& c : cases) {
    // Both directions are tried, so a check made on one side only would show.
    EXPECT_EQ(c.a.Equal(c.b), c.equal) << c.what;
    EXPECT_EQ(c.b.Equal(c.a), c.equal) << c.what;
  }
}

// Metadata and both lists appear even in an empty filter, while an empty action and absent windows
// are left out.
TEST(EventFilter, Json) {
  EXPECT_EQ(Json(EventFilter{}), R"({"metadata":{},"expressions":null,"runtime_assets":null})");
  EventFilter f = Valid();
  f.When = When("9:00AM", "5:00PM");
  f.RuntimeAssets = kEmpty;
  const std::string json =
      R"({"metadata":{"name":"state-change","namespace":"default"},"action":"allow",)"
      R"("expressions":["event.check.occurrences == 1"],)"
      R"("when":{"days":{"all":[{"begin":"9:00AM","end":"5:00PM"}]}},"runtime_assets":[]})";
  EXPECT_EQ(Json(f), json);
  const EventFilter back = Read<EventFilter>(json);
  EXPECT_TRUE(back.Equal(f));
  // Equal cannot see whether an empty list is present, so the survival of [] needs its own check.
  EXPECT_TRUE(back.RuntimeAssets.present());
  EXPECT_EQ(Read<EventFilter>(R"({"when":null})").When, nullptr);
  // Each text has the wrong JSON kind for its field, and a result that converts to true is an
  // error.
  for (const char* bad : {R"({"expressions":"x"})", R"({"when":[]})", R"({"action":1})"}) {
    EXPECT_TRUE(EventFilter{}.UnmarshalJSON(bad)) << bad;
  }
}

}  // namespace
}  // namespace korvo::core::v2
