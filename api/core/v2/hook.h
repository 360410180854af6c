// Hooks: a hook's definition, a hook with the result of one run, and a hook type with its hook names.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "api/core/v2/meta.h"
#include "util/error.h"

namespace korvo::core::v2 {

// The severity names that a check hook type may be, besides a status "0"-"255".
inline constexpr std::array<std::string_view, 5> hookSeverityNames = {"ok", "warning", "critical", "unknown",
                                                                       "non-zero"};

// Whether `type` is one of hookSeverityNames, byte for byte.
bool isSeverity(std::string_view type);

struct HookConfig {
  ::korvo::core::v2::ObjectMeta ObjectMeta;
  std::string Command;
  uint32_t Timeout = 0;
  bool Stdin = false;
  List<std::string> RuntimeAssets;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::HookConfig)

  const ::korvo::core::v2::ObjectMeta& GetObjectMeta() const { return ObjectMeta; }
  const std::string& GetCommand() const { return Command; }
  const uint32_t& GetTimeout() const { return Timeout; }
  const bool& GetStdin() const { return Stdin; }
  const List<std::string>& GetRuntimeAssets() const { return RuntimeAssets; }
  KORVO_METADATA_GETTERS
  const ::korvo::core::v2::HookConfig& Proto() const { return *this; }
  ::korvo::core::v2::HookConfig TestProto() const;

  // Resource operations.
  std::string RBACName() const;
  KORVO_METADATA_SETTERS
  std::string StorePrefix() const;
  std::string URIPath() const;
  korvo::Error Validate() const;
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
  double Duration = 0;
  int64_t Executed = 0;
  int64_t Issued = 0;
  std::string Output;
  int32_t Status = 0;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::Hook)

  const ::korvo::core::v2::HookConfig& GetHookConfig() const { return HookConfig; }
  const double& GetDuration() const { return Duration; }
  const int64_t& GetExecuted() const { return Executed; }
  const int64_t& GetIssued() const { return Issued; }
  const std::string& GetOutput() const { return Output; }
  const int32_t& GetStatus() const { return Status; }

  // The configuration's getters, answered on the hook.
  const ::korvo::core::v2::ObjectMeta& GetObjectMeta() const { return HookConfig.GetObjectMeta(); }
  const std::string& GetCommand() const { return HookConfig.GetCommand(); }
  const uint32_t& GetTimeout() const { return HookConfig.GetTimeout(); }
  const bool& GetStdin() const { return HookConfig.GetStdin(); }
  const List<std::string>& GetRuntimeAssets() const { return HookConfig.GetRuntimeAssets(); }
  const std::string& GetName() const { return HookConfig.GetName(); }
  const std::string& GetNamespace() const { return HookConfig.GetNamespace(); }
  const Map<std::string>& GetLabels() const { return HookConfig.GetLabels(); }
  const Map<std::string>& GetAnnotations() const { return HookConfig.GetAnnotations(); }
  const std::string& GetCreatedBy() const { return HookConfig.GetCreatedBy(); }
  // The hook's configuration part itself (not a copy).
  const ::korvo::core::v2::HookConfig& Proto() const { return HookConfig; }
  ::korvo::core::v2::HookConfig& Proto() { return HookConfig; }
  ::korvo::core::v2::HookConfig TestProto() const { return HookConfig.TestProto(); }

  // Resource operations; the metadata and the store prefix are the configuration's.
  std::string RBACName() const;
  void SetNamespace(std::string ns);
  void SetObjectMeta(::korvo::core::v2::ObjectMeta meta) { HookConfig.SetObjectMeta(std::move(meta)); }
  std::string StorePrefix() const { return HookConfig.StorePrefix(); }
  // "/api/core/v2/namespaces/<namespace>/hooks/<name>", both escaped; never cleaned.
  std::string URIPath() const;
  korvo::Error Validate() const;
};

struct HookList {
  List<std::string> Hooks;
  std::string Type;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::HookList)

  const List<std::string>& GetHooks() const { return Hooks; }
  const std::string& GetType() const { return Type; }

  korvo::Error Validate() const;
};

}  // namespace korvo::core::v2
