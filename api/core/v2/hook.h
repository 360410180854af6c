// Hooks: a hook's definition, a hook with the result of one run, and a hook type with its hook names.
#pragma once

#include "api/core/v2/meta.h"

namespace korvo::core::v2 {

struct HookConfig {
  ::korvo::core::v2::ObjectMeta ObjectMeta;
  std::string Command;
  uint32_t Timeout;
  bool Stdin;
  List<std::string> RuntimeAssets;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::HookConfig)

  const ::korvo::core::v2::ObjectMeta& GetObjectMeta() const { return ObjectMeta; }
  const std::string& GetCommand() const { return Command; }
  const uint32_t& GetTimeout() const { return Timeout; }
  const bool& GetStdin() const { return Stdin; }
  const List<std::string>& GetRuntimeAssets() const { return RuntimeAssets; }
  const std::string& GetName() const { return ObjectMeta.Name; }
  const std::string& GetNamespace() const { return ObjectMeta.Namespace; }
  const Map<std::string>& GetLabels() const { return ObjectMeta.Labels; }
  const Map<std::string>& GetAnnotations() const { return ObjectMeta.Annotations; }
  const std::string& GetCreatedBy() const { return ObjectMeta.CreatedBy; }
  const ::korvo::core::v2::HookConfig& Proto() const { return *this; }
  ::korvo::core::v2::HookConfig TestProto() const;
};

// The getter set of HookConfig: any type offering these getters can build one.
template <class F>
concept HookConfigFace = requires(const F& f) {
  f.GetCommand();
  f.GetObjectMeta();
  f.GetRuntimeAssets();
  f.GetStdin();
  f.GetTimeout();
  f.Proto();
};

// A new HookConfig filled from the getters in field order; references are shared, and
// unrecognised wire bytes are not carried over.
template <HookConfigFace F>
HookConfig NewHookConfigFromFace(const F& face) {
  HookConfig x;
  x.ObjectMeta = face.GetObjectMeta();
  x.Command = face.GetCommand();
  x.Timeout = face.GetTimeout();
  x.Stdin = face.GetStdin();
  x.RuntimeAssets = face.GetRuntimeAssets();
  return x;
}

struct Hook {
  ::korvo::core::v2::HookConfig HookConfig;
  double Duration;
  int64_t Executed;
  int64_t Issued;
  std::string Output;
  int32_t Status;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::Hook)

  const ::korvo::core::v2::HookConfig& GetHookConfig() const { return HookConfig; }
  const double& GetDuration() const { return Duration; }
  const int64_t& GetExecuted() const { return Executed; }
  const int64_t& GetIssued() const { return Issued; }
  const std::string& GetOutput() const { return Output; }
  const int32_t& GetStatus() const { return Status; }
};

struct HookList {
  List<std::string> Hooks;
  std::string Type;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::HookList)

  const List<std::string>& GetHooks() const { return Hooks; }
  const std::string& GetType() const { return Type; }
};

}  // namespace korvo::core::v2
