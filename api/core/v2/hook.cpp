/*
 * Validates hook configurations, hook results and typed lists of hook names, builds a hook's
 * resource path and converts the lists to and from JSON. A hook result is checked through its
 * embedded configuration first. A list's type is either a status matching a pattern or a severity
 * name, and it becomes the single key of the JSON object.
 */
#include "api/core/v2/hook.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>

#include "api/core/v2/internal/hook.pb.h"
#include "api/core/v2/internal/json.h"
#include "api/core/v2/names.h"
#include "api/core/v2/paths.h"

namespace korvo::core::v2 {
// The comparison is exact, including case.
bool isSeverity(std::string_view type) {
  return std::find(hookSeverityNames.begin(), hookSeverityNames.end(), type) != hookSeverityNames.end();
}


Error HookConfig::Validate() const {
  if (Error err = ValidateName(ObjectMeta.Name)) return Error::New("hook name " + err.message());
  if (Command.empty()) return Error::New("command cannot be empty");
  if (Timeout == 0) return Error::New("hook timeout must be greater than 0");
  if (ObjectMeta.Namespace.empty()) return Error::New("namespace must be set");
  return {};
}


std::string Hook::URIPath() const {
  const std::string& ns = GetNamespace();
  return CoreAPIPathPrefix() + "/namespaces/" + PathSegment(ns) + "/hooks/" + PathSegment(GetName());
}

Error Hook::Validate() const {
  if (Error err = HookConfig.Validate()) return err;
  // Only negative values are refused; there is no upper limit here.
  if (Status < 0) return Error::New("hook status must be greater than or equal to 0");
  return {};
}

Error HookList::Validate() const {
  if (Type.empty()) return Error::New("type cannot be empty");
  if (Hooks.empty()) return Error::New("hooks cannot be empty");
  // FullMatch has to cover the whole type, so a valid status inside longer text does not count.
  if (RE2::FullMatch(Type, hookStatusPattern()) || isSeverity(Type)) return {};
  return Error::New(
      "valid check hook types are \"0\"-\"255\", \"ok\", \"warning\", \"critical\", \"unknown\", and "
      "\"non-zero\"");
}

// The JSON form is an object with one key, the type, whose value is the list of hook names.
Error internal::AppendJson(Engine, std::string& out, const HookList& r) {
  out += '{';
  AppendJsonString(out, r.Type);
  out += ':';
  // The error is held until the brace is closed, so out has grown even when this fails.
  Error err = AppendJsonValue(out, r.Hooks);
  out += '}';
  return err;
}

// Reads an object of hook-name lists; the record takes its type and names from the
// last entry in key order. On an error nothing is changed.
Error internal::ReadJson(Engine, HookList& r, const JsonValue& value, JsonContext& ctx) {
  if (value.is_null()) return {};
  if (!value.is_object()) return internal::JsonTypeError(value, ctx, "map[string][]string");
  std::map<std::string, List<std::string>> lists;
  const simdjson::dom::object object = value.get_object().value_unsafe();
  for (auto [key, names] : object) {
    List<std::string> list;
    // A null list stays absent, while [] becomes present and empty.
    if (!names.is_null()) {
      if (!names.is_array()) return internal::JsonTypeError(names, ctx, "[]string");
      list.set_present();
      const simdjson::dom::array array = names.get_array().value_unsafe();
      for (internal::JsonValue name : array) {
        std::string& item = list.emplace_back();
        // The item was already added, so ["a", null] gives "a" and an empty name.
        if (name.is_null()) continue;
        if (!name.is_string()) return internal::JsonTypeError(name, ctx, "string");
        item.assign(name.get_string().value_unsafe());
      }
    }
    lists.insert_or_assign(std::string(key), std::move(list));
  }
  // Runs only after everything has parsed. {"ok":["a"],"critical":["b"]} ends as type "ok" with
  // "a", because "critical" sorts first; an empty object leaves r unchanged.
  for (auto& [type, list] : lists) {
    r.Type = type;
    r.Hooks = std::move(list);
  }
  return {};
}

}  // namespace korvo::core::v2
