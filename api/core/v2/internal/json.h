// The JSON form of the records, driven by the declarations of schema.h.
//
// Writer: keys in member order under the four rules of JsonRule; strings with
// <, > and & escaped as \u003c, \u003e, \u0026; floating-point members as the
// shortest text that reads back at the member's own width; NaN and infinities
// refused. Maps come out in key order.
//
// Reader (on simdjson): keys matched exactly first, then ignoring ASCII case;
// unknown keys skipped; a value of the wrong kind or an integer outside the
// member's range refused. A JSON null leaves a string, number, boolean or
// record unchanged, and makes a list, map or reference absent.
//
// A record reaches a nested record through the nested one's AppendJson and
// ReadJson (hooks.h), which are this generic code or the record's own.
#pragma once

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "api/core/v2/internal/schema.h"

namespace korvo::core::v2::internal {

using JsonValue = simdjson::dom::element;

// ---- writing ----------------------------------------------------------------

void AppendJsonString(std::string& out, std::string_view s);
Error AppendJsonDouble(std::string& out, double v, bool single);
void AppendBase64(std::string& out, std::string_view bytes);
Result<std::string> DecodeBase64(std::string_view text);

template <Record R>
Error AppendJsonFields(std::string& out, const R& r, bool& first);

template <Record R>
Error AppendJsonObject(std::string& out, const R& r) {
  out += '{';
  bool first = true;
  Error e = AppendJsonFields(out, r, first);
  out += '}';
  return e;
}

template <class M>
Error AppendJsonValue(std::string& out, const M& v) {
  if constexpr (std::is_same_v<M, std::string>) {
    AppendJsonString(out, v);
  } else if constexpr (std::is_same_v<M, Bytes>) {
    if (!v) {
      out += "null";
    } else {
      out += '"';
      AppendBase64(out, *v);
      out += '"';
    }
  } else if constexpr (std::is_same_v<M, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<M>) {
    return AppendJsonDouble(out, v, sizeof(M) == 4);
  } else if constexpr (std::is_integral_v<M>) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  } else if constexpr (kIsRef<M>) {
    if (!v) {
      out += "null";
      return {};
    }
    return AppendJson(Engine{}, out, *v);
  } else if constexpr (kIsList<M>) {
    if (!v.present()) {
      out += "null";
      return {};
    }
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      if (Error e = AppendJsonValue(out, v[i])) return e;
    }
    out += ']';
  } else if constexpr (kIsMap<M>) {
    if (!v.present()) {
      out += "null";
      return {};
    }
    out += '{';
    bool first = true;
    for (const auto& [key, value] : v) {
      if (!first) out += ',';
      first = false;
      AppendJsonString(out, key);
      out += ':';
      if (Error e = AppendJsonValue(out, value)) return e;
    }
    out += '}';
  } else {
    return AppendJson(Engine{}, out, v);
  }
  return {};
}

template <class F>
Error AppendJsonField(std::string& out, const F& f, const typename F::Record& r, bool& first) {
  using M = typename F::Member;
  const M& v = F::get(r);
  if (f.rule == JsonRule::kNever) return {};
  if constexpr (Record<M>) {
    if (f.rule == JsonRule::kInline) return AppendJsonFields(out, v, first);
  }
  if (f.rule == JsonRule::kOmitEmpty && IsUnset(v)) return {};
  if (!first) out += ',';
  first = false;
  out += '"';
  out += f.json;  // declared keys need no escaping
  out += "\":";
  if constexpr (kIsList<M>) {
    if (f.rule == JsonRule::kEmptyArray && !v.present()) {
      out += "[]";
      return {};
    }
  }
  return AppendJsonValue(out, v);
}

template <Record R>
Error AppendJsonFields(std::string& out, const R& r, bool& first) {
  Error err;
  std::apply([&](const auto&... f) { ((err = err ? err : AppendJsonField(out, f, r, first)), ...); },
             Schema<R>::fields);
  return err;
}

// ---- reading ----------------------------------------------------------------

// Where the reader stands, for error messages: the record and the key path.
struct JsonContext {
  std::string_view record;
  std::vector<std::string_view> path;  // the keys from the document's top, joined only for a message
};

Error JsonTypeError(const JsonValue& v, const JsonContext& ctx, std::string_view type);
std::string_view JsonKindName(const JsonValue& v);
bool KeyEqualFold(std::string_view a, std::string_view b);
inline bool KeyEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !a.empty() && a[0] == b[0] && a == b;
}

template <Record R>
Error ReadJsonObject(R& r, const JsonValue& v, JsonContext& ctx, std::string_view skip_key = {});

// The generic reader of a record's own object; the key skip_key, when given, is not read.
template <Record R>
Error ReadJsonRecord(R& r, const JsonValue& v, JsonContext& ctx, std::string_view skip_key = {}) {
  if (v.is_null()) return {};
  if (!v.is_object()) return JsonTypeError(v, ctx, Schema<R>::name);  // named from the holder's side
  const std::string_view outer = ctx.record;
  ctx.record = Schema<R>::name;
  Error e = ReadJsonObject(r, v, ctx, skip_key);
  ctx.record = outer;
  return e;
}

template <class I>
Error ReadJsonInteger(I& out, const JsonValue& v, const JsonContext& ctx, std::string_view type) {
  if (v.is_int64()) {
    const int64_t x = v.get_int64().value_unsafe();
    if (x < static_cast<int64_t>(std::numeric_limits<I>::min()) ||
        (x > 0 && static_cast<uint64_t>(x) > static_cast<uint64_t>(std::numeric_limits<I>::max())))
      return JsonTypeError(v, ctx, type);
    out = static_cast<I>(x);
    return {};
  }
  if (v.is_uint64()) {
    const uint64_t x = v.get_uint64().value_unsafe();
    if (x > static_cast<uint64_t>(std::numeric_limits<I>::max())) return JsonTypeError(v, ctx, type);
    out = static_cast<I>(x);
    return {};
  }
  return JsonTypeError(v, ctx, type);
}

template <class M>
constexpr std::string_view JsonTypeName() {
  if constexpr (std::is_same_v<M, std::string>) return "string";
  else if constexpr (std::is_same_v<M, Bytes>) return "[]uint8";
  else if constexpr (std::is_same_v<M, bool>) return "bool";
  else if constexpr (std::is_same_v<M, int32_t>) return "int32";
  else if constexpr (std::is_same_v<M, int64_t>) return "int64";
  else if constexpr (std::is_same_v<M, uint32_t>) return "uint32";
  else if constexpr (std::is_same_v<M, uint64_t>) return "uint64";
  else if constexpr (std::is_same_v<M, double>) return "float64";
  else if constexpr (std::is_same_v<M, float>) return "float32";
  else if constexpr (kIsList<M>) return "array";
  else if constexpr (kIsMap<M>) return "map";
  else return "object";
}

template <class M>
Error ReadJsonValue(M& out, const JsonValue& v, JsonContext& ctx) {
  constexpr std::string_view type = JsonTypeName<M>();
  if constexpr (std::is_same_v<M, std::string>) {
    if (v.is_null()) return {};
    if (!v.is_string()) return JsonTypeError(v, ctx, type);
    out.assign(v.get_string().value_unsafe());
  } else if constexpr (std::is_same_v<M, Bytes>) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    if (!v.is_string()) return JsonTypeError(v, ctx, type);
    Result<std::string> decoded = DecodeBase64(v.get_string().value_unsafe());
    if (!decoded.ok()) return decoded.error();
    out = std::move(decoded).value();
  } else if constexpr (std::is_same_v<M, bool>) {
    if (v.is_null()) return {};
    if (!v.is_bool()) return JsonTypeError(v, ctx, type);
    out = v.get_bool().value_unsafe();
  } else if constexpr (std::is_floating_point_v<M>) {
    if (v.is_null()) return {};
    if (!v.is_number()) return JsonTypeError(v, ctx, type);
    const double d = v.get_double().value_unsafe();
    if constexpr (sizeof(M) == 4) {
      if (std::isfinite(d) && std::isinf(static_cast<float>(d))) return JsonTypeError(v, ctx, type);
    }
    out = static_cast<M>(d);
  } else if constexpr (std::is_integral_v<M>) {
    if (v.is_null()) return {};
    return ReadJsonInteger(out, v, ctx, type);
  } else if constexpr (kIsRef<M>) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    if (!out) out = std::make_shared<typename RefTraits<M>::elem>();
    return ReadJson(Engine{}, *out, v, ctx);
  } else if constexpr (kIsList<M>) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    if (!v.is_array()) return JsonTypeError(v, ctx, type);
    out.reset();
    out.set_present();
    const simdjson::dom::array array = v.get_array().value_unsafe();
    for (JsonValue e : array) {
      using E = typename ListTraits<M>::elem;
      if (Error err = ReadJsonValue(out.push_back(E{}), e, ctx)) return err;
    }
  } else if constexpr (kIsMap<M>) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    if (!v.is_object()) return JsonTypeError(v, ctx, type);
    out.set_present();
    const simdjson::dom::object object = v.get_object().value_unsafe();
    for (auto [key, value] : object) {
      using V = typename MapTraits<M>::mapped;
      V item{};
      if (Error err = ReadJsonValue(item, value, ctx)) return err;
      out.insert_or_assign(std::string(key), std::move(item));
    }
  } else {
    return ReadJson(Engine{}, out, v, ctx);
  }
  return {};
}

// Finds the member for a key and reads the value into it; false when no member declares the key.
template <Record R>
bool ReadJsonKey(R& r, std::string_view key, const JsonValue& v, JsonContext& ctx, bool fold, Error& err) {
  bool found = false;
  auto try_field = [&](const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    using M = typename F::Member;
    if (found || f.rule == JsonRule::kNever) return;
    if constexpr (Record<M>) {
      if (f.rule == JsonRule::kInline) {
        found = ReadJsonKey(F::get(r), key, v, ctx, fold, err);
        return;
      }
    }
    if (fold ? !KeyEqualFold(f.json, key) : !KeyEqual(f.json, key)) return;
    found = true;
    ctx.path.push_back(f.json);
    err = ReadJsonValue(F::get(r), v, ctx);
    ctx.path.pop_back();
  };
  std::apply([&](const auto&... f) { (try_field(f), ...); }, Schema<R>::fields);
  return found;
}

template <Record R>
Error ReadJsonObject(R& r, const JsonValue& v, JsonContext& ctx, std::string_view skip_key) {
  if (v.is_null()) return {};
  if (!v.is_object()) return JsonTypeError(v, ctx, Schema<R>::name);
  const simdjson::dom::object object = v.get_object().value_unsafe();
  for (auto [key, value] : object) {
    if (!skip_key.empty() && key == skip_key) continue;
    Error err;
    if (!ReadJsonKey(r, key, value, ctx, false, err)) ReadJsonKey(r, key, value, ctx, true, err);
    if (err) return err;
  }
  return {};
}

// Parses a whole document: one JSON value with nothing but white space around it.
Result<JsonValue> ParseJsonDocument(simdjson::dom::parser& parser, std::string_view text);

}  // namespace korvo::core::v2::internal
