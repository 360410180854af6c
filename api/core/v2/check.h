// Checks, check configurations, check requests, asset lists, proxy requests and check history.
#pragma once

#include "api/core/v2/asset.h"
#include "api/core/v2/hook.h"
#include "api/core/v2/meta.h"
#include "api/core/v2/time_window.h"
#include "api/core/v2/secret.h"

namespace korvo::core::v2 {

// The accepted output metric formats, in this order: "nagios_perfdata",
// "graphite_plaintext", "opentsdb_line", "influxdb_line".
const std::vector<std::string>& OutputMetricFormats();

// No error when `format` is exactly one of OutputMetricFormats (letter case
// counts), otherwise "output metric format is not valid".
korvo::Error ValidateOutputMetricFormat(std::string_view format);

struct CheckHistory {
  uint32_t Status = 0;
  int64_t Executed = 0;
  bool Flapping = false;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::CheckHistory)

  const uint32_t& GetStatus() const { return Status; }
  const int64_t& GetExecuted() const { return Executed; }
  const bool& GetFlapping() const { return Flapping; }
};

struct ProxyRequests {
  List<std::string> EntityAttributes;
  bool Splay = false;
  uint32_t SplayCoverage = 0;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::ProxyRequests)

  const List<std::string>& GetEntityAttributes() const { return EntityAttributes; }
  const bool& GetSplay() const { return Splay; }
  const uint32_t& GetSplayCoverage() const { return SplayCoverage; }

  // The splay coverage rules, then the syntax of the entity-attribute expressions.
  korvo::Error Validate() const;
};

struct AssetList {
  List<::korvo::core::v2::Asset> Assets;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::AssetList)

  const List<::korvo::core::v2::Asset>& GetAssets() const { return Assets; }
};

struct CheckConfig {
  std::string Command;
  List<std::string> Handlers;
  uint32_t HighFlapThreshold = 0;
  uint32_t Interval = 0;
  uint32_t LowFlapThreshold = 0;
  bool Publish = false;
  List<std::string> RuntimeAssets;
  List<std::string> Subscriptions;
  Bytes ExtendedAttributes;
  std::string ProxyEntityName;
  List<::korvo::core::v2::HookList> CheckHooks;
  bool Stdin = false;
  Ref<::korvo::core::v2::TimeWindowWhen> Subdue;
  std::string Cron;
  int64_t Ttl = 0;
  uint32_t Timeout = 0;
  Ref<::korvo::core::v2::ProxyRequests> ProxyRequests;
  bool RoundRobin = false;
  std::string OutputMetricFormat;
  List<std::string> OutputMetricHandlers;
  List<std::string> EnvVars;
  ::korvo::core::v2::ObjectMeta ObjectMeta;
  int64_t MaxOutputSize = 0;
  bool DiscardOutput = false;
  List<Ref<::korvo::core::v2::Secret>> Secrets;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::CheckConfig)

  const std::string& GetCommand() const { return Command; }
  const List<std::string>& GetHandlers() const { return Handlers; }
  const uint32_t& GetHighFlapThreshold() const { return HighFlapThreshold; }
  const uint32_t& GetInterval() const { return Interval; }
  const uint32_t& GetLowFlapThreshold() const { return LowFlapThreshold; }
  const bool& GetPublish() const { return Publish; }
  const List<std::string>& GetRuntimeAssets() const { return RuntimeAssets; }
  const List<std::string>& GetSubscriptions() const { return Subscriptions; }
  const Bytes& GetExtendedAttributes() const { return ExtendedAttributes; }
  const std::string& GetProxyEntityName() const { return ProxyEntityName; }
  const List<::korvo::core::v2::HookList>& GetCheckHooks() const { return CheckHooks; }
  const bool& GetStdin() const { return Stdin; }
  const Ref<::korvo::core::v2::TimeWindowWhen>& GetSubdue() const { return Subdue; }
  const std::string& GetCron() const { return Cron; }
  const int64_t& GetTtl() const { return Ttl; }
  const uint32_t& GetTimeout() const { return Timeout; }
  const Ref<::korvo::core::v2::ProxyRequests>& GetProxyRequests() const { return ProxyRequests; }
  const bool& GetRoundRobin() const { return RoundRobin; }
  const std::string& GetOutputMetricFormat() const { return OutputMetricFormat; }
  const List<std::string>& GetOutputMetricHandlers() const { return OutputMetricHandlers; }
  const List<std::string>& GetEnvVars() const { return EnvVars; }
  const ::korvo::core::v2::ObjectMeta& GetObjectMeta() const { return ObjectMeta; }
  const int64_t& GetMaxOutputSize() const { return MaxOutputSize; }
  const bool& GetDiscardOutput() const { return DiscardOutput; }
  const List<Ref<::korvo::core::v2::Secret>>& GetSecrets() const { return Secrets; }
  KORVO_METADATA_GETTERS
  const ::korvo::core::v2::CheckConfig& Proto() const { return *this; }
  ::korvo::core::v2::CheckConfig TestProto() const;

  // Resource operations; the store prefix and RBAC name are "checks".
  std::string RBACName() const;
  KORVO_METADATA_SETTERS
  std::string StorePrefix() const;
  std::string URIPath() const;
  korvo::Error Validate() const;

  // Whether the current local time lies in a subdue window; false without
  // subdue windows or when a window cannot be read.
  bool IsSubdued() const;

};

// The getter set of CheckConfig: any type offering these getters can build one.
template <class F>
concept CheckConfigFace = requires(const F& f) {
  f.GetCheckHooks();
  f.GetCommand();
  f.GetCron();
  f.GetDiscardOutput();
  f.GetEnvVars();
  f.GetExtendedAttributes();
  f.GetHandlers();
  f.GetHighFlapThreshold();
  f.GetInterval();
  f.GetLowFlapThreshold();
  f.GetMaxOutputSize();
  f.GetObjectMeta();
  f.GetOutputMetricFormat();
  f.GetOutputMetricHandlers();
  f.GetProxyEntityName();
  f.GetProxyRequests();
  f.GetPublish();
  f.GetRoundRobin();
  f.GetRuntimeAssets();
  f.GetSecrets();
  f.GetStdin();
  f.GetSubdue();
  f.GetSubscriptions();
  f.GetTimeout();
  f.GetTtl();
  f.Proto();
};

// A new CheckConfig filled from the getters in field order; references are shared, and
// unrecognised wire bytes are not carried over.
template <CheckConfigFace F>
CheckConfig NewCheckConfigFromFace(const F& face) {
  CheckConfig x;
  x.Command = face.GetCommand();
  x.Handlers = face.GetHandlers();
  x.HighFlapThreshold = face.GetHighFlapThreshold();
  x.Interval = face.GetInterval();
  x.LowFlapThreshold = face.GetLowFlapThreshold();
  x.Publish = face.GetPublish();
  x.RuntimeAssets = face.GetRuntimeAssets();
  x.Subscriptions = face.GetSubscriptions();
  x.ExtendedAttributes = face.GetExtendedAttributes();
  x.ProxyEntityName = face.GetProxyEntityName();
  x.CheckHooks = face.GetCheckHooks();
  x.Stdin = face.GetStdin();
  x.Subdue = face.GetSubdue();
  x.Cron = face.GetCron();
  x.Ttl = face.GetTtl();
  x.Timeout = face.GetTimeout();
  x.ProxyRequests = face.GetProxyRequests();
  x.RoundRobin = face.GetRoundRobin();
  x.OutputMetricFormat = face.GetOutputMetricFormat();
  x.OutputMetricHandlers = face.GetOutputMetricHandlers();
  x.EnvVars = face.GetEnvVars();
  x.ObjectMeta = face.GetObjectMeta();
  x.MaxOutputSize = face.GetMaxOutputSize();
  x.DiscardOutput = face.GetDiscardOutput();
  x.Secrets = face.GetSecrets();
  return x;
}

struct CheckRequest {
  Ref<::korvo::core::v2::CheckConfig> Config;
  List<::korvo::core::v2::Asset> Assets;
  List<::korvo::core::v2::HookConfig> Hooks;
  int64_t Issued = 0;
  Map<Ref<::korvo::core::v2::AssetList>> HookAssets;
  List<std::string> Secrets;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::CheckRequest)

  const Ref<::korvo::core::v2::CheckConfig>& GetConfig() const { return Config; }
  const List<::korvo::core::v2::Asset>& GetAssets() const { return Assets; }
  const List<::korvo::core::v2::HookConfig>& GetHooks() const { return Hooks; }
  const int64_t& GetIssued() const { return Issued; }
  const Map<Ref<::korvo::core::v2::AssetList>>& GetHookAssets() const { return HookAssets; }
  const List<std::string>& GetSecrets() const { return Secrets; }
};

struct Check {
  std::string Command;
  List<std::string> Handlers;
  uint32_t HighFlapThreshold = 0;
  uint32_t Interval = 0;
  uint32_t LowFlapThreshold = 0;
  bool Publish = false;
  List<std::string> RuntimeAssets;
  List<std::string> Subscriptions;
  std::string ProxyEntityName;
  List<::korvo::core::v2::HookList> CheckHooks;
  bool Stdin = false;
  Ref<::korvo::core::v2::TimeWindowWhen> Subdue;
  std::string Cron;
  int64_t Ttl = 0;
  uint32_t Timeout = 0;
  Ref<::korvo::core::v2::ProxyRequests> ProxyRequests;
  bool RoundRobin = false;
  double Duration = 0;
  int64_t Executed = 0;
  List<::korvo::core::v2::CheckHistory> History;
  int64_t Issued = 0;
  std::string Output;
  std::string State;
  uint32_t Status = 0;
  uint32_t TotalStateChange = 0;
  int64_t LastOK = 0;
  int64_t Occurrences = 0;
  int64_t OccurrencesWatermark = 0;
  List<std::string> Silenced;
  List<Ref<::korvo::core::v2::Hook>> Hooks;
  std::string OutputMetricFormat;
  List<std::string> OutputMetricHandlers;
  List<std::string> EnvVars;
  ::korvo::core::v2::ObjectMeta ObjectMeta;
  int64_t MaxOutputSize = 0;
  bool DiscardOutput = false;
  List<Ref<::korvo::core::v2::Secret>> Secrets;
  Bytes ExtendedAttributes;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::Check)

  const std::string& GetCommand() const { return Command; }
  const List<std::string>& GetHandlers() const { return Handlers; }
  const uint32_t& GetHighFlapThreshold() const { return HighFlapThreshold; }
  const uint32_t& GetInterval() const { return Interval; }
  const uint32_t& GetLowFlapThreshold() const { return LowFlapThreshold; }
  const bool& GetPublish() const { return Publish; }
  const List<std::string>& GetRuntimeAssets() const { return RuntimeAssets; }
  const List<std::string>& GetSubscriptions() const { return Subscriptions; }
  const std::string& GetProxyEntityName() const { return ProxyEntityName; }
  const List<::korvo::core::v2::HookList>& GetCheckHooks() const { return CheckHooks; }
  const bool& GetStdin() const { return Stdin; }
  const Ref<::korvo::core::v2::TimeWindowWhen>& GetSubdue() const { return Subdue; }
  const std::string& GetCron() const { return Cron; }
  const int64_t& GetTtl() const { return Ttl; }
  const uint32_t& GetTimeout() const { return Timeout; }
  const Ref<::korvo::core::v2::ProxyRequests>& GetProxyRequests() const { return ProxyRequests; }
  const bool& GetRoundRobin() const { return RoundRobin; }
  const double& GetDuration() const { return Duration; }
  const int64_t& GetExecuted() const { return Executed; }
  const List<::korvo::core::v2::CheckHistory>& GetHistory() const { return History; }
  const int64_t& GetIssued() const { return Issued; }
  const std::string& GetOutput() const { return Output; }
  const std::string& GetState() const { return State; }
  const uint32_t& GetStatus() const { return Status; }
  const uint32_t& GetTotalStateChange() const { return TotalStateChange; }
  const int64_t& GetLastOK() const { return LastOK; }
  const int64_t& GetOccurrences() const { return Occurrences; }
  const int64_t& GetOccurrencesWatermark() const { return OccurrencesWatermark; }
  const List<std::string>& GetSilenced() const { return Silenced; }
  const List<Ref<::korvo::core::v2::Hook>>& GetHooks() const { return Hooks; }
  const std::string& GetOutputMetricFormat() const { return OutputMetricFormat; }
  const List<std::string>& GetOutputMetricHandlers() const { return OutputMetricHandlers; }
  const List<std::string>& GetEnvVars() const { return EnvVars; }
  const ::korvo::core::v2::ObjectMeta& GetObjectMeta() const { return ObjectMeta; }
  const int64_t& GetMaxOutputSize() const { return MaxOutputSize; }
  const bool& GetDiscardOutput() const { return DiscardOutput; }
  const List<Ref<::korvo::core::v2::Secret>>& GetSecrets() const { return Secrets; }
  const Bytes& GetExtendedAttributes() const { return ExtendedAttributes; }
  KORVO_METADATA_GETTERS
  const ::korvo::core::v2::Check& Proto() const { return *this; }
  ::korvo::core::v2::Check TestProto() const;

  // Resource operations; the store prefix and RBAC name are "checks".
  std::string RBACName() const;
  KORVO_METADATA_SETTERS
  void SetName(std::string name);
  std::string StorePrefix() const;
  std::string URIPath() const;
  korvo::Error Validate() const;

  // Merges this check, which holds a new run (its Status and Executed), with the check as it
  // stood before: the history becomes the previous history plus the new run, the oldest entry
  // dropped when that makes more than 21; the last OK time and the occurrence counters are the
  // previous check's; then the state is derived (updateCheckState). Changes only this check.
  void MergeWith(const Check& previous);

  // The history entry before the newest one (this check's own entry), or nullptr when the
  // history has fewer than 2 entries.
  const CheckHistory* previousOccurrence() const;
};

// Sets TotalStateChange from the history, then State: "flapping" when isFlapping holds,
// otherwise "failing" for a non-zero status, otherwise "passing" with LastOK set to Executed.
void updateCheckState(Check& check);

// The weighted percentage of status changes over the whole history (oldest first); 0 for an
// absent check or fewer than 21 entries. It can exceed 100 for longer histories; a figure
// beyond the unsigned 32-bit range gives the largest value.
uint32_t totalStateChange(const Check* check);

// Whether the stored TotalStateChange makes the check flapping: never when either threshold is
// 0; above the low threshold when the entry before the newest was flapping; otherwise at or
// above the high threshold.
bool isFlapping(const Check& check);

// The getter set of Check: any type offering these getters can build one.
template <class F>
concept CheckFace = requires(const F& f) {
  f.GetCheckHooks();
  f.GetCommand();
  f.GetCron();
  f.GetDiscardOutput();
  f.GetDuration();
  f.GetEnvVars();
  f.GetExecuted();
  f.GetExtendedAttributes();
  f.GetHandlers();
  f.GetHighFlapThreshold();
  f.GetHistory();
  f.GetHooks();
  f.GetInterval();
  f.GetIssued();
  f.GetLastOK();
  f.GetLowFlapThreshold();
  f.GetMaxOutputSize();
  f.GetObjectMeta();
  f.GetOccurrences();
  f.GetOccurrencesWatermark();
  f.GetOutput();
  f.GetOutputMetricFormat();
  f.GetOutputMetricHandlers();
  f.GetProxyEntityName();
  f.GetProxyRequests();
  f.GetPublish();
  f.GetRoundRobin();
  f.GetRuntimeAssets();
  f.GetSecrets();
  f.GetSilenced();
  f.GetState();
  f.GetStatus();
  f.GetStdin();
  f.GetSubdue();
  f.GetSubscriptions();
  f.GetTimeout();
  f.GetTotalStateChange();
  f.GetTtl();
  f.Proto();
};

// A new Check filled from the getters in field order; references are shared, and
// unrecognised wire bytes are not carried over.
template <CheckFace F>
Check NewCheckFromFace(const F& face) {
  Check x;
  x.Command = face.GetCommand();
  x.Handlers = face.GetHandlers();
  x.HighFlapThreshold = face.GetHighFlapThreshold();
  x.Interval = face.GetInterval();
  x.LowFlapThreshold = face.GetLowFlapThreshold();
  x.Publish = face.GetPublish();
  x.RuntimeAssets = face.GetRuntimeAssets();
  x.Subscriptions = face.GetSubscriptions();
  x.ProxyEntityName = face.GetProxyEntityName();
  x.CheckHooks = face.GetCheckHooks();
  x.Stdin = face.GetStdin();
  x.Subdue = face.GetSubdue();
  x.Cron = face.GetCron();
  x.Ttl = face.GetTtl();
  x.Timeout = face.GetTimeout();
  x.ProxyRequests = face.GetProxyRequests();
  x.RoundRobin = face.GetRoundRobin();
  x.Duration = face.GetDuration();
  x.Executed = face.GetExecuted();
  x.History = face.GetHistory();
  x.Issued = face.GetIssued();
  x.Output = face.GetOutput();
  x.State = face.GetState();
  x.Status = face.GetStatus();
  x.TotalStateChange = face.GetTotalStateChange();
  x.LastOK = face.GetLastOK();
  x.Occurrences = face.GetOccurrences();
  x.OccurrencesWatermark = face.GetOccurrencesWatermark();
  x.Silenced = face.GetSilenced();
  x.Hooks = face.GetHooks();
  x.OutputMetricFormat = face.GetOutputMetricFormat();
  x.OutputMetricHandlers = face.GetOutputMetricHandlers();
  x.EnvVars = face.GetEnvVars();
  x.ObjectMeta = face.GetObjectMeta();
  x.MaxOutputSize = face.GetMaxOutputSize();
  x.DiscardOutput = face.GetDiscardOutput();
  x.Secrets = face.GetSecrets();
  x.ExtendedAttributes = face.GetExtendedAttributes();
  return x;
}

}  // namespace korvo::core::v2
