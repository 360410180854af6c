#include "api/core/v2/hook.h"

#include "api/core/v2/internal/codec.h"

namespace korvo::core::v2 {

KORVO_SCHEMA(HookConfig, files::kHook, 0,
             KORVO_FIELD(1, "metadata", ObjectMeta, "metadata", kAlways),
             KORVO_FIELD(2, "command", Command, "command", kOmitEmpty),
             KORVO_FIELD(3, "timeout", Timeout, "timeout", kAlways),
             KORVO_FIELD(4, "stdin", Stdin, "stdin", kAlways),
             KORVO_FIELD(5, "runtime_assets", RuntimeAssets, "runtime_assets", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::HookConfig);
KORVO_DEFINE_JSON(::korvo::core::v2::HookConfig);
auto ::korvo::core::v2::HookConfig::TestProto() const -> ::korvo::core::v2::HookConfig { return NewHookConfigFromFace(*this); }

KORVO_SCHEMA(Hook, files::kHook, 1,
             KORVO_FIELD(1, "config", HookConfig, "", kInline),
             KORVO_FIELD(2, "duration", Duration, "duration", kOmitEmpty),
             KORVO_FIELD(3, "executed", Executed, "executed", kAlways),
             KORVO_FIELD(4, "issued", Issued, "issued", kAlways),
             KORVO_FIELD(5, "output", Output, "output", kOmitEmpty),
             KORVO_FIELD(6, "status", Status, "status", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::Hook);
KORVO_DEFINE_JSON(::korvo::core::v2::Hook);

KORVO_SCHEMA(HookList, files::kHook, 2,
             KORVO_FIELD(1, "hooks", Hooks, "hooks", kAlways),
             KORVO_FIELD(2, "type", Type, "type", kOmitEmpty));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::HookList);
KORVO_DEFINE_JSON(::korvo::core::v2::HookList);

}  // namespace korvo::core::v2
