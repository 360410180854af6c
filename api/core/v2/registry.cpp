#include "api/core/v2/registry.h"

#include <algorithm>
#include <array>

#include "api/core/v2/adhoc.h"
#include "api/core/v2/any.h"
#include "api/core/v2/asset.h"
#include "api/core/v2/check.h"
#include "api/core/v2/entity.h"
#include "api/core/v2/event.h"
#include "api/core/v2/hook.h"
#include "api/core/v2/internal/descriptors.h"
#include "api/core/v2/keepalive.h"
#include "api/core/v2/meta.h"
#include "api/core/v2/metrics.h"
#include "api/core/v2/secret.h"
#include "api/core/v2/time_window.h"

namespace korvo::core::v2 {
namespace {

template <class R>
constexpr MessageType Type(std::string_view full_name, std::string_view file, int index) {
  return MessageType{
      full_name,
      file,
      index,
      []() -> void* { return new R(); },
      [](void* r) { delete static_cast<R*>(r); },
      [](void* r, std::string_view data) { return static_cast<R*>(r)->Unmarshal(data); },
      [](const void* r) { return static_cast<const R*>(r)->Marshal(); },
      [](const void* a, const void* b) { return static_cast<const R*>(a)->Equal(*static_cast<const R*>(b)); },
      [](const void* r) { return static_cast<const R*>(r)->String(); },
      [](const void* r, std::string& out) { return static_cast<const R*>(r)->MarshalJSON(out); },
      [](void* r, std::string_view data) { return static_cast<R*>(r)->UnmarshalJSON(data); },
      &R::XXX_Fields,
  };
}

#define KORVO_TYPE(R, FILE, INDEX) constexpr MessageType k##R = Type<R>("korvo.core.v2." #R, FILE, INDEX)
KORVO_TYPE(AdhocRequest, "adhoc.proto", 0);
KORVO_TYPE(Any, "any.proto", 0);
KORVO_TYPE(Asset, "asset.proto", 0);
KORVO_TYPE(AssetBuild, "asset.proto", 1);
KORVO_TYPE(CheckRequest, "check.proto", 0);
KORVO_TYPE(AssetList, "check.proto", 1);
KORVO_TYPE(ProxyRequests, "check.proto", 2);
KORVO_TYPE(CheckConfig, "check.proto", 3);
KORVO_TYPE(Check, "check.proto", 4);
KORVO_TYPE(CheckHistory, "check.proto", 5);
KORVO_TYPE(Entity, "entity.proto", 0);
KORVO_TYPE(System, "entity.proto", 1);
KORVO_TYPE(Process, "entity.proto", 2);
KORVO_TYPE(Network, "entity.proto", 3);
KORVO_TYPE(NetworkInterface, "entity.proto", 4);
KORVO_TYPE(Deregistration, "entity.proto", 5);
KORVO_TYPE(Event, "event.proto", 0);
KORVO_TYPE(HookConfig, "hook.proto", 0);
KORVO_TYPE(Hook, "hook.proto", 1);
KORVO_TYPE(HookList, "hook.proto", 2);
KORVO_TYPE(KeepaliveRecord, "keepalive.proto", 0);
KORVO_TYPE(ObjectMeta, "meta.proto", 0);
KORVO_TYPE(TypeMeta, "meta.proto", 1);
KORVO_TYPE(Metrics, "metrics.proto", 0);
KORVO_TYPE(MetricPoint, "metrics.proto", 1);
KORVO_TYPE(MetricTag, "metrics.proto", 2);
KORVO_TYPE(Secret, "secret.proto", 0);
KORVO_TYPE(TimeWindowWhen, "time_window.proto", 0);
KORVO_TYPE(TimeWindowDays, "time_window.proto", 1);
KORVO_TYPE(TimeWindowTimeRange, "time_window.proto", 2);
#undef KORVO_TYPE

constexpr Registration M(const MessageType& t) { return {RegistrationKind::kMessage, t.full_name, &t, {}}; }
constexpr Registration E(std::string_view name, std::string_view value) {
  return {RegistrationKind::kMapEntry, name, nullptr, value};
}
constexpr Registration F(std::string_view name) { return {RegistrationKind::kFile, name, nullptr, {}}; }

constexpr Registration kRegistrations[] = {
    M(kAdhocRequest), F("adhoc.proto"),
    M(kAny), F("any.proto"),
    M(kAsset), E("korvo.core.v2.Asset.HeadersEntry", "string"),
    M(kAssetBuild), E("korvo.core.v2.AssetBuild.HeadersEntry", "string"), F("asset.proto"),
    M(kCheckRequest), E("korvo.core.v2.CheckRequest.HookAssetsEntry", "korvo.core.v2.AssetList"),
    M(kAssetList), M(kProxyRequests), M(kCheckConfig), M(kCheck), M(kCheckHistory), F("check.proto"),
    M(kEntity), M(kSystem), M(kProcess), M(kNetwork), M(kNetworkInterface), M(kDeregistration), F("entity.proto"),
    M(kEvent), F("event.proto"),
    M(kHookConfig), M(kHook), M(kHookList), F("hook.proto"),
    M(kKeepaliveRecord), F("keepalive.proto"),
    M(kObjectMeta), E("korvo.core.v2.ObjectMeta.AnnotationsEntry", "string"),
    E("korvo.core.v2.ObjectMeta.LabelsEntry", "string"), M(kTypeMeta), F("meta.proto"),
    M(kMetrics), M(kMetricPoint), M(kMetricTag), F("metrics.proto"),
    M(kSecret), F("secret.proto"),
    M(kTimeWindowWhen), M(kTimeWindowDays), M(kTimeWindowTimeRange), F("time_window.proto"),
};

constexpr auto kMessageTypes = [] {
  constexpr size_t n = std::count_if(std::begin(kRegistrations), std::end(kRegistrations),
                                     [](const Registration& r) { return r.kind == RegistrationKind::kMessage; });
  std::array<const MessageType*, n> types{};
  size_t i = 0;
  for (const Registration& r : kRegistrations)
    if (r.kind == RegistrationKind::kMessage) types[i++] = r.message;
  return types;
}();

}  // namespace

std::span<const Registration> Registrations() { return kRegistrations; }

std::span<const MessageType* const> MessageTypes() { return kMessageTypes; }

const MessageType* FindMessageType(std::string_view full_name) {
  for (const MessageType* t : kMessageTypes)
    if (t->full_name == full_name) return t;
  return nullptr;
}

std::string_view FindFileDescriptor(std::string_view file_name) {
  for (const Registration& r : kRegistrations)
    if (r.kind == RegistrationKind::kFile && r.name == file_name) return internal::CompressedDescriptor(file_name);
  return {};
}

}  // namespace korvo::core::v2
