// Hooks: validation, resource operations, the hook list's own JSON form and the wire examples.
#include "korvo/api/core/v2/hook.h"
#include "tests/helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "korvo/api/core/v2/resource.h"

namespace korvo::core::v2 {
namespace {

using testing::Hex;
using testing::Json;

// A record that stops meeting these requirements breaks the build here, before a test can run.
static_assert(ResourceRecord<HookConfig>);
static_assert(ResourceRecord<Hook>);
static_assert(HookConfigFace<Hook>);

constexpr std::string_view kBadType =
    R"(valid check hook types are "0"-"255", "ok", "warning", "critical", "unknown", and "non-zero")";

// Passes Validate as it stands, so a test that puts it into a Hook sees only failures from the
// hook's own fields.
HookConfig ValidConfig() {
  HookConfig c;
  c.ObjectMeta.Name = "h1";
  c.ObjectMeta.Namespace = "default";
  c.Command = "true";
  c.Timeout = 10;
  return c;
}

// The rows fix the order of the checks: name, command, timeout, namespace. The first row breaks
// all four and reports the name; the third has a good name and reports the command, though timeout
// and namespace are wrong too. The last row shows that a dot and a colon are allowed in a name,
// and that the timeout has no upper limit below that of its type.
TEST(HookConfig, ValidateFirstFailureWins) {
  struct Case {
    std::string name, ns, command;
    uint32_t timeout;
    std::string error;
  } cases[] = {
      {"", "", "", 0, "hook name must not be empty"},
      {"my hook", "default", "true", 1, "hook name cannot contain spaces or special characters"},
      {"h1", "", "", 0, "command cannot be empty"},
      {"h1", "", "true", 0, "hook timeout must be greater than 0"},
      {"h1", "", "true", 1, "namespace must be set"},
      {"h1", "default", "true", 1, ""},
      {"disk.usage:total", "x", "c", 4294967295u, ""},
  };
  for (const Case& c : cases) {
    HookConfig config;
    config.ObjectMeta.Name = c.name;
    config.ObjectMeta.Namespace = c.ns;
    config.Command = c.command;
    config.Timeout = c.timeout;
    EXPECT_EQ(config.Validate().message(), c.error) << c.name;
    // The status of -1 gives the hook a fault of its own in each row; it surfaces only in the two
    // rows whose configuration passes.
    Hook hook{.HookConfig = config, .Status = -1};  // the configuration is judged first
    EXPECT_EQ(hook.Validate().message(),
              c.error.empty() ? "hook status must be greater than or equal to 0" : c.error)
        << c.name;
  }
}

TEST(Hook, ValidateStatus) {
  struct Case {
    int32_t status;
    std::string error;
  } cases[] = {
      {-1, "hook status must be greater than or equal to 0"},
      {INT32_MIN, "hook status must be greater than or equal to 0"},
      {0, ""},
      {255, ""},
      {INT32_MAX, ""},
  };
  for (const Case& c : cases) {
    // The negative duration is there to show that Validate does not judge it: the outcome follows
    // the status alone, which has a lower limit of 0 and no upper one.
    const Hook hook{.HookConfig = ValidConfig(), .Duration = -5, .Output = "x", .Status = c.status};
    EXPECT_EQ(hook.Validate().message(), c.error) << c.status;
  }
}

TEST(HookList, Validate) {
  // The numbers sit at the edges where the digit pattern of 0 to 255 changes: one digit, two
  // digits, 100 to 199, 200 to 249 and 250 to 255.
  for (const char* type : {"0", "9", "10", "99", "100", "199", "200", "249", "250", "255", "ok", "warning",
                           "critical", "unknown", "non-zero"}) {
    // Neither "" nor "a b" would do as the name of a HookConfig, but the list asks only for at
    // least one entry and does not look at the names.
    const HookList list{.Hooks = {"", "a b"}, .Type = type};
    EXPECT_FALSE(list.Validate()) << type;
  }
  // 256 is one past the range; the others are near misses in leading zeros, sign, blanks, case or
  // spelling. "1\n" matters because in some regular expression dialects $ also matches before a
  // final newline.
  for (const char* type : {"256", "00", "007", "-1", "+1", " 1", "1 ", "1\n", "OK", "Critical", "nonzero"}) {
    const HookList list{.Hooks = {"a"}, .Type = type};
    EXPECT_EQ(list.Validate().message(), kBadType) << type;
  }
  EXPECT_EQ(kBadType.size(), 92u);
  EXPECT_EQ((HookList{.Hooks = {"a"}, .Type = ""}).Validate().message(), "type cannot be empty");
  // With type and hooks both missing, the type is reported, so it is checked first.
  EXPECT_EQ((HookList{.Type = ""}).Validate().message(), "type cannot be empty");
  EXPECT_EQ((HookList{.Type = "ok"}).Validate().message(), "hooks cannot be empty");
  // A present list without elements is refused just as an absent one is, although the JSON form
  // tells the two apart.
  HookList present_empty{.Type = "ok"};
  present_empty.Hooks = kEmpty;
  EXPECT_EQ(present_empty.Validate().message(), "hooks cannot be empty");
}

TEST(HookList, IsSeverity) {
  for (const char* name : {"ok", "warning", "critical", "unknown", "non-zero"}) EXPECT_TRUE(isSeverity(name));
  // "0" is a valid list type but not a severity: the function knows the five words only, in exact
  // lower case.
  for (const char* name : {"", "Ok", "ok ", "0", "nonzero"}) EXPECT_FALSE(isSeverity(name)) << name;
}

// The list is written as an object with a single key: the type is the key and the hooks are its
// value. Each text is then read back, which must restore even an empty type and the difference
// between null and [].
TEST(HookList, MarshalJSON) {
  struct Case {
    HookList list;
    std::string json;
  } cases[] = {
      {{.Hooks = {"a", "b"}, .Type = "critical"}, R"({"critical":["a","b"]})"},
      {{.Type = "critical"}, R"({"critical":null})"},
      {{.Hooks = kEmpty, .Type = "critical"}, R"({"critical":[]})"},
      {{.Hooks = {"x&y"}, .Type = "<1>"}, R"({"\u003c1\u003e":["x\u0026y"]})"},
      {{}, R"({"":null})"},
  };
  for (const Case& c : cases) {
    const std::string json = Json(c.list);
    EXPECT_EQ(json, c.json);
    HookList back;
    ASSERT_FALSE(back.UnmarshalJSON(json)) << json;
    EXPECT_EQ(back.Type, c.list.Type);
    EXPECT_EQ(testing::Items(back.Hooks), testing::Items(c.list.Hooks));
    // Items gives an empty vector for an absent list and for an empty one, so presence needs its
    // own check.
    EXPECT_EQ(back.Hooks.present(), c.list.Hooks.present()) << json;
  }
}

// null and {} succeed and change nothing. Of two equal keys the later value wins, and a null
// inside the array becomes an empty string. A failed read leaves type and hooks as they were, even
// in the last row, where the entry "a" is well formed and the fault comes only in the second.
TEST(HookList, UnmarshalJSON) {
  struct Case {
    std::string json;
    std::string type;
    std::vector<std::string> hooks;
    bool present;
    std::string error;
  } cases[] = {
      // Starting from type "old" with hook "h".
      {R"({"ok":["a"]})", "ok", {"a"}, true, ""},
      {"null", "old", {"h"}, true, ""},
      {"{}", "old", {"h"}, true, ""},
      {R"({"ok":null})", "ok", {}, false, ""},
      {R"({"ok":[null]})", "ok", {""}, true, ""},
      {R"({"ok":["a"],"ok":["b"]})", "ok", {"b"}, true, ""},
      {R"({"b":["2"],"a":["1"]})", "b", {"2"}, true, ""},
      {"[]", "old", {"h"}, true, "json: cannot unmarshal array into value of type map[string][]string"},
      {R"("ok")", "old", {"h"}, true, "json: cannot unmarshal string into value of type map[string][]string"},
      {R"({"ok":"a"})", "old", {"h"}, true, "json: cannot unmarshal string into value of type []string"},
      {R"({"ok":[1]})", "old", {"h"}, true, "json: cannot unmarshal number 1 into value of type string"},
      {R"({"a":["x"],"ok":{}})",
       "old",
       {"h"},
       true,
       "json: cannot unmarshal object into value of type []string"},
  };
  for (const Case& c : cases) {
    // Filled anew for each row, so that values left untouched can be told from values that were
    // cleared.
    HookList list{.Hooks = {"h"}, .Type = "old"};
    EXPECT_EQ(list.UnmarshalJSON(c.json).message(), c.error) << c.json;
    EXPECT_EQ(list.Type, c.type) << c.json;
    EXPECT_EQ(testing::Items(list.Hooks), c.hooks) << c.json;
    EXPECT_EQ(list.Hooks.present(), c.present) << c.json;
  }
}

// An empty namespace drops its whole "namespaces" part, and an empty name leaves no trailing
// slash. Slashes and dot segments inside a value are escaped, so a value stays one path segment,
// while ':' and '@' pass unescaped.
TEST(HookConfig, URIPath) {
  struct Case {
    std::string ns, name, path;
  } cases[] = {
      {"default", "disk full", "/api/core/v2/namespaces/default/hooks/disk%20full"},
      {"", "h1", "/api/core/v2/hooks/h1"},
      {"default", "", "/api/core/v2/namespaces/default/hooks"},
      {"default", "a/b", "/api/core/v2/namespaces/default/hooks/a%2Fb"},
      {"default", "..", "/api/core/v2/namespaces/default/hooks/%2E%2E"},  // never climbs out
      {"..", ".", "/api/core/v2/namespaces/%2E%2E/hooks/%2E"},
      {"a b", "x:y@z", "/api/core/v2/namespaces/a%20b/hooks/x:y@z"},
  };
  for (const Case& c : cases) {
    HookConfig config;
    config.ObjectMeta.Namespace = c.ns;
    config.ObjectMeta.Name = c.name;
    EXPECT_EQ(config.URIPath(), c.path);
  }
}

// Unlike the configuration's path, this one keeps the place of an empty part: no namespace gives
// "namespaces//hooks", and no name ends in a slash. Values are still escaped.
TEST(Hook, URIPathIsFormattedNotCleaned) {
  struct Case {
    std::string ns, name, path;
  } cases[] = {
      {"", "h1", "/api/core/v2/namespaces//hooks/h1"},
      {"default", "", "/api/core/v2/namespaces/default/hooks/"},
      {"default", "a/b?", "/api/core/v2/namespaces/default/hooks/a%2Fb%3F"},
      {"default", "..", "/api/core/v2/namespaces/default/hooks/%2E%2E"},
  };
  for (const Case& c : cases) {
    Hook hook;
    hook.HookConfig.ObjectMeta.Namespace = c.ns;
    hook.HookConfig.ObjectMeta.Name = c.name;
    EXPECT_EQ(hook.URIPath(), c.path);
  }
}

TEST(Hook, ResourceOperationsGoThroughTheConfiguration) {
  Hook hook{.HookConfig = ValidConfig()};
  EXPECT_EQ(hook.RBACName(), "hooks");
  EXPECT_EQ(hook.StorePrefix(), "hooks");
  EXPECT_EQ(hook.HookConfig.RBACName(), "hooks");
  EXPECT_EQ(hook.HookConfig.StorePrefix(), "hooks");

  hook.SetNamespace("ops");
  EXPECT_EQ(hook.GetNamespace(), "ops");
  EXPECT_EQ(hook.HookConfig.GetNamespace(), "ops");
  EXPECT_EQ(hook.URIPath(), "/api/core/v2/namespaces/ops/hooks/h1");

  ObjectMeta meta{
      .Name = "n2", .Labels = {{"k", "v"}}, .CreatedBy = "me", .XXX_unrecognized = std::string("\x18\x01")};
  hook.SetObjectMeta(meta);
  EXPECT_TRUE(hook.GetObjectMeta().Equal(meta));
  // The new metadata has no namespace, and it replaces the old as a whole, so the "ops" set above
  // is gone instead of being merged in.
  EXPECT_EQ(hook.GetNamespace(), "");
  // find returns a null pointer for a missing key, hence the fatal check before the dereference.
  ASSERT_NE(hook.GetLabels().find("k"), nullptr);
  EXPECT_EQ(*hook.GetLabels().find("k"), "v");
  EXPECT_EQ(hook.GetCreatedBy(), "me");

  HookConfig config;
  config.SetNamespace("x");
  EXPECT_EQ(config.GetObjectMeta().Namespace, "x");
  config.SetObjectMeta(meta);
  EXPECT_TRUE(config.ObjectMeta.Equal(meta));
}

TEST(Hook, ProtoAndFace) {
  Hook hook{.HookConfig = ValidConfig(), .Status = 3};
  hook.HookConfig.Stdin = true;
  hook.HookConfig.RuntimeAssets = {"a1"};
  // Set so that a copy made field by field can be told from a copy of the whole record.
  hook.HookConfig.XXX_unrecognized = std::string("\x30\x01");

  hook.Proto().Command = "changed";  // the configuration part itself
  EXPECT_EQ(hook.GetCommand(), "changed");
  static_assert(std::is_same_v<decltype(hook.Proto()), HookConfig&>);

  const HookConfig made = NewHookConfigFromFace(hook);
  EXPECT_TRUE(made.ObjectMeta.Equal(hook.GetObjectMeta()));
  EXPECT_EQ(made.Command, "changed");
  EXPECT_EQ(made.Timeout, 10u);
  EXPECT_TRUE(made.Stdin);
  EXPECT_EQ(testing::Items(made.RuntimeAssets), std::vector<std::string>{"a1"});
  EXPECT_FALSE(made.XXX_unrecognized);
  EXPECT_FALSE(made.Equal(hook.HookConfig));  // the unrecognised bytes are not carried over
  // Equal counts unrecognised bytes, so TestProto must also give a configuration without them.
  EXPECT_TRUE(hook.TestProto().Equal(made));
}

TEST(Hook, WireExamples) {
  // The metadata is held by value and written even when empty, as tag 0A and length 0. An empty
  // Hook wraps those two bytes once more, which gives 0A 02 0A 00.
  EXPECT_EQ(Hex(HookConfig{}.Marshal()), "0A 00");
  EXPECT_EQ(Hex(Hook{}.Marshal()), "0A 02 0A 00");
  EXPECT_EQ(Hex(HookList{}.Marshal()), "");
  HookConfig stdin_only{.Stdin = true};
  EXPECT_EQ(Hex(stdin_only.Marshal()), "0A 00 20 01");
  // A negative int32 is sign-extended to 64 bits before it becomes a varint, so -1 takes ten bytes
  // after the tag: nine FF and a final 01.
  EXPECT_EQ(Hex(Hook{.Status = -1}.Marshal()), "0A 02 0A 00 30 FF FF FF FF FF FF FF FF FF 01");
  // An empty string in the list is still written, as 0A 00; leaving it out would lose an element.
  EXPECT_EQ(Hex(HookList{.Hooks = {"", "a"}, .Type = "ok"}.Marshal()), "0A 00 0A 01 61 12 02 6F 6B");

  const Hook nan{.Duration = std::nan("")};
  // The first four bytes are the empty configuration, so byte 4 is the tag of Duration: field 2 as
  // a 64-bit value, 2 * 8 + 1 = 0x11. NaN is therefore written, though it makes a record unequal
  // even to itself.
  EXPECT_EQ(nan.Marshal().substr(4, 1), "\x11");
  EXPECT_FALSE(nan.Equal(nan));
  EXPECT_TRUE((Hook{.Duration = -0.0}).Equal(Hook{}));
  // Negative zero compares equal to zero and counts as unset, so its sign does not reach the wire.
  EXPECT_EQ(Hex(Hook{.Duration = -0.0}.Marshal()), "0A 02 0A 00");

  // 08 is field 1 with wire type 0, where the configuration needs a length-delimited value.
  Hook bad;
  EXPECT_EQ(bad.Unmarshal(std::string("\x08\x01", 2)).message(),
            "proto: wrong wireType = 0 for field HookConfig");
}

// The configuration's keys stand in the same object as the hook's own, without a level of nesting.
// Zero values such as stdin and issued are written, while the unset duration and output are left
// out; reading into a new record still gives an equal hook.
TEST(Hook, JsonForm) {
  Hook hook{.HookConfig = ValidConfig(), .Executed = 5, .Status = 1};
  const std::string json = Json(hook);
  EXPECT_EQ(json,
            R"({"metadata":{"name":"h1","namespace":"default"},"command":"true","timeout":10,"stdin":false,)"
            R"("runtime_assets":null,"executed":5,"issued":0,"status":1})");
  Hook back;
  ASSERT_FALSE(back.UnmarshalJSON(json));
  EXPECT_TRUE(back.Equal(hook));
}

}  // namespace
}  // namespace korvo::core::v2
