/*
 * Holds the field tables and validation rules for checks, check configurations and the messages
 * around them. CheckConfig::Validate and Check::Validate each test the name and their own schedule
 * rules first, then go through the helpers they share, and end with the subdue windows. Validation
 * stops at the first broken rule, so a caller gets one error at a time and the order of the tests
 * decides which. CheckConfig::IsSubdued stands apart: it compares the subdue windows with the
 * current local time.
 */
#include "api/core/v2/check.h"

#include <utility>

#include "api/core/v2/internal/codec.h"
#include "api/core/v2/names.h"
#include "api/core/v2/paths.h"
#include "js/expressions.h"
#include "util/time/clock.h"
#include "util/cron/cron.h"
#include "util/strings/strings.h"

namespace korvo::core::v2 {
namespace {

// One constant serves as RBAC name, store prefix and URI segment for both check types, so changing
// it changes all three together.
constexpr std::string_view kChecks = "checks";

// The cron rules shared by checks and check configurations: an interval and a
// cron schedule exclude each other, and the schedule must parse.
Error validateCron(const std::string& cron, uint32_t interval) {
  // Both callers come here only with a non-empty cron, so an interval above 0 is already a
  // conflict: interval 60 with any schedule fails before the schedule is parsed.
  if (interval > 0) return Error::New("must only specify either an interval or a cron schedule");
  // A true result means the parse failed; the parser's own detail is replaced by this fixed
  // message.
  if (cron::ParseStandard(cron)) return Error::New("check cron string is invalid");
  return {};
}

// The ttl rule shared by checks and check configurations.
Error validateTtl(int64_t ttl, uint32_t interval) {
  // A ttl of 0 or less skips the rule. With interval 60, ttl 60 fails and 61 passes; with interval
  // 0, any positive ttl passes. The cast widens the unsigned interval to 64 bits, so the
  // comparison is signed and loses no value.
  if (ttl > 0 && ttl <= static_cast<int64_t>(interval))
    return Error::New("ttl must be greater than check interval");
  return {};
}

// The rules shared by checks and check configurations, from the runtime asset
// names to the environment variables.
template <class R>
Error validateShared(const R& r) {
  // The template reads fields by name, so Check and CheckConfig must spell them alike. The order
  // of the blocks below decides which message appears when several rules are broken.
  for (const std::string& asset : r.RuntimeAssets) {
    if (Error e = ValidateAssetName(asset)) return Error::New("asset's " + e.message());
  }
  // An empty list passes; only an empty entry within it is refused.
  for (const std::string& subscription : r.Subscriptions) {
    if (subscription.empty()) return Error::New("subscriptions cannot be empty strings");
  }
  // The proxy entity name is optional, so ValidateName runs only when one is given.
  if (!r.ProxyEntityName.empty()) {
    if (Error e = ValidateName(r.ProxyEntityName)) return Error::New("proxy entity name " + e.message());
  }
  // An absent Ref means there are no proxy requests to test; the guard also keeps the call from
  // going through a null reference. The error is passed on without a prefix.
  if (r.ProxyRequests) {
    if (Error e = r.ProxyRequests->Validate()) return e;
  }
  if (!r.OutputMetricFormat.empty()) {
    if (Error e = ValidateOutputMetricFormat(r.OutputMetricFormat)) return e;
  }
  // A threshold of 0 switches this test off, in line with isFlapping, which never reports flapping
  // when either is 0. Low 20 with high 30 passes; low 20 with high 20 fails, since the low one
  // must be strictly smaller.
  if (r.LowFlapThreshold != 0 && r.HighFlapThreshold != 0 && r.LowFlapThreshold >= r.HighFlapThreshold)
    return Error::New("invalid flap thresholds");
  return ValidateEnvVars(r.EnvVars.items());
}

// Without subdue windows the result is an empty Error, which callers read as success.
Error validateSubdue(const Ref<TimeWindowWhen>& subdue) { return subdue ? subdue->Validate() : Error(); }

}  // namespace

const std::vector<std::string>& OutputMetricFormats() {
  // Built once on the first call and kept for the rest of the program, so the returned reference
  // stays valid for callers.
  static const std::vector<std::string> formats = {"nagios_perfdata", "graphite_plaintext", "opentsdb_line",
                                                   "influxdb_line"};
  return formats;
}

Error ValidateOutputMetricFormat(std::string_view format) {
  // An empty format is not in the list and fails here; validateShared skips the call for an empty
  // one, which keeps the field optional there.
  if (strings::InArray(format, OutputMetricFormats())) return {};
  return Error::New("output metric format is not valid");
}

// The number after files::kCheck runs from 0 here to 5 at CheckHistory, in the order of the
// schemas below, and no two messages share one.
KORVO_SCHEMA(CheckRequest, files::kCheck, 0,
             KORVO_FIELD(1, "config", Config, "config", kOmitEmpty),
             KORVO_FIELD(2, "assets", Assets, "assets", kAlways),
             KORVO_FIELD(3, "hooks", Hooks, "hooks", kAlways),
             KORVO_FIELD(4, "Issued", Issued, "issued", kAlways),
             KORVO_FIELD(5, "hook_assets", HookAssets, "hook_assets", kAlways),
             KORVO_FIELD(6, "secrets", Secrets, "secrets", kOmitEmpty));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::CheckRequest);
KORVO_DEFINE_JSON(::korvo::core::v2::CheckRequest);

KORVO_SCHEMA(AssetList, files::kCheck, 1,
             KORVO_FIELD(1, "assets", Assets, "assets", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::AssetList);
KORVO_DEFINE_JSON(::korvo::core::v2::AssetList);

KORVO_SCHEMA(ProxyRequests, files::kCheck, 2,
             KORVO_FIELD(1, "entity_attributes", EntityAttributes, "entity_attributes", kAlways),
             KORVO_FIELD(2, "splay", Splay, "splay", kAlways),
             KORVO_FIELD(3, "splay_coverage", SplayCoverage, "splay_coverage", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::ProxyRequests);
KORVO_DEFINE_JSON(::korvo::core::v2::ProxyRequests);

Error ProxyRequests::Validate() const {
  // The coverage is unsigned, so only the upper bound needs a test; 100 itself passes.
  if (SplayCoverage > 100) return Error::New("proxy request splay coverage must be between 0 and 100");
  // Coverage 0 is accepted only while splay is off. With splay on, 0 fails and 1 to 100 pass.
  if (Splay && SplayCoverage == 0)
    return Error::New("proxy request splay coverage must be greater than 0 if splay is enabled");
  // The expressions are parsed last, so a coverage error hides a syntax error until it is
  // corrected.
  return js::ParseExpressions(EntityAttributes.items());
}

// Numbers 2, 7, 8 and 25 are not used here. Above 21 the numbering parts from Check's:
// output_metric_format is 22 here but 35 there, where 22 is the duration. A number taken from one
// table must therefore not be assumed for the other.
KORVO_SCHEMA(CheckConfig, files::kCheck, 3,
             KORVO_FIELD(1, "command", Command, "command", kOmitEmpty),
             KORVO_FIELD(3, "handlers", Handlers, "handlers", kArray),
             KORVO_FIELD(4, "high_flap_threshold", HighFlapThreshold, "high_flap_threshold", kAlways),
             KORVO_FIELD(5, "interval", Interval, "interval", kAlways),
             KORVO_FIELD(6, "low_flap_threshold", LowFlapThreshold, "low_flap_threshold", kAlways),
             KORVO_FIELD(9, "publish", Publish, "publish", kAlways),
             KORVO_FIELD(10, "runtime_assets", RuntimeAssets, "runtime_assets", kAlways),
             KORVO_FIELD(11, "subscriptions", Subscriptions, "subscriptions", kArray),
             KORVO_FIELD(12, "ExtendedAttributes", ExtendedAttributes, "", kNever),
             KORVO_FIELD(13, "proxy_entity_name", ProxyEntityName, "proxy_entity_name", kAlways),
             KORVO_FIELD(14, "check_hooks", CheckHooks, "check_hooks", kAlways),
             KORVO_FIELD(15, "stdin", Stdin, "stdin", kAlways),
             KORVO_FIELD(16, "subdue", Subdue, "subdue", kAlways),
             KORVO_FIELD(17, "cron", Cron, "cron", kOmitEmpty),
             KORVO_FIELD(18, "ttl", Ttl, "ttl", kAlways),
             KORVO_FIELD(19, "timeout", Timeout, "timeout", kAlways),
             KORVO_FIELD(20, "proxy_requests", ProxyRequests, "proxy_requests", kOmitEmpty),
             KORVO_FIELD(21, "round_robin", RoundRobin, "round_robin", kAlways),
             KORVO_FIELD(22, "output_metric_format", OutputMetricFormat, "output_metric_format", kAlways),
             KORVO_FIELD(23, "output_metric_handlers", OutputMetricHandlers, "output_metric_handlers", kAlways),
             KORVO_FIELD(24, "env_vars", EnvVars, "env_vars", kAlways),
             KORVO_FIELD(26, "metadata", ObjectMeta, "metadata", kAlways),
             KORVO_FIELD(27, "max_output_size", MaxOutputSize, "max_output_size", kOmitEmpty),
             KORVO_FIELD(28, "discard_output", DiscardOutput, "discard_output", kOmitEmpty),
             KORVO_FIELD(29, "secrets", Secrets, "secrets", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::CheckConfig);
// Checks write absent handlers and subscriptions as [] (the kArray rule above).
KORVO_DEFINE_JSON(::korvo::core::v2::CheckConfig);
auto ::korvo::core::v2::CheckConfig::TestProto() const -> ::korvo::core::v2::CheckConfig { return NewCheckConfigFromFace(*this); }

std::string CheckConfig::RBACName() const { return std::string(kChecks); }
std::string CheckConfig::StorePrefix() const { return std::string(kChecks); }
std::string CheckConfig::URIPath() const {
  return NamespacedURIPath(kChecks, ObjectMeta.Namespace, ObjectMeta.Name);
}

Error CheckConfig::Validate() const {
  if (Error e = ValidateName(ObjectMeta.Name)) return Error::New("check name " + e.message());
  // This block and the next test together demand exactly one kind of schedule: interval 60 without
  // cron passes, a valid cron with interval 0 passes, and both or neither fail. Publish plays no
  // part, unlike in Check::Validate.
  if (!Cron.empty()) {
    if (Error e = validateCron(Cron, Interval)) return e;
  }
  if (Interval == 0 && Cron.empty())
    return Error::New("check interval must be greater than 0 or a valid cron schedule must be provided");
  // The namespace is required for a configuration; Check::Validate does not test it.
  if (ObjectMeta.Namespace.empty()) return Error::New("namespace must be set");
  // A configuration with a cron schedule has interval 0 by this point, so its ttl is not limited
  // from below by the interval.
  if (Error e = validateTtl(Ttl, Interval)) return e;
  if (Error e = validateShared(*this)) return e;
  return validateSubdue(Subdue);
}

bool CheckConfig::IsSubdued() const {
  if (!Subdue) return false;
  // The time is read anew on each call in the machine's local zone, so the answer can change
  // between calls and differ between hosts.
  const Result<bool> inside = Subdue->InWindows(clock::Now(tz::Local()));
  // The ok test must come first, because the value may be read only when the window test
  // succeeded.
  return inside.ok() && *inside;
}

// Up to 21 the numbers match CheckConfig's, except that ExtendedAttributes is 99 here and 12
// there. The run results, such as duration, status and history, start at 22.
KORVO_SCHEMA(Check, files::kCheck, 4,
             KORVO_FIELD(1, "command", Command, "command", kOmitEmpty),
             KORVO_FIELD(3, "handlers", Handlers, "handlers", kArray),
             KORVO_FIELD(4, "high_flap_threshold", HighFlapThreshold, "high_flap_threshold", kAlways),
             KORVO_FIELD(5, "interval", Interval, "interval", kAlways),
             KORVO_FIELD(6, "low_flap_threshold", LowFlapThreshold, "low_flap_threshold", kAlways),
             KORVO_FIELD(9, "publish", Publish, "publish", kAlways),
             KORVO_FIELD(10, "runtime_assets", RuntimeAssets, "runtime_assets", kAlways),
             KORVO_FIELD(11, "subscriptions", Subscriptions, "subscriptions", kArray),
             KORVO_FIELD(13, "proxy_entity_name", ProxyEntityName, "proxy_entity_name", kAlways),
             KORVO_FIELD(14, "check_hooks", CheckHooks, "check_hooks", kAlways),
             KORVO_FIELD(15, "stdin", Stdin, "stdin", kAlways),
             KORVO_FIELD(16, "subdue", Subdue, "subdue", kAlways),
             KORVO_FIELD(17, "cron", Cron, "cron", kOmitEmpty),
             KORVO_FIELD(18, "ttl", Ttl, "ttl", kAlways),
             KORVO_FIELD(19, "timeout", Timeout, "timeout", kAlways),
             KORVO_FIELD(20, "proxy_requests", ProxyRequests, "proxy_requests", kOmitEmpty),
             KORVO_FIELD(21, "round_robin", RoundRobin, "round_robin", kAlways),
             KORVO_FIELD(22, "duration", Duration, "duration", kOmitEmpty),
             KORVO_FIELD(23, "executed", Executed, "executed", kAlways),
             KORVO_FIELD(24, "history", History, "history", kAlways),
             KORVO_FIELD(25, "issued", Issued, "issued", kAlways),
             KORVO_FIELD(26, "output", Output, "output", kAlways),
             KORVO_FIELD(27, "state", State, "state", kOmitEmpty),
             KORVO_FIELD(28, "status", Status, "status", kAlways),
             KORVO_FIELD(29, "total_state_change", TotalStateChange, "total_state_change", kAlways),
             KORVO_FIELD(30, "last_ok", LastOK, "last_ok", kAlways),
             KORVO_FIELD(31, "occurrences", Occurrences, "occurrences", kAlways),
             KORVO_FIELD(32, "occurrences_watermark", OccurrencesWatermark, "occurrences_watermark", kAlways),
             KORVO_FIELD(33, "silenced", Silenced, "silenced", kOmitEmpty),
             KORVO_FIELD(34, "hooks", Hooks, "hooks", kOmitEmpty),
             KORVO_FIELD(35, "output_metric_format", OutputMetricFormat, "output_metric_format", kAlways),
             KORVO_FIELD(36, "output_metric_handlers", OutputMetricHandlers, "output_metric_handlers", kAlways),
             KORVO_FIELD(37, "env_vars", EnvVars, "env_vars", kAlways),
             KORVO_FIELD(38, "metadata", ObjectMeta, "metadata", kAlways),
             KORVO_FIELD(39, "max_output_size", MaxOutputSize, "max_output_size", kOmitEmpty),
             KORVO_FIELD(40, "discard_output", DiscardOutput, "discard_output", kOmitEmpty),
             KORVO_FIELD(41, "secrets", Secrets, "secrets", kAlways),
             KORVO_FIELD(99, "ExtendedAttributes", ExtendedAttributes, "", kNever));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::Check);
// Checks write absent handlers and subscriptions as [] (the kArray rule above).
KORVO_DEFINE_JSON(::korvo::core::v2::Check);
auto ::korvo::core::v2::Check::TestProto() const -> ::korvo::core::v2::Check { return NewCheckFromFace(*this); }

std::string Check::RBACName() const { return std::string(kChecks); }
// The name is stored as given; a bad one is reported only when Validate runs.
void Check::SetName(std::string name) { ObjectMeta.Name = std::move(name); }
std::string Check::StorePrefix() const { return std::string(kChecks); }
std::string Check::URIPath() const {
  return NamespacedURIPath(kChecks, ObjectMeta.Namespace, ObjectMeta.Name);
}

Error Check::Validate() const {
  if (Error e = ValidateName(ObjectMeta.Name)) return Error::New("check name " + e.message());
  // The schedule rules bind only a published check. With Publish off, a check may hold both an
  // interval and a cron, a malformed cron, or neither; with Publish on, a cron needs interval 0,
  // and without a cron the interval must be at least 1.
  if (Publish) {
    if (!Cron.empty()) {
      if (Error e = validateCron(Cron, Interval)) return e;
    } else if (Interval == 0) {
      return Error::New("check interval must be greater than or equal to 1");
    }
  }
  // This runs whether or not the check is published, so an unpublished check with interval 60
  // still needs a ttl of 61 or more, or none.
  if (Error e = validateTtl(Ttl, Interval)) return e;
  // This matters for short or zero intervals: with interval 2, ttl 3 passes the rule above but
  // fails here, while 5 passes both. With interval 10, ttl 4 has already failed above with the
  // other message. A ttl of 0 or less passes.
  if (Ttl > 0 && Ttl < 5) return Error::New("minimum ttl is 5 seconds");
  if (Error e = validateShared(*this)) return e;
  // The field is signed, so a negative size can be held and must be refused; 0 passes.
  if (MaxOutputSize < 0) return Error::New("MaxOutputSize must be >= 0");
  return validateSubdue(Subdue);
}

// Flapping has a field number but takes the kNever rule and no JSON name, unlike the other two. It
// matters to isFlapping, which picks its threshold by whether the entry before the newest was
// flapping.
KORVO_SCHEMA(CheckHistory, files::kCheck, 5,
             KORVO_FIELD(1, "status", Status, "status", kAlways),
             KORVO_FIELD(2, "executed", Executed, "executed", kAlways),
             KORVO_FIELD(3, "flapping", Flapping, "", kNever));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::CheckHistory);
KORVO_DEFINE_JSON(::korvo::core::v2::CheckHistory);

}  // namespace korvo::core::v2
