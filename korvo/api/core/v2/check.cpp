/*
 * Validates checks and check configurations, and tells whether a configuration is inside its
 * subdue windows now. Both Validate methods go from the name through schedule, ttl and shared
 * rules to the subdue windows and stop at the first failure, so the order decides which message a
 * caller sees when several fields are wrong. The template holds what the two types have in common,
 * while the schedule rules stay in each method because they differ.
 */
#include "korvo/api/core/v2/check.h"

#include <utility>

#include "korvo/api/core/v2/names.h"
#include "korvo/api/core/v2/paths.h"
#include "korvo/js/expressions.h"
#include "korvo/util/cron/cron.h"
#include "korvo/util/strings/strings.h"
#include "korvo/util/time/clock.h"

namespace korvo::core::v2 {
namespace {

// The cron rules shared by checks and check configurations: an interval and a
// cron schedule exclude each other, and the schedule must parse.
Error validateCron(const std::string& cron, uint32_t interval) {
  // Both callers come here only with a non-empty cron string, so any positive interval is already
  // a conflict.
  if (interval > 0) return Error::New("must only specify either an interval or a cron schedule");
  if (cron::ParseStandard(cron)) return Error::New("check cron string is invalid");
  return {};
}

// The ttl rule shared by checks and check configurations.
Error validateTtl(int64_t ttl, uint32_t interval) {
  // With interval 60 a ttl of 60 is refused and 61 passes; a ttl of 0 or less skips the rule.
  if (ttl > 0 && ttl <= static_cast<int64_t>(interval))
    return Error::New("ttl must be greater than check interval");
  return {};
}

// The rules shared by checks and check configurations, from the runtime asset
// names to the environment variables.
template <class R>
Error validateShared(const R& r) {
  for (const std::string& asset : r.RuntimeAssets) {
    if (Error e = ValidateAssetName(asset)) return Error::New("asset's " + e.message());
  }
  for (const std::string& subscription : r.Subscriptions) {
    if (subscription.empty()) return Error::New("subscriptions cannot be empty strings");
  }
  if (!r.ProxyEntityName.empty()) {
    if (Error e = ValidateName(r.ProxyEntityName)) return Error::New("proxy entity name " + e.message());
  }
  if (r.ProxyRequests) {
    if (Error e = r.ProxyRequests->Validate()) return e;
  }
  if (!r.OutputMetricFormat.empty()) {
    if (Error e = ValidateOutputMetricFormat(r.OutputMetricFormat)) return e;
  }
  // A zero threshold counts as not given, so the pair is compared only when both are set: low 20
  // with high 20 is refused, low 20 with high 0 passes.
  if (r.LowFlapThreshold != 0 && r.HighFlapThreshold != 0 && r.LowFlapThreshold >= r.HighFlapThreshold)
    return Error::New("invalid flap thresholds");
  return ValidateEnvVars(r.EnvVars.items());
}

Error validateSubdue(const Ref<TimeWindowWhen>& subdue) { return subdue ? subdue->Validate() : Error(); }

}  // namespace

const std::vector<std::string>& OutputMetricFormats() {
  static const std::vector<std::string> formats = {"nagios_perfdata", "graphite_plaintext", "opentsdb_line",
                                                   "influxdb_line"};
  return formats;
}

Error ValidateOutputMetricFormat(std::string_view format) {
  if (strings::InArray(format, OutputMetricFormats())) return {};
  return Error::New("output metric format is not valid");
}




Error ProxyRequests::Validate() const {
  if (SplayCoverage > 100) return Error::New("proxy request splay coverage must be between 0 and 100");
  if (Splay && SplayCoverage == 0)
    return Error::New("proxy request splay coverage must be greater than 0 if splay is enabled");
  return js::ParseExpressions(EntityAttributes.items());
}

Error CheckConfig::Validate() const {
  if (Error e = ValidateName(ObjectMeta.Name)) return Error::New("check name " + e.message());
  if (!Cron.empty()) {
    if (Error e = validateCron(Cron, Interval)) return e;
  }
  // Past this point exactly one schedule is set: validateCron has refused a cron string beside an
  // interval, and this test refuses having neither.
  if (Interval == 0 && Cron.empty())
    return Error::New("check interval must be greater than 0 or a valid cron schedule must be provided");
  if (ObjectMeta.Namespace.empty()) return Error::New("namespace must be set");
  if (Error e = validateTtl(Ttl, Interval)) return e;
  if (Error e = validateShared(*this)) return e;
  return validateSubdue(Subdue);
}

bool CheckConfig::IsSubdued() const {
  if (!Subdue) return false;
  const Result<bool> inside = Subdue->InWindows(clock::Now(tz::LocalZone()));
  // Windows that cannot be evaluated count as not subdued.
  return inside.ok() && *inside;
}

void Check::SetName(std::string name) { ObjectMeta.Name = std::move(name); }

Error Check::Validate() const {
  if (Error e = ValidateName(ObjectMeta.Name)) return Error::New("check name " + e.message());
  // An unpublished check skips the schedule rules, so it may carry neither an interval nor a cron
  // string, or both.
  if (Publish) {
    if (!Cron.empty()) {
      if (Error e = validateCron(Cron, Interval)) return e;
    } else if (Interval == 0) {
      return Error::New("check interval must be greater than or equal to 1");
    }
  }
  if (Error e = validateTtl(Ttl, Interval)) return e;
  // A ttl of 3 with interval 1 passes validateTtl and stops here; check configurations have no
  // such minimum.
  if (Ttl > 0 && Ttl < 5) return Error::New("minimum ttl is 5 seconds");
  if (Error e = validateShared(*this)) return e;
  if (MaxOutputSize < 0) return Error::New("MaxOutputSize must be >= 0");
  return validateSubdue(Subdue);
}


}  // namespace korvo::core::v2
