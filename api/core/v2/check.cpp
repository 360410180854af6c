#include "api/core/v2/check.h"

#include "api/core/v2/internal/codec.h"

namespace korvo::core::v2 {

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

KORVO_SCHEMA(CheckConfig, files::kCheck, 3,
             KORVO_FIELD(1, "command", Command, "command", kOmitEmpty),
             KORVO_FIELD(3, "handlers", Handlers, "handlers", kAlways),
             KORVO_FIELD(4, "high_flap_threshold", HighFlapThreshold, "high_flap_threshold", kAlways),
             KORVO_FIELD(5, "interval", Interval, "interval", kAlways),
             KORVO_FIELD(6, "low_flap_threshold", LowFlapThreshold, "low_flap_threshold", kAlways),
             KORVO_FIELD(9, "publish", Publish, "publish", kAlways),
             KORVO_FIELD(10, "runtime_assets", RuntimeAssets, "runtime_assets", kAlways),
             KORVO_FIELD(11, "subscriptions", Subscriptions, "subscriptions", kAlways),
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
KORVO_DEFINE_JSON(::korvo::core::v2::CheckConfig);
auto ::korvo::core::v2::CheckConfig::TestProto() const -> ::korvo::core::v2::CheckConfig { return NewCheckConfigFromFace(*this); }

KORVO_SCHEMA(Check, files::kCheck, 4,
             KORVO_FIELD(1, "command", Command, "command", kOmitEmpty),
             KORVO_FIELD(3, "handlers", Handlers, "handlers", kAlways),
             KORVO_FIELD(4, "high_flap_threshold", HighFlapThreshold, "high_flap_threshold", kAlways),
             KORVO_FIELD(5, "interval", Interval, "interval", kAlways),
             KORVO_FIELD(6, "low_flap_threshold", LowFlapThreshold, "low_flap_threshold", kAlways),
             KORVO_FIELD(9, "publish", Publish, "publish", kAlways),
             KORVO_FIELD(10, "runtime_assets", RuntimeAssets, "runtime_assets", kAlways),
             KORVO_FIELD(11, "subscriptions", Subscriptions, "subscriptions", kAlways),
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
KORVO_DEFINE_JSON(::korvo::core::v2::Check);
auto ::korvo::core::v2::Check::TestProto() const -> ::korvo::core::v2::Check { return NewCheckFromFace(*this); }

KORVO_SCHEMA(CheckHistory, files::kCheck, 5,
             KORVO_FIELD(1, "status", Status, "status", kAlways),
             KORVO_FIELD(2, "executed", Executed, "executed", kAlways),
             KORVO_FIELD(3, "flapping", Flapping, "", kNever));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::CheckHistory);
KORVO_DEFINE_JSON(::korvo::core::v2::CheckHistory);

}  // namespace korvo::core::v2
