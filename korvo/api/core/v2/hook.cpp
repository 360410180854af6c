/*
 * Validates hooks and hook lists, builds a hook's path and gives HookList its own JSON form. A
 * list is written as {"ok":["a","b"]}, so its type travels as the key itself. The reader collects
 * the whole object before it touches the record. Neither direction calls Validate, so a list that
 * was just read may still have a type that Validate refuses.
 */
#include "korvo/api/core/v2/hook.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>

#include "korvo/api/core/v2/internal/hook.pb.h"
#include "korvo/api/core/v2/internal/json.h"
#include "korvo/api/core/v2/names.h"
#include "korvo/api/core/v2/paths.h"

namespace korvo::core::v2 {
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
  if (Status < 0) return Error::New("hook status must be greater than or equal to 0");
  return {};
}

Error HookList::Validate() const {
  if (Type.empty()) return Error::New("type cannot be empty");
  if (Hooks.empty()) return Error::New("hooks cannot be empty");
  // FullMatch accepts only when the pattern covers the whole of Type, so a valid status inside a
  // longer text does not pass.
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
  Error err = AppendJsonValue(out, r.Hooks);
  out += '}';
  return err;
}

// Reads an object of hook-name lists; the record takes its type and names from the
// last entry in key order. On an error nothing is changed.
Error internal::ReadJson(Engine, HookList& r, JsonReader& in, JsonContext& ctx) {
  const char c = in.Peek();
  if (c == 'n') return in.ReadNull();
  if (c != '{') return JsonTypeError(in, ctx, "map[string][]string");
  // Sorted by key, so the entry that wins does not depend on the order in the text:
  // {"ok":["a"],"1":["b"]} is walked as "1", then "ok", and gives the type ok with ["a"].
  std::map<std::string, List<std::string>> lists;
  if (Error e = in.BeginObject()) return e;
  std::string_view key;
  for (;;) {
    const Result<bool> more = in.NextKey(key);
    if (!more.ok()) return more.error();
    if (!*more) break;
    std::string type(key);
    List<std::string> list;
    if (in.Peek() == 'n') {
      if (Error e = in.ReadNull()) return e;
    } else {
      if (in.Peek() != '[') return JsonTypeError(in, ctx, "[]string");
      // Marked present before any element is read, so [] gives an empty list while null leaves the
      // list absent.
      list.set_present();
      if (Error e = in.BeginArray()) return e;
      for (;;) {
        const Result<bool> next = in.NextElement();
        if (!next.ok()) return next.error();
        if (!*next) break;
        // Appended before it is read, so a null element stays in the list as an empty string.
        std::string& item = list.emplace_back();
        if (in.Peek() == 'n') {
          if (Error e = in.ReadNull()) return e;
          continue;
        }
        if (in.Peek() != '"') return JsonTypeError(in, ctx, "string");
        if (Error e = in.ReadString(item)) return e;
      }
    }
    lists.insert_or_assign(std::move(type), std::move(list));
  }
  // An empty object gives this loop nothing to do, and the record keeps its old type and names.
  for (auto& [type, list] : lists) {
    r.Type = type;
    r.Hooks = std::move(list);
  }
  return {};
}

}  // namespace korvo::core::v2
