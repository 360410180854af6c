#include "api/core/v2/entity.h"

#include "api/core/v2/internal/codec.h"
#include "api/core/v2/names.h"
#include "api/core/v2/paths.h"
#include "util/strings/strings.h"

namespace korvo::core::v2 {

KORVO_SCHEMA(Entity, files::kEntity, 0,
             KORVO_FIELD(1, "entity_class", EntityClass, "entity_class", kAlways),
             KORVO_FIELD(3, "system", System, "system", kAlways),
             KORVO_FIELD(4, "subscriptions", Subscriptions, "subscriptions", kAlways),
             KORVO_FIELD(5, "last_seen", LastSeen, "last_seen", kAlways),
             KORVO_FIELD(6, "deregister", Deregister, "deregister", kAlways),
             KORVO_FIELD(7, "deregistration", Deregistration, "deregistration", kAlways),
             KORVO_FIELD(11, "user", User, "user", kOmitEmpty),
             KORVO_FIELD(12, "extended_attributes", ExtendedAttributes, "extended_attributes", kNever),
             KORVO_FIELD(13, "redact", Redact, "redact", kOmitEmpty),
             KORVO_FIELD(14, "metadata", ObjectMeta, "metadata", kAlways),
             KORVO_FIELD(15, "korvo_agent_version", KorvoAgentVersion, "korvo_agent_version", kAlways),
             KORVO_FIELD(16, "keepalive_handlers", KeepaliveHandlers, "keepalive_handlers", kOmitEmpty));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::Entity);

auto ::korvo::core::v2::Entity::XXX_ReadJSON(const internal::JsonValue& value, internal::JsonContext& ctx) -> Error {
  return internal::ReadJsonRecord(*this, value, ctx);
}

namespace {

bool HasLabelsOrAnnotations(const Entity& e) {
  return e.ObjectMeta.Labels.present() || e.ObjectMeta.Annotations.present();
}

// A copy of the entity whose label and annotation values are hidden by its redact list.
Entity RedactedCopy(const Entity& e) {
  Entity copy = e;
  copy.ObjectMeta.Annotations = redactMap(e.ObjectMeta.Annotations, e.Redact);
  copy.ObjectMeta.Labels = redactMap(e.ObjectMeta.Labels, e.Redact);
  return copy;
}

}  // namespace

// Entities are always written redacted, with label and annotation keys sorted.
auto ::korvo::core::v2::Entity::XXX_AppendJSON(std::string& out) const -> Error {
  if (!HasLabelsOrAnnotations(*this)) return internal::AppendJsonObject(out, *this);
  return internal::AppendJsonObject(out, RedactedCopy(*this));
}

std::shared_ptr<const Entity> GetRedactedEntity(const std::shared_ptr<const Entity>& entity) {
  if (!entity || !HasLabelsOrAnnotations(*entity)) return entity;
  return std::make_shared<const Entity>(RedactedCopy(*entity));
}

const std::vector<std::string>& DefaultRedactedKeys() {
  static const std::vector<std::string> keys = {"password",   "passwd",      "pass",        "api_key", "api_token",
                                                "access_key", "secret_key", "private_key", "secret"};
  return keys;
}

Map<std::string> redactMap(const Map<std::string>& m, const List<std::string>& keys) {
  const std::vector<std::string>& list = keys.empty() ? DefaultRedactedKeys() : keys.items();
  Map<std::string> out;
  out.set_present();
  for (const auto& [key, value] : m) out.insert_or_assign(key, strings::FoundInArray(key, list) ? "REDACTED" : value);
  return out;
}

std::string GetEntitySubscription(std::string_view entity_name) { return "entity:" + std::string(entity_name); }

std::string Entity::URIPath() const { return NamespacedURIPath("entities", ObjectMeta.Namespace, ObjectMeta.Name); }

Error Entity::Validate() const {
  if (Error e = ValidateName(ObjectMeta.Name)) return Error::New("entity name " + e.message());
  if (Error e = ValidateName(EntityClass)) return Error::New("entity class " + e.message());
  if (ObjectMeta.Namespace.empty()) return Error::New("namespace must be set");
  return {};
}
auto ::korvo::core::v2::Entity::TestProto() const -> ::korvo::core::v2::Entity { return NewEntityFromFace(*this); }

KORVO_SCHEMA(System, files::kEntity, 1,
             KORVO_FIELD(1, "hostname", Hostname, "hostname", kOmitEmpty),
             KORVO_FIELD(2, "os", OS, "os", kOmitEmpty),
             KORVO_FIELD(3, "platform", Platform, "platform", kOmitEmpty),
             KORVO_FIELD(4, "platform_family", PlatformFamily, "platform_family", kOmitEmpty),
             KORVO_FIELD(5, "platform_version", PlatformVersion, "platform_version", kOmitEmpty),
             KORVO_FIELD(6, "network", Network, "network", kAlways),
             KORVO_FIELD(7, "arch", Arch, "arch", kOmitEmpty),
             KORVO_FIELD(8, "arm_version", ARMVersion, "arm_version", kOmitEmpty),
             KORVO_FIELD(9, "LibCType", LibCType, "libc_type", kAlways),
             KORVO_FIELD(10, "VMSystem", VMSystem, "vm_system", kAlways),
             KORVO_FIELD(11, "VMRole", VMRole, "vm_role", kAlways),
             KORVO_FIELD(12, "CloudProvider", CloudProvider, "cloud_provider", kAlways),
             KORVO_FIELD(13, "float_type", FloatType, "float_type", kOmitEmpty),
             KORVO_FIELD(14, "Processes", Processes, "processes", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::System);
KORVO_DEFINE_JSON(::korvo::core::v2::System);

KORVO_SCHEMA(Process, files::kEntity, 2,
             KORVO_FIELD(1, "name", Name, "name", kAlways),
             KORVO_FIELD(2, "pid", Pid, "pid", kAlways),
             KORVO_FIELD(3, "ppid", Ppid, "ppid", kAlways),
             KORVO_FIELD(4, "status", Status, "status", kAlways),
             KORVO_FIELD(5, "background", Background, "background", kAlways),
             KORVO_FIELD(6, "running", Running, "running", kAlways),
             KORVO_FIELD(7, "created", Created, "created", kAlways),
             KORVO_FIELD(8, "memory_percent", MemoryPercent, "memory_percent", kAlways),
             KORVO_FIELD(9, "cpu_percent", CpuPercent, "cpu_percent", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::Process);
KORVO_DEFINE_JSON(::korvo::core::v2::Process);

KORVO_SCHEMA(Network, files::kEntity, 3,
             KORVO_FIELD(1, "interfaces", Interfaces, "interfaces", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::Network);
KORVO_DEFINE_JSON(::korvo::core::v2::Network);

KORVO_SCHEMA(NetworkInterface, files::kEntity, 4,
             KORVO_FIELD(1, "name", Name, "name", kOmitEmpty),
             KORVO_FIELD(2, "mac", MAC, "mac", kOmitEmpty),
             KORVO_FIELD(3, "addresses", Addresses, "addresses", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::NetworkInterface);
KORVO_DEFINE_JSON(::korvo::core::v2::NetworkInterface);

KORVO_SCHEMA(Deregistration, files::kEntity, 5,
             KORVO_FIELD(1, "handler", Handler, "handler", kOmitEmpty));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::Deregistration);
KORVO_DEFINE_JSON(::korvo::core::v2::Deregistration);

}  // namespace korvo::core::v2
