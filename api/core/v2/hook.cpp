#include "api/core/v2/hook.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>

#include "api/core/v2/internal/codec.h"
#include "api/core/v2/names.h"
#include "api/core/v2/paths.h"

namespace korvo::core::v2 {
namespace {

constexpr std::string_view kHooks = "hooks";

}  // namespace

bool isSeverity(std::string_view type) {
  return std::find(hookSeverityNames.begin(), hookSeverityNames.end(), type) != hookSeverityNames.end();
}

KORVO_SCHEMA(HookConfig, files::kHook, 0,
             KORVO_FIELD(1, "metadata", ObjectMeta, "metadata", kAlways),
             KORVO_FIELD(2, "command", Command, "command", kOmitEmpty),
             KORVO_FIELD(3, "timeout", Timeout, "timeout", kAlways),
             KORVO_FIELD(4, "stdin", Stdin, "stdin", kAlways),
             KORVO_FIELD(5, "runtime_assets", RuntimeAssets, "runtime_assets", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::HookConfig);
KORVO_DEFINE_JSON(::korvo::core::v2::HookConfig);
auto ::korvo::core::v2::HookConfig::TestProto() const -> ::korvo::core::v2::HookConfig { return NewHookConfigFromFace(*this); }

std::string HookConfig::RBACName() const { return std::string(kHooks); }
std::string HookConfig::StorePrefix() const { return std::string(kHooks); }

// Joined and cleaned with plain segment escaping, so "." and ".." names are resolved like any element.
std::string HookConfig::URIPath() const {
  return NamespacedURIPath(kHooks, ObjectMeta.Namespace, ObjectMeta.Name);
}

Error HookConfig::Validate() const {
  if (Error err = ValidateName(ObjectMeta.Name)) return Error::New("hook name " + err.message());
  if (Command.empty()) return Error::New("command cannot be empty");
  if (Timeout == 0) return Error::New("hook timeout must be greater than 0");
  if (ObjectMeta.Namespace.empty()) return Error::New("namespace must be set");
  return {};
}

KORVO_SCHEMA(Hook, files::kHook, 1,
             KORVO_FIELD(1, "config", HookConfig, "", kInline),
             KORVO_FIELD(2, "duration", Duration, "duration", kOmitEmpty),
             KORVO_FIELD(3, "executed", Executed, "executed", kAlways),
             KORVO_FIELD(4, "issued", Issued, "issued", kAlways),
             KORVO_FIELD(5, "output", Output, "output", kOmitEmpty),
             KORVO_FIELD(6, "status", Status, "status", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::Hook);
KORVO_DEFINE_JSON(::korvo::core::v2::Hook);

std::string Hook::RBACName() const { return std::string(kHooks); }
void Hook::SetNamespace(std::string ns) { HookConfig.ObjectMeta.Namespace = std::move(ns); }

std::string Hook::URIPath() const {
  const std::string& ns = GetNamespace();
  return CoreAPIPathPrefix() + "/namespaces/" + PathSegment(ns) + "/hooks/" + PathSegment(GetName());
}

Error Hook::Validate() const {
  if (Error err = HookConfig.Validate()) return err;
  if (Status < 0) return Error::New("hook status must be greater than or equal to 0");
  return {};
}

KORVO_SCHEMA(HookList, files::kHook, 2,
             KORVO_FIELD(1, "hooks", Hooks, "hooks", kAlways),
             KORVO_FIELD(2, "type", Type, "type", kOmitEmpty));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::HookList);

Error HookList::Validate() const {
  if (Type.empty()) return Error::New("type cannot be empty");
  if (Hooks.empty()) return Error::New("hooks cannot be empty");
  if (RE2::FullMatch(Type, hookStatusPattern()) || isSeverity(Type)) return {};
  return Error::New(
      "valid check hook types are \"0\"-\"255\", \"ok\", \"warning\", \"critical\", \"unknown\", and "
      "\"non-zero\"");
}

// The JSON form is an object with one key, the type, whose value is the list of hook names.
auto HookList::XXX_AppendJSON(std::string& out) const -> Error {
  out += '{';
  internal::AppendJsonString(out, Type);
  out += ':';
  Error err = internal::AppendJsonValue(out, Hooks);
  out += '}';
  return err;
}

// Reads an object of hook-name lists; the record takes its type and names from the
// last entry in key order. On an error nothing is changed.
auto HookList::XXX_ReadJSON(const internal::JsonValue& value, internal::JsonContext& ctx) -> Error {
  if (value.is_null()) return {};
  if (!value.is_object()) return internal::JsonTypeError(value, ctx, "map[string][]string");
  std::map<std::string, List<std::string>> lists;
  const simdjson::dom::object object = value.get_object().value_unsafe();
  for (auto [key, names] : object) {
    List<std::string> list;
    if (!names.is_null()) {
      if (!names.is_array()) return internal::JsonTypeError(names, ctx, "[]string");
      list.set_present();
      const simdjson::dom::array array = names.get_array().value_unsafe();
      for (internal::JsonValue name : array) {
        std::string& item = list.emplace_back();
        if (name.is_null()) continue;
        if (!name.is_string()) return internal::JsonTypeError(name, ctx, "string");
        item.assign(name.get_string().value_unsafe());
      }
    }
    lists.insert_or_assign(std::string(key), std::move(list));
  }
  for (auto& [type, list] : lists) {
    Type = type;
    Hooks = std::move(list);
  }
  return {};
}

}  // namespace korvo::core::v2
