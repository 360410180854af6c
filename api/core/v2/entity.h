// The entity an event is about, with its host facts.
#pragma once

#include <memory>
#include <vector>

#include "api/core/v2/meta.h"

namespace korvo::core::v2 {

struct NetworkInterface {
  std::string Name;
  std::string MAC;
  List<std::string> Addresses;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::NetworkInterface)

  const std::string& GetName() const { return Name; }
  const std::string& GetMAC() const { return MAC; }
  const List<std::string>& GetAddresses() const { return Addresses; }
};

struct Network {
  List<::korvo::core::v2::NetworkInterface> Interfaces;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::Network)

  const List<::korvo::core::v2::NetworkInterface>& GetInterfaces() const { return Interfaces; }
};

struct Process {
  std::string Name;
  int32_t Pid = 0;
  int32_t Ppid = 0;
  std::string Status;
  bool Background = false;
  bool Running = false;
  int64_t Created = 0;
  float MemoryPercent = 0;
  double CpuPercent = 0;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::Process)

  const std::string& GetName() const { return Name; }
  const int32_t& GetPid() const { return Pid; }
  const int32_t& GetPpid() const { return Ppid; }
  const std::string& GetStatus() const { return Status; }
  const bool& GetBackground() const { return Background; }
  const bool& GetRunning() const { return Running; }
  const int64_t& GetCreated() const { return Created; }
  const float& GetMemoryPercent() const { return MemoryPercent; }
  const double& GetCpuPercent() const { return CpuPercent; }
};

struct System {
  std::string Hostname;
  std::string OS;
  std::string Platform;
  std::string PlatformFamily;
  std::string PlatformVersion;
  ::korvo::core::v2::Network Network;
  std::string Arch;
  int32_t ARMVersion = 0;
  std::string LibCType;
  std::string VMSystem;
  std::string VMRole;
  std::string CloudProvider;
  std::string FloatType;
  List<Ref<::korvo::core::v2::Process>> Processes;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::System)

  const std::string& GetHostname() const { return Hostname; }
  const std::string& GetOS() const { return OS; }
  const std::string& GetPlatform() const { return Platform; }
  const std::string& GetPlatformFamily() const { return PlatformFamily; }
  const std::string& GetPlatformVersion() const { return PlatformVersion; }
  const ::korvo::core::v2::Network& GetNetwork() const { return Network; }
  const std::string& GetArch() const { return Arch; }
  const int32_t& GetARMVersion() const { return ARMVersion; }
  const std::string& GetLibCType() const { return LibCType; }
  const std::string& GetVMSystem() const { return VMSystem; }
  const std::string& GetVMRole() const { return VMRole; }
  const std::string& GetCloudProvider() const { return CloudProvider; }
  const std::string& GetFloatType() const { return FloatType; }
  const List<Ref<::korvo::core::v2::Process>>& GetProcesses() const { return Processes; }
};

struct Deregistration {
  std::string Handler;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::Deregistration)

  const std::string& GetHandler() const { return Handler; }
};

struct Entity {
  std::string EntityClass;
  ::korvo::core::v2::System System;
  List<std::string> Subscriptions;
  int64_t LastSeen = 0;
  bool Deregister = false;
  ::korvo::core::v2::Deregistration Deregistration;
  std::string User;
  Bytes ExtendedAttributes;
  List<std::string> Redact;
  ::korvo::core::v2::ObjectMeta ObjectMeta;
  std::string KorvoAgentVersion;
  List<std::string> KeepaliveHandlers;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::Entity)

  const std::string& GetEntityClass() const { return EntityClass; }
  const ::korvo::core::v2::System& GetSystem() const { return System; }
  const List<std::string>& GetSubscriptions() const { return Subscriptions; }
  const int64_t& GetLastSeen() const { return LastSeen; }
  const bool& GetDeregister() const { return Deregister; }
  const ::korvo::core::v2::Deregistration& GetDeregistration() const { return Deregistration; }
  const std::string& GetUser() const { return User; }
  const Bytes& GetExtendedAttributes() const { return ExtendedAttributes; }
  const List<std::string>& GetRedact() const { return Redact; }
  const ::korvo::core::v2::ObjectMeta& GetObjectMeta() const { return ObjectMeta; }
  const std::string& GetKorvoAgentVersion() const { return KorvoAgentVersion; }
  const List<std::string>& GetKeepaliveHandlers() const { return KeepaliveHandlers; }
  KORVO_METADATA_GETTERS
  const ::korvo::core::v2::Entity& Proto() const { return *this; }
  ::korvo::core::v2::Entity TestProto() const;

  // Resource operations.
  std::string RBACName() const { return "entities"; }
  KORVO_METADATA_SETTERS
  std::string StorePrefix() const { return "entities"; }
  std::string URIPath() const;
  Error Validate() const;

  void SetName(std::string name) { ObjectMeta.Name = std::move(name); }
};

// Absent for an absent entity; the entity itself when it has neither labels nor
// annotations (present maps count, even empty); else a copy whose label and
// annotation values are "REDACTED" for every key of its redact list (or of
// DefaultRedactedKeys). The given entity never changes.
std::shared_ptr<const Entity> GetRedactedEntity(const std::shared_ptr<const Entity>& entity);

// The label and annotation keys hidden when an entity names none of its own.
const std::vector<std::string>& DefaultRedactedKeys();

// A new map with the values of the listed keys (compared in normalised form)
// replaced by "REDACTED"; an empty list means DefaultRedactedKeys.
Map<std::string> redactMap(const Map<std::string>& m, const List<std::string>& keys);

// The entity's own subscription: "entity:" followed by its name.
std::string GetEntitySubscription(std::string_view entity_name);

// The getter set of Entity: any type offering these getters can build one.
template <class F>
concept EntityFace = requires(const F& f) {
  f.GetDeregister();
  f.GetDeregistration();
  f.GetEntityClass();
  f.GetExtendedAttributes();
  f.GetKeepaliveHandlers();
  f.GetKorvoAgentVersion();
  f.GetLastSeen();
  f.GetObjectMeta();
  f.GetRedact();
  f.GetSubscriptions();
  f.GetSystem();
  f.GetUser();
  f.Proto();
};

// A new Entity filled from the getters in field order; references are shared, and
// unrecognised wire bytes are not carried over.
template <EntityFace F>
Entity NewEntityFromFace(const F& face) {
  Entity x;
  x.EntityClass = face.GetEntityClass();
  x.System = face.GetSystem();
  x.Subscriptions = face.GetSubscriptions();
  x.LastSeen = face.GetLastSeen();
  x.Deregister = face.GetDeregister();
  x.Deregistration = face.GetDeregistration();
  x.User = face.GetUser();
  x.ExtendedAttributes = face.GetExtendedAttributes();
  x.Redact = face.GetRedact();
  x.ObjectMeta = face.GetObjectMeta();
  x.KorvoAgentVersion = face.GetKorvoAgentVersion();
  x.KeepaliveHandlers = face.GetKeepaliveHandlers();
  return x;
}

}  // namespace korvo::core::v2
