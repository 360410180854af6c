#include "api/core/v2/entity.h"

#include "api/core/v2/internal/codec.h"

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
KORVO_DEFINE_JSON(::korvo::core::v2::Entity);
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
