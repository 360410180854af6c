// Checks and check configurations beyond their wire form: validation, resource
// operations, the JSON writer, proxy requests and the subdue test.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "korvo/api/core/v2/check.h"
#include "korvo/api/core/v2/resource.h"
#include "korvo/util/time/clock.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

// Exercises Check and CheckConfig as records in memory and as JSON text. The validation tests
// start from a record that passes, let a table row break one or two rules, and compare the exact
// message, so the order of the rules is pinned as well as their wording. One template runs the
// resource operations for both types. The JSON tests compare whole strings, so key order and the
// choice between null, [] and a missing key all count. Proxy and MondayWindow build nested values
// for several tests, and ScopedTZ sets the local zone that the whole-day subdue test depends on.
static_assert(ResourceRecord<Check>);
// Both types must satisfy the concept at compile time, so losing an operation it requires stops
// the build here instead of failing a test at run time.
static_assert(ResourceRecord<CheckConfig>);

using testing::Json;

// Shared by the Check and CheckConfig tables, which expect the same wording from both types.
const char kAssetMessage[] =
    "asset's name may only contain letters, forward slashes, underscores, dashes and numbers";

// Builds subdue windows with a single range on Monday. The clock strings are stored as given and
// not parsed here, which lets the tables pass in malformed times and see Validate reject them.
Ref<TimeWindowWhen> MondayWindow(std::string begin, std::string end) {
  auto when = std::make_shared<TimeWindowWhen>();
  when->Days.Monday.push_back(std::make_shared<TimeWindowTimeRange>(
      TimeWindowTimeRange{.Begin = std::move(begin), .End = std::move(end)}));
  return when;
}

// Leaving out the attributes gives an absent list, which the JSON writer shows as null; passing
// kEmpty gives a present but empty list, shown as []. No rule is checked here, so rows can build
// combinations such as splay with coverage 0.
Ref<ProxyRequests> Proxy(bool splay, uint32_t coverage, List<std::string> attributes = {}) {
  return std::make_shared<ProxyRequests>(
      ProxyRequests{.EntityAttributes = std::move(attributes), .Splay = splay, .SplayCoverage = coverage});
}

// ---- ProxyRequests ----------------------------------------------------------

TEST(ProxyRequestsTest, Validate) {
  const List<std::string> good = {"entity.entity_class == 'proxy'"};
  // Stops after the operator, with no right-hand side, so it cannot parse. Rows that pair it with
  // a bad coverage show which rule is reported first.
  const List<std::string> bad = {"entity.name =="};
  // Coverage above 100 is reported first, then splay without coverage, then the expressions: with
  // splay on and coverage 101, the bad expression goes unmentioned. The uint32_t maximum,
  // 4294967295, would become -1 if narrowed to a signed 32-bit type and could then slip past a
  // test for values above 100.
  struct Case {
    const char* name;
    Ref<ProxyRequests> proxy;
    std::string want;  // "" for no error; a trailing '*' means "begins with"
  } cases[] = {
      {"full coverage with splay", Proxy(true, 100, good), ""},
      {"no splay, no coverage", Proxy(false, 0, good), ""},
      {"absent expressions", Proxy(false, 0), ""},
      {"coverage above 100", Proxy(false, 101), "proxy request splay coverage must be between 0 and 100"},
      {"largest coverage", Proxy(true, std::numeric_limits<uint32_t>::max()),
       "proxy request splay coverage must be between 0 and 100"},
      {"splay without coverage", Proxy(true, 0, good),
       "proxy request splay coverage must be greater than 0 if splay is enabled"},
      {"coverage rule before expressions", Proxy(true, 101, bad),
       "proxy request splay coverage must be between 0 and 100"},
      {"splay rule before expressions", Proxy(true, 0, bad),
       "proxy request splay coverage must be greater than 0 if splay is enabled"},
      {"second expression does not parse", Proxy(true, 50, {"entity.name == 'a'", "entity.name =="}),
       "syntax error in expression 1: *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error err = c.proxy->Validate();
    // The empty test must come first, because back() on an empty string is undefined. Only the
    // text before the '*' is compared, which leaves the parser's own wording out of the
    // expectation.
    if (!c.want.empty() && c.want.back() == '*') {
      // Expressions are numbered from 0 in the message: the row with two of them fails on the
      // second, reported as expression 1. A failed ASSERT leaves the whole test, so later rows do
      // not run.
      ASSERT_TRUE(err);
      EXPECT_EQ(err.message().substr(0, c.want.size() - 1), c.want.substr(0, c.want.size() - 1));
    } else {
      // No error reads as an empty message, so rows wanting "" and rows wanting an exact text
      // share this comparison.
      EXPECT_EQ(err.message(), c.want);
    }
  }
}

// ---- Validate ---------------------------------------------------------------

// A published check that passes every rule.
Check ValidCheck() {
  // Value initialization zeroes the plain fields, so Ttl, Cron, the flap thresholds and
  // MaxOutputSize start out unset and each row changes only what it is about.
  Check c{};
  c.ObjectMeta.Name = "disk";
  c.Interval = 60;
  // Publishing matters to the schedule rules: a published check needs a usable interval or cron,
  // while an unpublished one passes with no schedule and even with a bad cron string.
  c.Publish = true;
  return c;
}

TEST(CheckTest, Validate) {
  // Rows named "x before y" break two rules at once and expect the message of x. Together they fix
  // the order: name, schedule, ttl, assets, subscriptions, proxy entity name, proxy requests,
  // metric format, flap thresholds, env vars, output size, subdue. Moving a rule inside Validate
  // changes which message a record with several mistakes gets.
  struct Case {
    const char* name;
    // Changes a fresh ValidCheck in place, so a row states only its difference from a record that
    // passes.
    std::function<void(Check&)> edit;
    std::string want;
  } cases[] = {
      {"valid", [](Check&) {}, ""},
      {"empty name", [](Check& c) { c.ObjectMeta.Name = ""; }, "check name must not be empty"},
      {"bad name", [](Check& c) { c.ObjectMeta.Name = "disk check"; },
       "check name cannot contain spaces or special characters"},
      {"name before schedule",
       [](Check& c) {
         c.ObjectMeta.Name = "";
         c.Interval = 0;
       },
       "check name must not be empty"},
      {"interval and cron", [](Check& c) { c.Cron = "* * * * *"; },
       "must only specify either an interval or a cron schedule"},
      {"interval and bad cron", [](Check& c) { c.Cron = "nonsense"; },
       "must only specify either an interval or a cron schedule"},
      {"cron only",
       [](Check& c) {
         // The interval of 60 has to be cleared before a cron string is tried. With both set, the
         // either-or rule answers first, even when the cron string is nonsense.
         c.Interval = 0;
         c.Cron = "*/5 * * * *";
       },
       ""},
      {"cron with zone",
       [](Check& c) {
         c.Interval = 0;
         // The zone prefix is split off at the space, leaving the usual five fields: 09:00 on
         // Mondays, in UTC.
         c.Cron = "TZ=UTC 0 9 * * 1";
       },
       ""},
      {"cron descriptor",
       [](Check& c) {
         c.Interval = 0;
         c.Cron = "@every 1h30m";
       },
       ""},
      {"six cron fields",
       [](Check& c) {
         c.Interval = 0;
         // Five fields are the limit; a sixth, which some cron dialects use for seconds, is
         // rejected.
         c.Cron = "* * * * * *";
       },
       "check cron string is invalid"},
      {"duration sum past 64 bits",
       [](Check& c) {
         c.Interval = 0;
         // Each part is 2^63 nanoseconds, so the sum is 2^64, which wraps to 0 in an unsigned
         // 64-bit integer. The overflow has to be noticed while adding, since the wrapped total
         // looks like an ordinary small number.
         c.Cron = "@every 9223372036854775808ns9223372036854775808ns";
       },
       "check cron string is invalid"},
      {"zone without space",
       [](Check& c) {
         c.Interval = 0;
         // A zone with nothing after it has no space to split at and no schedule fields; it must
         // come back as an invalid cron string.
         c.Cron = "TZ=UTC";
       },
       "check cron string is invalid"},
      {"unpublished bad cron",
       [](Check& c) {
         // Without publishing, the unknown descriptor is not reported. CheckConfig differs: its
         // table expects the same string to fail although Publish is false.
         c.Publish = false;
         c.Interval = 0;
         c.Cron = "@fortnightly";
       },
       ""},
      {"published without schedule", [](Check& c) { c.Interval = 0; },
       "check interval must be greater than or equal to 1"},
      {"unpublished without schedule",
       [](Check& c) {
         c.Publish = false;
         c.Interval = 0;
       },
       ""},
      {"ttl equal to interval", [](Check& c) { c.Ttl = 60; }, "ttl must be greater than check interval"},
      {"ttl above interval", [](Check& c) { c.Ttl = 61; }, ""},
      {"negative ttl", [](Check& c) { c.Ttl = -1; }, ""},
      {"ttl rule before minimum ttl", [](Check& c) { c.Ttl = 3; }, "ttl must be greater than check interval"},
      {"minimum ttl",
       [](Check& c) {
         c.Publish = false;
         // With interval 60, a ttl of 3 already fails the ttl-above-interval rule. Clearing the
         // interval lets 3 > 0 pass that rule, so the minimum of 5 becomes visible; publishing is
         // turned off so that the missing schedule is not reported instead.
         c.Interval = 0;
         c.Ttl = 3;
       },
       "minimum ttl is 5 seconds"},
      {"ttl of 4",
       [](Check& c) {
         c.Publish = false;
         c.Interval = 0;
         // Together with the next row this marks the boundary: 4 is too short, 5 is accepted.
         c.Ttl = 4;
       },
       "minimum ttl is 5 seconds"},
      {"ttl of 5",
       [](Check& c) {
         c.Publish = false;
         c.Interval = 0;
         c.Ttl = 5;
       },
       ""},
      {"runtime assets", [](Check& c) { c.RuntimeAssets = {"org/asset-1.0:linux_amd64"}; }, ""},
      {"empty asset name", [](Check& c) { c.RuntimeAssets = {""}; }, "asset's name cannot be empty"},
      {"bad asset name", [](Check& c) { c.RuntimeAssets = {"ok", "bad asset"}; }, kAssetMessage},
      {"asset before subscriptions",
       [](Check& c) {
         c.RuntimeAssets = {"bad asset"};
         c.Subscriptions = {""};
       },
       kAssetMessage},
      {"empty subscription", [](Check& c) { c.Subscriptions = {"linux", ""}; },
       "subscriptions cannot be empty strings"},
      {"subscriptions before proxy entity name",
       [](Check& c) {
         c.Subscriptions = {""};
         c.ProxyEntityName = "a b";
       },
       "subscriptions cannot be empty strings"},
      {"bad proxy entity name", [](Check& c) { c.ProxyEntityName = "a b"; },
       "proxy entity name cannot contain spaces or special characters"},
      {"proxy entity name before proxy requests",
       [](Check& c) {
         c.ProxyEntityName = "a b";
         c.ProxyRequests = Proxy(false, 101);
       },
       "proxy entity name cannot contain spaces or special characters"},
      {"empty proxy requests", [](Check& c) { c.ProxyRequests = Proxy(false, 0); }, ""},
      {"bad proxy requests", [](Check& c) { c.ProxyRequests = Proxy(false, 101); },
       "proxy request splay coverage must be between 0 and 100"},
      {"proxy requests before metric format",
       [](Check& c) {
         c.ProxyRequests = Proxy(true, 0);
         c.OutputMetricFormat = "bogus";
       },
       "proxy request splay coverage must be greater than 0 if splay is enabled"},
      {"metric format", [](Check& c) { c.OutputMetricFormat = "influxdb_line"; }, ""},
      {"metric format in capitals", [](Check& c) { c.OutputMetricFormat = "INFLUXDB_LINE"; },
       "output metric format is not valid"},
      {"metric format before flap thresholds",
       [](Check& c) {
         c.OutputMetricFormat = "json";
         // The low threshold must be strictly below the high one, so 50 and 50 fail. The rule
         // applies only when both are nonzero: low 50 with high 0 is accepted, although 50 is
         // above 0.
         c.LowFlapThreshold = c.HighFlapThreshold = 50;
       },
       "output metric format is not valid"},
      {"equal flap thresholds",
       [](Check& c) { c.LowFlapThreshold = c.HighFlapThreshold = 50; }, "invalid flap thresholds"},
      {"low above high",
       [](Check& c) {
         c.LowFlapThreshold = 60;
         c.HighFlapThreshold = 40;
       },
       "invalid flap thresholds"},
      {"low threshold 0", [](Check& c) { c.HighFlapThreshold = 50; }, ""},
      {"high threshold 0", [](Check& c) { c.LowFlapThreshold = 50; }, ""},
      {"flap thresholds before env vars",
       [](Check& c) {
         c.LowFlapThreshold = c.HighFlapThreshold = 50;
         c.EnvVars = {"BAD"};
       },
       "invalid flap thresholds"},
      {"env vars", [](Check& c) { c.EnvVars = {"FOO=BAR", "A=B=C"}; }, ""},
      {"bad env var", [](Check& c) { c.EnvVars = {"FOO=BAR", "BAD"}; },
       "environment variables must be of the form FOO=BAR"},
      {"env vars before output size",
       [](Check& c) {
         // An empty name before '=' is as invalid as a missing '='. Further '=' signs belong to
         // the value, so A=B=C passes.
         c.EnvVars = {"=B"};
         c.MaxOutputSize = -1;
       },
       "environment variables must be of the form FOO=BAR"},
      {"negative output size", [](Check& c) { c.MaxOutputSize = -1; }, "MaxOutputSize must be >= 0"},
      {"output size before subdue",
       [](Check& c) {
         c.MaxOutputSize = -1;
         // Well formed up to the meridiem, where "XM" is neither AM nor PM. Subdue is checked
         // last, so the output size error hides it.
         c.Subdue = MondayWindow("9:05XM", "5:00PM");
       },
       "MaxOutputSize must be >= 0"},
      {"subdue", [](Check& c) { c.Subdue = MondayWindow("9:00AM", "5:00PM"); }, ""},
      {"empty subdue", [](Check& c) { c.Subdue = std::make_shared<TimeWindowWhen>(); }, ""},
      {"bad subdue", [](Check& c) { c.Subdue = MondayWindow("9:05XM", "5:00PM"); },
       R"(parsing time "9:05XM" as "3:04PM": cannot parse "XM" as "PM")"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new record for each row keeps one row's edits from leaking into the next.
    Check c = ValidCheck();
    tc.edit(c);
    EXPECT_EQ(c.Validate().message(), tc.want);
  }
}

// A check configuration that passes every rule.
CheckConfig ValidCheckConfig() {
  // Publish stays false here, yet the interval is still needed: a CheckConfig must have a schedule
  // whether or not it is published.
  CheckConfig c{};
  c.ObjectMeta.Name = "disk";
  // Required by CheckConfig's Validate, unlike Check's, which accepts the empty namespace that
  // ValidCheck leaves.
  c.ObjectMeta.Namespace = "default";
  c.Interval = 60;
  return c;
}

TEST(CheckConfigTest, Validate) {
  // Covers mostly the same rules as the Check table, with four differences: a schedule is required
  // and cron is parsed even when unpublished, a namespace must be set between the schedule and ttl
  // rules, there is no minimum ttl, and a negative MaxOutputSize is accepted.
  struct Case {
    const char* name;
    std::function<void(CheckConfig&)> edit;
    std::string want;
  } cases[] = {
      {"valid", [](CheckConfig&) {}, ""},
      {"empty name", [](CheckConfig& c) { c.ObjectMeta.Name = ""; }, "check name must not be empty"},
      {"bad name", [](CheckConfig& c) { c.ObjectMeta.Name = "a/b"; },
       "check name cannot contain spaces or special characters"},
      {"interval and cron", [](CheckConfig& c) { c.Cron = "@weekly"; },
       "must only specify either an interval or a cron schedule"},
      {"cron only",
       [](CheckConfig& c) {
         c.Interval = 0;
         c.Cron = "@weekly";
       },
       ""},
      {"unpublished bad cron",
       [](CheckConfig& c) {
         c.Interval = 0;
         c.Cron = "@fortnightly";
       },
       "check cron string is invalid"},
      {"unpublished without schedule", [](CheckConfig& c) { c.Interval = 0; },
       "check interval must be greater than 0 or a valid cron schedule must be provided"},
      {"published without schedule",
       [](CheckConfig& c) {
         c.Interval = 0;
         c.Publish = true;
       },
       "check interval must be greater than 0 or a valid cron schedule must be provided"},
      {"schedule before namespace",
       [](CheckConfig& c) {
         c.Interval = 0;
         c.ObjectMeta.Namespace = "";
       },
       "check interval must be greater than 0 or a valid cron schedule must be provided"},
      {"no namespace", [](CheckConfig& c) { c.ObjectMeta.Namespace = ""; }, "namespace must be set"},
      {"namespace before ttl",
       [](CheckConfig& c) {
         c.ObjectMeta.Namespace = "";
         c.Ttl = 10;
       },
       "namespace must be set"},
      {"ttl equal to interval", [](CheckConfig& c) { c.Ttl = 60; },
       "ttl must be greater than check interval"},
      {"ttl above interval", [](CheckConfig& c) { c.Ttl = 61; }, ""},
      {"no minimum ttl",
       [](CheckConfig& c) {
         c.Interval = 0;
         c.Cron = "0 * * * *";
         // Below the 5 seconds that Check demands, but valid here. The interval is 0, so the
         // ttl-above-interval rule holds as well.
         c.Ttl = 3;
       },
       ""},
      {"ttl before assets",
       [](CheckConfig& c) {
         // Half the interval of 60, so the ttl rule fires before the empty asset name is looked
         // at.
         c.Ttl = 30;
         c.RuntimeAssets = {""};
       },
       "ttl must be greater than check interval"},
      {"empty asset name", [](CheckConfig& c) { c.RuntimeAssets = {""}; }, "asset's name cannot be empty"},
      {"bad asset name", [](CheckConfig& c) { c.RuntimeAssets = {"a@b"}; }, kAssetMessage},
      {"empty subscription", [](CheckConfig& c) { c.Subscriptions = {""}; },
       "subscriptions cannot be empty strings"},
      {"bad proxy entity name", [](CheckConfig& c) { c.ProxyEntityName = "a b"; },
       "proxy entity name cannot contain spaces or special characters"},
      {"bad proxy requests", [](CheckConfig& c) { c.ProxyRequests = Proxy(true, 0); },
       "proxy request splay coverage must be greater than 0 if splay is enabled"},
      {"bad metric format", [](CheckConfig& c) { c.OutputMetricFormat = "Nagios_perfdata"; },
       "output metric format is not valid"},
      {"equal flap thresholds", [](CheckConfig& c) { c.LowFlapThreshold = c.HighFlapThreshold = 50; },
       "invalid flap thresholds"},
      {"bad env var", [](CheckConfig& c) { c.EnvVars = {"A="}; },
       "environment variables must be of the form FOO=BAR"},
      {"negative output size allowed", [](CheckConfig& c) { c.MaxOutputSize = -1; }, ""},
      {"env vars before subdue",
       [](CheckConfig& c) {
         c.EnvVars = {"A"};
         c.Subdue = MondayWindow("9:05XM", "5:00PM");
       },
       "environment variables must be of the form FOO=BAR"},
      {"bad subdue", [](CheckConfig& c) { c.Subdue = MondayWindow("1:00AM", "13:00PM"); },
       R"(parsing time "13:00PM": hour out of range)"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CheckConfig c = ValidCheckConfig();
    tc.edit(c);
    EXPECT_EQ(c.Validate().message(), tc.want);
  }
}

TEST(CheckTest, OutputMetricFormats) {
  const std::vector<std::string> want = {"nagios_perfdata", "graphite_plaintext", "opentsdb_line",
                                         "influxdb_line"};
  // The order of the list is part of the expectation, not just its contents.
  EXPECT_EQ(OutputMetricFormats(), want);
  // Keeps the list and the validator in step: a format added to one but not accepted by the other
  // fails here.
  for (const std::string& format : OutputMetricFormats()) EXPECT_FALSE(ValidateOutputMetricFormat(format));
  // Matching is exact, with no prefixes and no trimming. The empty string is refused by this
  // function although a check without a format validates, so Validate has to skip the call when
  // the field is empty.
  for (const char* format : {"", "influxdb", " influxdb_line"}) {
    EXPECT_EQ(ValidateOutputMetricFormat(format).message(), "output metric format is not valid") << format;
  }
}

// ---- Resource operations ----------------------------------------------------

template <class R>
void ExpectResourceOperations() {
  // An empty namespace drops the whole "namespaces/..." part, and an empty name leaves the path of
  // the collection. Names are escaped per segment: a space becomes %20, '/' becomes %2F and '?'
  // becomes %3F, so a name cannot add a segment or start a query, while ':' and '@' stay as they
  // are.
  struct Case {
    const char* ns;
    const char* name;
    const char* path;
  } cases[] = {
      {"default", "disk check", "/api/core/v2/namespaces/default/checks/disk%20check"},
      {"", "disk check", "/api/core/v2/checks/disk%20check"},
      {"default", "", "/api/core/v2/namespaces/default/checks"},
      {"a/b", "a/b?c", "/api/core/v2/namespaces/a%2Fb/checks/a%2Fb%3Fc"},
      {"default", "x:y@z", "/api/core/v2/namespaces/default/checks/x:y@z"},
  };
  for (const Case& c : cases) {
    R r{};
    r.ObjectMeta.Name = c.name;
    r.ObjectMeta.Namespace = c.ns;
    EXPECT_EQ(r.URIPath(), c.path) << c.ns << " " << c.name;
  }

  R r{};
  // Check and CheckConfig share the same store prefix, RBAC name and URI paths, which is why a
  // single template can hold the expected values for both.
  EXPECT_EQ(r.StorePrefix(), "checks");
  EXPECT_EQ(r.RBACName(), "checks");

  r.ObjectMeta.Name = "disk";
  // Has to write through to the metadata, because URIPath must show the new namespace straight
  // away.
  r.SetNamespace("ops");
  EXPECT_EQ(r.ObjectMeta.Namespace, "ops");
  EXPECT_EQ(r.URIPath(), "/api/core/v2/namespaces/ops/checks/disk");

  // Has no namespace, so that the calls below can tell whether the old one is replaced or kept.
  ObjectMeta meta{.Name = "cpu", .Labels = {{"team", "ops"}}, .CreatedBy = "admin"};
  // The length is passed explicitly so the raw bytes are taken by count and not as a C string.
  meta.XXX_unrecognized = std::string("\x30\x01", 2);
  r.SetObjectMeta(meta);
  EXPECT_TRUE(r.GetObjectMeta().Equal(meta));
  // SetObjectMeta replaces the metadata as a whole and does not merge: the "ops" set above is
  // gone, and the path falls back to the form without a namespace.
  EXPECT_EQ(r.GetNamespace(), "");
  EXPECT_EQ(r.URIPath(), "/api/core/v2/checks/cpu");
}

TEST(CheckTest, ResourceOperations) {
  ExpectResourceOperations<Check>();
  Check c{};
  c.SetName("memory");
  EXPECT_EQ(c.GetName(), "memory");
}

TEST(CheckConfigTest, ResourceOperations) { ExpectResourceOperations<CheckConfig>(); }

// ---- JSON writer --------------------------------------------------------------

TEST(CheckTest, JsonEmpty) {
  // Shows how unset fields are written. Handlers and subscriptions become [], the other lists that
  // are written become null, and command, cron, proxy_requests, duration, state, silenced,
  // max_output_size and discard_output are left out altogether. Extended attributes have no key at
  // all.
  Check c{};
  EXPECT_EQ(Json(c),
            R"({"handlers":[],"high_flap_threshold":0,"interval":0,"low_flap_threshold":0,"publish":false,)"
            R"("runtime_assets":null,"subscriptions":[],"proxy_entity_name":"","check_hooks":null,)"
            R"("stdin":false,"subdue":null,"ttl":0,"timeout":0,"round_robin":false,"executed":0,)"
            R"("history":null,"issued":0,"output":"","status":0,"total_state_change":0,"last_ok":0,)"
            R"("occurrences":0,"occurrences_watermark":0,"output_metric_format":"",)"
            R"("output_metric_handlers":null,"env_vars":null,"metadata":{},"secrets":null})");
}

TEST(CheckTest, JsonConstWriterLeavesRecord) {
  // Writing [] for an absent list must be a matter of output only. Filling in the lists on the
  // record instead would make them present, and a later comparison or encoding could then see a
  // record that writing had changed.
  const Check c{};
  const std::string out = Json(c);
  EXPECT_NE(out.find(R"("handlers":[],)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("subscriptions":[],)"), std::string::npos) << out;
  EXPECT_FALSE(c.Subscriptions.present());
  EXPECT_FALSE(c.Handlers.present());
}

TEST(CheckTest, JsonPopulated) {
  Check c{};
  c.Command = "check-cpu.sh -w 75 && echo <done>";
  c.Handlers = {"slack"};
  c.HighFlapThreshold = 60;
  c.Interval = 30;
  c.LowFlapThreshold = 20;
  c.Publish = true;
  c.RuntimeAssets = {"cpu-check"};
  c.Subscriptions = {"linux"};
  c.ProxyEntityName = "proxy";
  c.CheckHooks = {HookList{.Hooks = {"h1"}, .Type = "critical"}};
  c.Stdin = true;
  c.Subdue = MondayWindow("9:00AM", "5:00PM");
  c.Ttl = 90;
  c.Timeout = 10;
  c.ProxyRequests = Proxy(true, 50);
  c.RoundRobin = true;
  c.Duration = 1.5;
  c.Executed = 1700000000;
  // Flapping is set to show that it is dropped: the history entry in the expected text has only
  // status and executed.
  c.History = {CheckHistory{.Status = 1, .Executed = 1699999990, .Flapping = true}};
  c.Issued = 1699999999;
  c.Output = "ok\n";
  c.State = "passing";
  c.TotalStateChange = 5;
  c.LastOK = 1700000000;
  c.Occurrences = 3;
  c.OccurrencesWatermark = 4;
  c.Silenced = {"linux:*"};
  c.OutputMetricFormat = "influxdb_line";
  c.OutputMetricHandlers = {"influx"};
  c.EnvVars = {"A=B"};
  c.ObjectMeta = ObjectMeta{.Name = "cpu", .Namespace = "default", .Labels = {{"team", "ops"}}};
  c.MaxOutputSize = 1024;
  c.DiscardOutput = true;
  c.Secrets = {std::make_shared<Secret>(Secret{.Name = "token", .Secret = "vault"})};
  c.ExtendedAttributes = "never in JSON";

  const std::string hooks = Json(c.CheckHooks[0]);  // check hooks are written by their own writer
  // The comparison below is on the full text, so a new field needs its key at the exact place
  // where the writer puts it.
  const std::string out = Json(c);
  EXPECT_EQ(out,
            R"({"command":"check-cpu.sh -w 75 \u0026\u0026 echo \u003cdone\u003e","handlers":["slack"],)"
            R"("high_flap_threshold":60,"interval":30,"low_flap_threshold":20,"publish":true,)"
            R"("runtime_assets":["cpu-check"],"subscriptions":["linux"],"proxy_entity_name":"proxy",)"
            R"("check_hooks":[)" + hooks + R"(],"stdin":true,)"
            R"("subdue":{"days":{"monday":[{"begin":"9:00AM","end":"5:00PM"}]}},"ttl":90,"timeout":10,)"
            R"("proxy_requests":{"entity_attributes":null,"splay":true,"splay_coverage":50},)"
            R"("round_robin":true,"duration":1.5,"executed":1700000000,)"
            R"("history":[{"status":1,"executed":1699999990}],"issued":1699999999,"output":"ok\n",)"
            R"("state":"passing","status":0,"total_state_change":5,"last_ok":1700000000,"occurrences":3,)"
            R"("occurrences_watermark":4,"silenced":["linux:*"],"output_metric_format":"influxdb_line",)"
            R"("output_metric_handlers":["influx"],"env_vars":["A=B"],)"
            R"("metadata":{"name":"cpu","namespace":"default","labels":{"team":"ops"}},)"
            R"("max_output_size":1024,"discard_output":true,"secrets":[{"name":"token","secret":"vault"}]})");

  // The generic reader takes the text back (flapping and extended attributes are not in JSON).
  Check back{};
  // An Error converts to true on failure, so this asserts that reading succeeded; comparing a
  // half-read record would only add noise.
  ASSERT_FALSE(back.UnmarshalJSON(out));
  // Starts from the original and removes just the two values the text cannot carry, so a loss in
  // any other field that Equal compares still shows up.
  Check want = c;
  want.History = {CheckHistory{.Status = 1, .Executed = 1699999990}};
  want.ExtendedAttributes.reset();
  EXPECT_TRUE(back.Equal(want));
}

TEST(CheckTest, JsonNonFiniteDurationFails) {
  Check c{};
  // NaN is not equal to 0, so the field is not left out as empty, and JSON has no way to write it.
  // The writer must return an error instead of emitting text that readers would reject.
  c.Duration = std::nan("");
  EXPECT_EQ(Json(c), "error: json: unsupported value: NaN");
}

TEST(CheckConfigTest, JsonEmptyAndPresentLists) {
  // The same rules for unset fields as for Check, but without keys for results such as executed,
  // history, output and status, which a configuration does not have.
  CheckConfig c{};
  EXPECT_EQ(Json(c),
            R"({"handlers":[],"high_flap_threshold":0,"interval":0,"low_flap_threshold":0,"publish":false,)"
            R"("runtime_assets":null,"subscriptions":[],"proxy_entity_name":"","check_hooks":null,)"
            R"("stdin":false,"subdue":null,"ttl":0,"timeout":0,"round_robin":false,)"
            R"("output_metric_format":"","output_metric_handlers":null,"env_vars":null,"metadata":{},)"
            R"("secrets":null})");

  CheckConfig d = ValidCheckConfig();
  // Interval is still 60, a pair that Validate would refuse. The writer does not validate, so both
  // keys appear.
  d.Cron = "@daily";
  d.Handlers = {"a", "b"};
  d.Subscriptions = {"x"};
  d.ProxyRequests = Proxy(false, 0, kEmpty);  // present, empty: []
  d.MaxOutputSize = 7;
  d.ExtendedAttributes = "x";
  EXPECT_EQ(Json(d),
            R"({"handlers":["a","b"],"high_flap_threshold":0,"interval":60,"low_flap_threshold":0,)"
            R"("publish":false,"runtime_assets":null,"subscriptions":["x"],"proxy_entity_name":"",)"
            R"("check_hooks":null,"stdin":false,"subdue":null,"cron":"@daily","ttl":0,"timeout":0,)"
            R"("proxy_requests":{"entity_attributes":[],"splay":false,"splay_coverage":0},)"
            R"("round_robin":false,"output_metric_format":"","output_metric_handlers":null,)"
            R"("env_vars":null,"metadata":{"name":"disk","namespace":"default"},"max_output_size":7,)"
            R"("secrets":null})");
}

// ---- IsSubdued ----------------------------------------------------------------

TEST(CheckConfigTest, IsSubdued) {
  CheckConfig c = ValidCheckConfig();
  EXPECT_FALSE(c.IsSubdued());  // no subdue windows

  // From here on the pointer is set, and the ranges below are added through it.
  c.Subdue = std::make_shared<TimeWindowWhen>();
  EXPECT_FALSE(c.IsSubdued());  // windows without ranges

  // Only Begin is malformed. IsSubdued returns a plain bool, so a parse failure has no way to
  // reach the caller and the check goes on running.
  c.Subdue->Days.All.push_back(
      std::make_shared<TimeWindowTimeRange>(TimeWindowTimeRange{.Begin = "bad", .End = "1:00PM"}));
  EXPECT_FALSE(c.IsSubdued());  // a range that cannot be read counts as not subdued
}

// Sets the TZ variable for the life of the value, then puts back the one before.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* value) {
    // Copies the old value into a string before setenv runs, because the pointer from getenv may
    // stop being valid once the variable changes.
    if (const char* old = std::getenv("TZ")) old_ = old;
    // The last argument makes setenv overwrite an existing value. The environment belongs to the
    // whole process, so other code reading TZ sees the change as well.
    setenv("TZ", value, 1);
  }
  ~ScopedTZ() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      // Unset and empty are different states for TZ, so a variable that was absent before is
      // removed rather than set to "".
      unsetenv("TZ");
    }
  }

 private:
  // Empty when TZ was not set at construction; the destructor uses this to choose between
  // restoring and unsetting.
  std::optional<std::string> old_;
};

TEST(CheckConfigTest, IsSubduedAllDay) {
  // Clock ranges are laid on the UTC clock of the local date, so a whole-day
  // window covers every instant only where the local zone is UTC; the local
  // zone is the one the TZ variable names.
  const ScopedTZ utc("UTC");
  // Stops the test if the zone did not take effect, since the result of IsSubdued below would then
  // depend on the hour at which the test runs.
  ASSERT_EQ(clock::Now(tz::LocalZone()).utc_offset, 0);
  CheckConfig c = ValidCheckConfig();
  c.Subdue = std::make_shared<TimeWindowWhen>();
  auto range = [](const char* begin, const char* end) {
    return std::make_shared<TimeWindowTimeRange>(TimeWindowTimeRange{.Begin = begin, .End = end});
  };
  // The first range leaves out the last minute of the day; the second covers it by running from
  // 11:59PM across midnight. Together they leave no gap, so the result does not depend on the
  // current time.
  c.Subdue->Days.All = {range("12:00AM", "11:59PM"), range("11:59PM", "12:00AM")};
  EXPECT_TRUE(c.IsSubdued());

  // The zone must be looked up again after TZ changes: the same call gave 0 above and now gives
  // 32400 seconds. The two guards are destroyed in reverse order, so this one puts back "UTC" and
  // the first then restores the value from before the test.
  const ScopedTZ tokyo("Asia/Tokyo");
  EXPECT_EQ(clock::Now(tz::LocalZone()).utc_offset, 9 * 3600);
}

// ---- Construction from the getter set -------------------------------------------

TEST(CheckTest, NewCheckFromFace) {
  Check c = ValidCheck();
  c.Subdue = MondayWindow("9:00AM", "5:00PM");
  c.ProxyRequests = Proxy(true, 10);
  c.History = {CheckHistory{.Status = 2}};
  c.ExtendedAttributes = "ext";
  c.Duration = 0.25;

  // Builds a second record from the getters of the first, so a field left out of that path makes
  // the copy unequal.
  Check copy = NewCheckFromFace(c);
  EXPECT_TRUE(copy.Equal(c));
  // Compares the pointers, not the windows they point to: the copy is shallow, and a change made
  // through one record's Subdue is seen through the other.
  EXPECT_EQ(copy.Subdue, c.Subdue);  // references are shared
  EXPECT_EQ(copy.ProxyRequests, c.ProxyRequests);
  EXPECT_TRUE(c.TestProto().Equal(c));

  c.XXX_unrecognized = std::string("\xF8\x06\x01", 3);  // field 111, varint 1
  // TestProto rebuilds the record from the getters, which do not carry unrecognized bytes, while
  // Equal does compare them; so the record no longer equals its rebuilt copy.
  EXPECT_FALSE(c.TestProto().Equal(c));
  EXPECT_FALSE(c.TestProto().XXX_unrecognized);

  // Cleared first, so that the mismatch below can come only from the duration.
  c.XXX_unrecognized.reset();
  c.Duration = std::nan("");
  // NaN compares unequal to itself, so even a faithful copy of the field counts as different.
  EXPECT_FALSE(c.TestProto().Equal(c));
}

TEST(CheckConfigTest, NewCheckConfigFromFace) {
  CheckConfig c = ValidCheckConfig();
  c.Secrets = {std::make_shared<Secret>(Secret{.Name = "n", .Secret = "s"})};
  c.ExtendedAttributes = "ext";
  CheckConfig copy = NewCheckConfigFromFace(c);
  EXPECT_TRUE(copy.Equal(c));
  // The list is copied but its elements are shared: both records point to the same Secret object.
  EXPECT_EQ(copy.Secrets[0], c.Secrets[0]);
  EXPECT_TRUE(c.TestProto().Equal(c));

  c.XXX_unrecognized = std::string("\x10\x05", 2);  // field 2, not used by the message
  EXPECT_FALSE(c.TestProto().Equal(c));
}

}  // namespace
}  // namespace korvo::core::v2
