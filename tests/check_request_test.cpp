// Check requests and asset lists: wire bytes, the hook_assets map on the wire and in JSON,
// decode errors, equality and the getters of absent records.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvo/api/core/v2/check.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

using testing::ExpectWire;
using testing::Hex;
using testing::Json;
using testing::Unhex;

// Takes check requests and asset lists through their wire form, JSON form, equality and getters,
// with most attention on the hook_assets map. Its values are shared pointers, so a key can have no
// value, an empty asset list or a filled one, and the tests keep these three apart. Assets,
// WithHookAssets and Full build the records, and Entries turns a map into a vector that can be
// compared. Assets gives a list that is present even when it has no entries, unlike a default
// AssetList, whose list is absent: JSON shows [] for the first and null for the second.
Ref<AssetList> Assets(std::vector<Asset> assets) {
  return std::make_shared<AssetList>(AssetList{.Assets = List<Asset>(std::move(assets))});
}

// In the last case D2 01 00 closes the configuration: the key is 26*8+2 = 210, which needs two
// bytes as a varint, and the field has length 0. The hook_assets entry shows nested lengths: 0C
// covers three bytes of key, two that open the list, two that open the asset and five of the asset
// itself.
TEST(CheckRequestWire, Bytes) {
  ExpectWire(CheckRequest{}, "");
  ExpectWire(AssetList{}, "");
  // An empty asset still writes its metadata as 42 00, so it adds two bytes to the list rather
  // than none.
  ExpectWire(AssetList{.Assets = {Asset{}}}, "0A 02 42 00");
  // A null map value is written as an entry with only a key, length 3 and no field 2. The empty
  // secret keeps its place in the list as 32 00.
  ExpectWire(CheckRequest{.Issued = 5, .HookAssets = {{"h", nullptr}}, .Secrets = {"x", ""}},
             "20 05 2A 03 0A 01 68 32 01 78 32 00");
  // A present but empty asset list adds 12 00, and these two bytes are all that tells it from a
  // null value.
  ExpectWire(CheckRequest{.HookAssets = {{"h", std::make_shared<AssetList>()}}}, "2A 05 0A 01 68 12 00");
  // The sign is extended to 64 bits, so a negative number takes ten bytes after its key.
  ExpectWire(CheckRequest{.Issued = -1}, "20 FF FF FF FF FF FF FF FF FF 01");
  // Fields ascend in number and lists keep their order.
  ExpectWire(CheckRequest{.Config = std::make_shared<CheckConfig>(CheckConfig{.Command = "c"}),
                          .Assets = {Asset{.URL = "a"}, Asset{.URL = "b"}},
                          .Hooks = {HookConfig{.Command = "k"}},
                          .HookAssets = {{"h", Assets({Asset{.URL = "u"}})}}},
             "0A 06 0A 01 63 D2 01 00 12 05 12 01 61 42 00 12 05 12 01 62 42 00 "
             "1A 05 0A 00 12 01 6B 2A 0C 0A 01 68 12 07 0A 05 12 01 75 42 00");
}

// What a decoded hook_assets map holds: the key, and the number of assets of a present value.
struct Entry {
  // Empty when the entry on the wire had no key.
  std::string key;
  std::optional<size_t> assets;  // nullopt for an absent value
  // Compares both members, and nullopt differs from 0, so an absent value does not pass for an
  // empty list.
  bool operator==(const Entry&) const = default;
};

// Entries come out in the map's own order, which is by key: the row that sends b before a expects
// a first.
std::vector<Entry> Entries(const CheckRequest& r) {
  std::vector<Entry> out;
  // A null pointer becomes nullopt instead of being followed. The count is wrapped in an optional
  // explicitly so that both branches of the conditional have a common type.
  for (const auto& [key, value] : r.HookAssets)
    out.push_back({key, value ? std::optional<size_t>(value->Assets.size()) : std::nullopt});
  return out;
}

// Each entry starts afresh and then replaces what the map holds for its key. After "h" with an
// empty list, a second "h" without a value leaves it absent; nothing is merged. Within an entry
// the order of key and value does not matter. In the row with one asset, 12 04 opens a list of
// four bytes, and 0A 02 42 00 is the single asset in it.
TEST(CheckRequestWire, HookAssetsEntries) {
  struct Case {
    const char* name;
    std::string hex;
    std::vector<Entry> want;
  } cases[] = {
      {"key alone: absent value", "2A 03 0A 01 68", {{"h", std::nullopt}}},
      {"empty value", "2A 05 0A 01 68 12 00", {{"h", 0}}},
      {"value with one asset", "2A 09 0A 01 68 12 04 0A 02 42 00", {{"h", 1}}},
      {"duplicate key: the later absent value", "2A 05 0A 01 68 12 00 2A 03 0A 01 68", {{"h", std::nullopt}}},
      {"duplicate key: the later present value", "2A 03 0A 01 68 2A 05 0A 01 68 12 00", {{"h", 0}}},
      {"entry without key", "2A 02 12 00", {{"", 0}}},
      {"empty entry", "2A 00", {{"", std::nullopt}}},
      {"value before key", "2A 05 12 00 0A 01 68", {{"h", 0}}},
      {"other field inside an entry is skipped", "2A 05 0A 01 68 18 01", {{"h", std::nullopt}}},
      {"two keys", "2A 03 0A 01 62 2A 03 0A 01 61", {{"a", std::nullopt}, {"b", std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckRequest r;
    // Stops this test at the first row that cannot be read, since the map checks below would tell
    // nothing.
    ASSERT_FALSE(r.Unmarshal(Unhex(c.hex)));
    // Even the empty entry 2A 00 makes the map present, with one entry under the empty key.
    EXPECT_TRUE(r.HookAssets.present());
    EXPECT_EQ(Entries(r), c.want);
    // Unknown fields inside an entry, such as 18 01, are dropped; they do not move up into the
    // request's own unknown bytes.
    EXPECT_FALSE(r.XXX_unrecognized);
  }
}

// Errors from nested readers are passed up unchanged, so the text names the inner record: a bad
// asset inside a request says Asset, not CheckRequest. The byte 04 has field number 0 as well as
// wire type 4 and gives the end-group message, so the wire type is checked before the number.
TEST(CheckRequestWire, Errors) {
  struct Case {
    const char* name;
    // The two short rows break off at different points: 2A 05 promises five bytes and three
    // follow, while 80 says that another byte of the number comes next and none does.
    std::string hex;
    bool asset_list;  // decode an AssetList instead of a CheckRequest
    std::string want;
  } cases[] = {
      {"config as varint", "08 00", false, "proto: wrong wireType = 0 for field Config"},
      {"assets as varint", "10 00", false, "proto: wrong wireType = 0 for field Assets"},
      {"hooks as varint", "18 00", false, "proto: wrong wireType = 0 for field Hooks"},
      {"issued as bytes", "22 00", false, "proto: wrong wireType = 2 for field Issued"},
      {"hook_assets as varint", "28 00", false, "proto: wrong wireType = 0 for field HookAssets"},
      {"secrets as fixed64", "31 00 00 00 00 00 00 00 00", false, "proto: wrong wireType = 1 for field Secrets"},
      {"end group", "0C", false, "proto: CheckRequest: wiretype end group for non-group"},
      {"field number 0", "02 00", false, "proto: CheckRequest: illegal tag 0 (wire type 2)"},
      {"entry cut short", "2A 05 0A 01 68", false, "unexpected EOF"},
      {"issued cut short", "20 80", false, "unexpected EOF"},
      {"error of the asset list reader", "2A 06 0A 01 68 12 01 04", false,
       "proto: AssetList: wiretype end group for non-group"},
      {"error of the asset reader", "12 01 04", false, "proto: Asset: wiretype end group for non-group"},
      {"error of the configuration reader", "0A 01 22", false,
       "proto: wrong wireType = 2 for field HighFlapThreshold"},
      {"asset list: assets as varint", "08 00", true, "proto: wrong wireType = 0 for field Assets"},
      {"asset list: end group", "0C", true, "proto: AssetList: wiretype end group for non-group"},
      {"asset list: field number 0", "00 00", true, "proto: AssetList: illegal tag 0 (wire type 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckRequest r;
    AssetList l;
    // Only one of the two records is read into; the other stays unused for that row.
    const Error e = c.asset_list ? l.Unmarshal(Unhex(c.hex)) : r.Unmarshal(Unhex(c.hex));
    EXPECT_EQ(e.message(), c.want);
  }

  // The decode-error values of the schema file are returned as they are.
  CheckRequest r;
  // Nine FF and a 01 are all 64 bits set, which is -1 as a signed length. The same bytes are a
  // valid value for issued, where negative numbers are allowed.
  EXPECT_TRUE(r.Unmarshal(Unhex("32 FF FF FF FF FF FF FF FF FF 01")).Is(ErrNegativeLengthCheck()));
  // One more FF makes the number eleven bytes long, past the ten that 64 bits can fill.
  EXPECT_TRUE(r.Unmarshal(Unhex("20 FF FF FF FF FF FF FF FF FF FF 01")).Is(ErrIntegerOverflowCheck()));

  // What was decoded before a failure stays in the record.
  CheckRequest partial;
  // Three good fields come first, then 08 00 fails because the configuration cannot be a varint.
  // All three must still be there, the map entry with its absent value included.
  EXPECT_TRUE(partial.Unmarshal(Unhex("20 05 32 01 78 2A 03 0A 01 68 08 00")));
  EXPECT_EQ(partial.Issued, 5);
  EXPECT_EQ(testing::Items(partial.Secrets), std::vector<std::string>{"x"});
  EXPECT_EQ(Entries(partial), (std::vector<Entry>{{"h", std::nullopt}}));
}

// Lets a test write a map inline, null values included. The pointers are copied and not what they
// point to, so the request shares its asset lists with the caller. A key given twice keeps the
// later value.
CheckRequest WithHookAssets(std::initializer_list<std::pair<const std::string, Ref<AssetList>>> entries) {
  CheckRequest r;
  for (const auto& [key, value] : entries) r.HookAssets.insert_or_assign(key, value);
  return r;
}

// Sets all the known fields, so that each inequality row can change just one. Each call allocates
// its own configuration and asset list, and with depends on that.
CheckRequest Full() {
  return CheckRequest{.Config = std::make_shared<CheckConfig>(CheckConfig{.Command = "c"}),
                      .Assets = {Asset{.URL = "a"}},
                      .Hooks = {HookConfig{.Command = "k"}},
                      .Issued = 9,
                      .HookAssets = {{"h", Assets({Asset{.URL = "u"}})}},
                      .Secrets = {"s"}};
}

TEST(CheckRequestEqual, Cases) {
  // Present but without entries, to be compared with a request whose map is absent.
  CheckRequest empty_map;
  empty_map.HookAssets = kEmpty;
  // Starts from a new Full() rather than a copy of full. A copy would share the configuration
  // through its pointer, so changing Command would alter both sides and they would still compare
  // equal.
  auto with = [](auto change) {
    CheckRequest r = Full();
    change(r);
    return r;
  };
  const CheckRequest full = Full();
  // A null pointer with a type, so that Equal is called with an absent request rather than a bare
  // nullptr.
  const CheckRequest* none = nullptr;
  struct Case {
    const char* name;
    // The comparison runs while the table is being built, so the loop below only checks results
    // that are already there.
    bool got, want;
  } cases[] = {
      {"same members, separate records", Full().Equal(full), true},
      {"absent and empty map", CheckRequest{}.Equal(empty_map), true},
      // A key missing from the other map makes the records unequal, whatever its value.
      {"maps {a: absent} and {b: absent}",
       WithHookAssets({{"a", nullptr}}).Equal(WithHookAssets({{"b", nullptr}})), false},
      {"absent value and empty asset list",
       WithHookAssets({{"a", nullptr}}).Equal(WithHookAssets({{"a", std::make_shared<AssetList>()}})), false},
      {"both values absent", WithHookAssets({{"a", nullptr}}).Equal(WithHookAssets({{"a", nullptr}})), true},
      {"other entry count", WithHookAssets({{"a", nullptr}}).Equal(CheckRequest{}), false},
      {"asset list contents", full.Equal(with([](CheckRequest& r) { r.HookAssets["h"] = Assets({Asset{}}); })),
       false},
      {"assets in another order",
       CheckRequest{.Assets = {Asset{.URL = "a"}, Asset{.URL = "b"}}}.Equal(
           CheckRequest{.Assets = {Asset{.URL = "b"}, Asset{.URL = "a"}}}),
       false},
      {"config absent on one side", full.Equal(with([](CheckRequest& r) { r.Config = nullptr; })), false},
      {"config differs", full.Equal(with([](CheckRequest& r) { r.Config->Command = "d"; })), false},
      {"hooks differ", full.Equal(with([](CheckRequest& r) { r.Hooks[0].Timeout = 1; })), false},
      {"issued differs", full.Equal(with([](CheckRequest& r) { r.Issued = 10; })), false},
      {"secrets differ", full.Equal(with([](CheckRequest& r) { r.Secrets.push_back(""); })), false},
      {"unrecognised bytes", full.Equal(with([](CheckRequest& r) { r.XXX_unrecognized = "\x38\x01"; })), false},
      {"absent argument", full.Equal(none), false},
      {"pointer argument", full.Equal(&full), true},
      {"another record type", full.Equal(AssetList{}), false},
      {"asset lists alike", AssetList{.Assets = {Asset{.URL = "u"}}}.Equal(*Assets({Asset{.URL = "u"}})), true},
      {"asset lists differ", AssetList{.Assets = {Asset{.URL = "u"}}}.Equal(*Assets({Asset{.URL = "v"}})), false},
      {"asset list unrecognised bytes", AssetList{}.Equal(AssetList{.XXX_unrecognized = "\x10\x01"}), false},
      {"absent and empty asset list", AssetList{}.Equal(AssetList{.Assets = kEmpty}),
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // Two absent records are equal, but an absent one does not equal a present one, even as the left
  // argument, where a member call would not be possible.
  EXPECT_TRUE(Equal(none, nullptr));
  EXPECT_FALSE(Equal(none, full));
}

TEST(CheckRequestGetters, AbsentAndPresentRecords) {
  // The static getters take a pointer and must not follow it when it is null: pointers come back
  // null, numbers 0, and lists and maps absent.
  const CheckRequest* absent = nullptr;
  EXPECT_EQ(CheckRequest::GetConfig(absent), nullptr);
  EXPECT_FALSE(CheckRequest::GetAssets(absent).present());
  EXPECT_FALSE(CheckRequest::GetHooks(absent).present());
  EXPECT_EQ(CheckRequest::GetIssued(absent), 0);
  EXPECT_FALSE(CheckRequest::GetHookAssets(absent).present());
  // The absent map can still be asked for its size, so callers may loop over it without testing
  // presence first.
  EXPECT_TRUE(CheckRequest::GetHookAssets(absent).empty());
  EXPECT_FALSE(CheckRequest::GetSecrets(absent).present());
  EXPECT_FALSE(AssetList::GetAssets(nullptr).present());

  // A present record hands out its members themselves, shared.
  const CheckRequest r = Full();
  EXPECT_EQ(r.GetConfig(), r.Config);
  // The addresses match because the getter returns a reference to the member. It is cheap, but
  // usable only as long as the request lives.
  EXPECT_EQ(&r.GetAssets(), &r.Assets);
  EXPECT_EQ(&r.GetHooks(), &r.Hooks);
  EXPECT_EQ(r.GetIssued(), 9);
  EXPECT_EQ(*r.GetHookAssets().find("h"), *r.HookAssets.find("h"));
  EXPECT_EQ(&r.GetSecrets(), &r.Secrets);
  // Going through the map leads to the same list object, so no copy is made at any level.
  EXPECT_EQ(&r.GetHookAssets().find("h")->get()->GetAssets(), &(*r.HookAssets.find("h"))->Assets);
}

// Absent config and secrets are left out, while assets, hooks, issued and hook_assets are written
// even when unset. Secrets are left out when present but empty as well, whereas empty assets give
// [], so an empty secrets list does not survive a round trip as present.
TEST(CheckRequestJson, Write) {
  struct Case {
    const char* name;
    CheckRequest request;
    std::string want;
  } cases[] = {
      {"empty", CheckRequest{}, R"({"assets":null,"hooks":null,"issued":0,"hook_assets":null})"},
      {"absent and empty map values",
       WithHookAssets({{"h", nullptr}, {"i", std::make_shared<AssetList>()}, {"j", Assets({})}}),
       R"({"assets":null,"hooks":null,"issued":0,"hook_assets":{"h":null,"i":{"assets":null},"j":{"assets":[]}}})"},
      {"asset list with an asset", WithHookAssets({{"h", Assets({Asset{.URL = "u"}})}}),
       R"({"assets":null,"hooks":null,"issued":0,"hook_assets":{"h":{"assets":[{"url":"u","filters":null,)"
       R"("builds":null,"metadata":{},"headers":null}]}}})"},
      {"secrets and issued", CheckRequest{.Issued = -3, .Secrets = {"a<b", ""}},
       R"({"assets":null,"hooks":null,"issued":-3,"hook_assets":null,"secrets":["a\u003cb",""]})"},
      {"empty lists", CheckRequest{.Assets = kEmpty, .Secrets = List<std::string>(
                                                                             std::vector<std::string>{})},
       R"({"assets":[],"hooks":null,"issued":0,"hook_assets":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Json(c.request), c.want);
  }

  EXPECT_EQ(Json(AssetList{.Assets = {Asset{}}}),
            R"({"assets":[{"filters":null,"builds":null,"metadata":{},"headers":null}]})");

  // The configuration is written by its own writer, which puts absent handlers as [].
  const std::string out = Json(CheckRequest{.Config = std::make_shared<CheckConfig>()});
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // Only the two ends of the text are checked, which keeps the test independent of the
  // configuration fields in between.
  EXPECT_EQ(out.rfind(R"({"config":{"handlers":[],)", 0), 0u) << out;
  // Absent secrets appear as null inside the configuration but are missing from the request around
  // it: the two records follow different rules for the same name.
  EXPECT_TRUE(out.ends_with(R"(,"metadata":{},"secrets":null},"assets":null,"hooks":null,"issued":0,"hook_assets":null})")) << out;
}

TEST(CheckRequestJson, Read) {
  CheckRequest r;
  // Names match without regard to case, so ISSUED sets Issued, and the unknown member is ignored.
  ASSERT_FALSE(r.UnmarshalJSON(
      R"({"hook_assets":{"h":null,"i":{"assets":[]},"j":{"assets":[{"url":"u"}]}},"ISSUED":4,"unknown":1})"));
  EXPECT_EQ(Entries(r), (std::vector<Entry>{{"h", std::nullopt}, {"i", 0}, {"j", 1}}));
  // Entries gives 0 for an absent and for an empty list alike, so presence has to be checked
  // separately.
  EXPECT_TRUE((*r.HookAssets.find("i"))->Assets.present());
  EXPECT_EQ((*r.HookAssets.find("j"))->Assets[0].URL, "u");
  EXPECT_EQ(r.Issued, 4);

  // Written and read back, the request is Equal to itself, absent map values included.
  const std::string json = Json(r);
  CheckRequest back;
  ASSERT_FALSE(back.UnmarshalJSON(json));
  EXPECT_TRUE(back.Equal(r));
  // Equal already tells absent values from empty lists; comparing the entries as well shows the
  // difference on failure.
  EXPECT_EQ(Entries(back), Entries(r));

  // Starts from a filled request, so that null has something to clear: it resets the map and the
  // list to absent instead of leaving them as they were.
  CheckRequest cleared = Full();
  ASSERT_FALSE(cleared.UnmarshalJSON(R"({"hook_assets":null,"assets":null})"));
  EXPECT_FALSE(cleared.HookAssets.present());
  EXPECT_FALSE(cleared.Assets.present());

  struct Case {
    const char* json;
    // The text names the kind found, the record and field, and the type wanted. A number is quoted
    // with its value, other kinds are not. For a bad list element the type is that of the element,
    // string, not of the list.
    std::string want;
  } errors[] = {
      {R"({"hook_assets":[]})", "json: cannot unmarshal array into field CheckRequest.hook_assets of type map"},
      {R"({"issued":"5"})", "json: cannot unmarshal string into field CheckRequest.issued of type int64"},
      {R"({"secrets":[1]})", "json: cannot unmarshal number 1 into field CheckRequest.secrets of type string"},
  };
  for (const Case& c : errors) {
    CheckRequest x;
    EXPECT_EQ(x.UnmarshalJSON(c.json).message(), c.want) << c.json;
  }
}

// A map value of the wrong kind names the request's own field, as every other wrong kind does.
TEST(CheckRequestJson, WrongKindOfMapValueNamesTheHoldingField) {
  CheckRequest r;
  // The type named is that of the map's value, AssetList, whereas a wrong kind for the whole field
  // is reported as type map in the test above.
  EXPECT_EQ(r.UnmarshalJSON(R"({"hook_assets":{"h":1}})").message(),
            "json: cannot unmarshal number 1 into field CheckRequest.hook_assets of type AssetList");
}

}  // namespace
}  // namespace korvo::core::v2
