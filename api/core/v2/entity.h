// The entity an event is about, with its host facts.
#pragma once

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
  int32_t Pid;
  int32_t Ppid;
  std::string Status;
  bool Background;
  bool Running;
  int64_t Created;
  float MemoryPercent;
  double CpuPercent;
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
  int32_t ARMVersion;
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
  int64_t LastSeen;
  bool Deregister;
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
  const std::string& GetName() const { return ObjectMeta.Name; }
  const std::string& GetNamespace() const { return ObjectMeta.Namespace; }
  const Map<std::string>& GetLabels() const { return ObjectMeta.Labels; }
  const Map<std::string>& GetAnnotations() const { return ObjectMeta.Annotations; }
  const std::string& GetCreatedBy() const { return ObjectMeta.CreatedBy; }
  const ::korvo::core::v2::Entity& Proto() const { return *this; }
  ::korvo::core::v2::Entity TestProto() const;
};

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
