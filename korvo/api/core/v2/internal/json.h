// The JSON form of the records, driven by the declarations of schema.h.
//
// Writer: keys in member order under the four rules of JsonRule; strings with
// <, > and & escaped as \u003c, \u003e, \u0026; floating-point members as the
// shortest text that reads back at the member's own width; NaN and infinities
// refused. Maps come out in key order.
//
// Reader (on JsonReader, straight into the record): keys matched exactly first,
// then ignoring letter case; unknown keys skipped whatever valid JSON they hold;
// the last of duplicate keys wins; a value of the wrong kind or a number outside
// the member's range refused with a type error naming the record and the key
// path. A JSON null leaves a string, number, boolean or record unchanged, and
// makes a list, map or reference absent.
//
// A record reaches a nested record through the nested one's AppendJson and
// ReadJson (hooks.h), which are this generic code or the record's own.
#pragma once

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "korvo/api/core/v2/internal/json_reader.h"
#include "korvo/api/core/v2/internal/record_alloc.h"
#include "korvo/api/core/v2/internal/schema.h"

namespace korvo::core::v2::internal {

// ---- writing ----------------------------------------------------------------

void AppendJsonString(std::string& out, std::string_view s);
Error AppendJsonDouble(std::string& out, double v, bool single);
void AppendBase64(std::string& out, std::string_view bytes);
Result<std::string> DecodeBase64(std::string_view text);

// Writes the value of a member for a record's own writer, in place of the generic one: WriteValue
// is called for each member the generic writer writes, after its key, and gives true when it
// wrote the value itself.
class JsonValueHook {
 public:
  virtual bool WriteValue(std::string_view json_key, std::string& out, Error& err) = 0;

 protected:
  ~JsonValueHook() = default;
};

// `hook` is a JsonValueHook*, or nullptr_t for the writer without one.
template <Record R, class Hook = std::nullptr_t>
Error AppendJsonFields(std::string& out, const R& r, bool& first, Hook hook = nullptr);

template <Record R, class Hook = std::nullptr_t>
Error AppendJsonObject(std::string& out, const R& r, Hook hook = nullptr) {
  out += '{';
  bool first = true;
  Error e = AppendJsonFields(out, r, first, hook);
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

template <class F, class Hook>
Error AppendJsonField(std::string& out, const F& f, const typename F::Record& r, bool& first, Hook hook) {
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
  if constexpr (!std::is_null_pointer_v<Hook>) {
    Error err;
    if (hook != nullptr && hook->WriteValue(f.json, out, err)) return err;
  }
  if constexpr (kIsList<M>) {
    if (f.rule == JsonRule::kEmptyArray && !v.present()) {
      out += "[]";
      return {};
    }
  }
  return AppendJsonValue(out, v);
}

template <Record R, class Hook>
Error AppendJsonFields(std::string& out, const R& r, bool& first, Hook hook) {
  Error err;
  std::apply([&](const auto&... f) { ((err = err ? err : AppendJsonField(out, f, r, first, hook)), ...); },
             Schema<R>::fields);
  return err;
}

// ---- reading ----------------------------------------------------------------

// One declared key on the way from the document's top to the value being read.
struct JsonPathStep {
  std::string_view key;
  const JsonPathStep* parent;
};

// Where the reader stands, for error messages: the record and the key path (steps that live on
// the readers' stack, joined only for a message).
struct JsonContext {
  std::string_view record;
  const JsonPathStep* path = nullptr;  // the innermost key
};

// "json: cannot unmarshal <kind> into field <record>.<path> of type <type>", the kind being the
// next value's (a number with its text).
Error JsonTypeError(JsonReader& in, const JsonContext& ctx, std::string_view type);
// Whether a key matches a declared one, ignoring letter case as the platform does (ASCII letters,
// and the two non-ASCII letters that fold to ASCII ones: U+017F to s and U+212A to k).
bool KeyEqualFold(std::string_view declared, std::string_view key);
// Whether a key is the declared one exactly (the bytes compared once the sizes agree).
inline bool KeyEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !a.empty() && a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Numbers bound by their member: the literal's text converted once, to the member's type; a
// number that does not fit (a fraction or an exponent for an integer, a value out of range) is
// a type error. Each gives false when the text does not fit.
bool ParseJsonInteger(std::string_view text, int64_t min, uint64_t max, int64_t& negative, uint64_t& positive);
bool ParseJsonDouble(std::string_view text, double& out);
bool ParseJsonFloat(std::string_view text, float& out);

// Sees each key of an object before the generic reader does, for a record's own reader: it may
// take the key's value itself (Take gives true), or leave it to the generic reading.
class JsonKeyHook {
 public:
  virtual bool Take(std::string_view key, JsonReader& in, Error& err) = 0;

 protected:
  ~JsonKeyHook() = default;
};

template <Record R>
Error ReadJsonObject(R& r, JsonReader& in, JsonContext& ctx, JsonKeyHook* hook = nullptr);

// The generic reader of a record's own object, its keys shown to the hook first when one is given.
template <Record R>
Error ReadJsonRecord(R& r, JsonReader& in, JsonContext& ctx, JsonKeyHook* hook = nullptr) {
  const char c = in.Peek();
  if (c == 'n') return in.ReadNull();
  if (c != '{') return JsonTypeError(in, ctx, Schema<R>::name);  // named from the holder's side
  const std::string_view outer = ctx.record;
  ctx.record = Schema<R>::name;
  Error e = ReadJsonObject(r, in, ctx, hook);
  ctx.record = outer;
  return e;
}

template <class I>
Error ReadJsonInteger(I& out, JsonReader& in, const JsonContext& ctx, std::string_view type) {
  const char c = in.Peek();
  if (c != '-' && (c < '0' || c > '9')) return JsonTypeError(in, ctx, type);
  const JsonReader::Mark at = in.Save();
  const Result<std::string_view> text = in.ReadNumber();
  if (!text.ok()) return text.error();
  int64_t negative = 0;
  uint64_t positive = 0;
  if (!ParseJsonInteger(*text, std::numeric_limits<I>::min(), static_cast<uint64_t>(std::numeric_limits<I>::max()),
                        negative, positive)) {
    in.Restore(at);
    return JsonTypeError(in, ctx, type);
  }
  out = !text->empty() && (*text)[0] == '-' ? static_cast<I>(negative) : static_cast<I>(positive);
  return {};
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
Error ReadJsonValue(M& out, JsonReader& in, JsonContext& ctx) {
  constexpr std::string_view type = JsonTypeName<M>();
  const char c = in.Peek();
  if (c == 'n') {
    if (Error e = in.ReadNull()) return e;
    if constexpr (std::is_same_v<M, Bytes> || kIsRef<M> || kIsList<M> || kIsMap<M>) out.reset();
    return {};
  }
  if constexpr (std::is_same_v<M, std::string>) {
    if (c != '"') return JsonTypeError(in, ctx, type);
    return in.ReadString(out);
  } else if constexpr (std::is_same_v<M, Bytes>) {
    if (c != '"') return JsonTypeError(in, ctx, type);
    std::string text;
    if (Error e = in.ReadString(text)) return e;
    Result<std::string> decoded = DecodeBase64(text);
    if (!decoded.ok()) return decoded.error();
    out = std::move(decoded).value();
  } else if constexpr (std::is_same_v<M, bool>) {
    if (c != 't' && c != 'f') return JsonTypeError(in, ctx, type);
    const Result<bool> b = in.ReadBool();
    if (!b.ok()) return b.error();
    out = *b;
  } else if constexpr (std::is_floating_point_v<M>) {
    if (c != '-' && (c < '0' || c > '9')) return JsonTypeError(in, ctx, type);
    const JsonReader::Mark at = in.Save();
    const Result<std::string_view> text = in.ReadNumber();
    if (!text.ok()) return text.error();
    bool fits = false;
    if constexpr (sizeof(M) == 4)
      fits = ParseJsonFloat(*text, out);
    else
      fits = ParseJsonDouble(*text, out);
    if (!fits) {
      in.Restore(at);
      return JsonTypeError(in, ctx, type);
    }
  } else if constexpr (std::is_integral_v<M>) {
    return ReadJsonInteger(out, in, ctx, type);
  } else if constexpr (kIsRef<M>) {
    return ReadJson(Engine{}, OwnedForRead(out), in, ctx);
  } else if constexpr (kIsList<M>) {
    if (c != '[') return JsonTypeError(in, ctx, type);
    out.reset();
    out.set_present();
    if (Error e = in.BeginArray()) return e;
    for (;;) {
      const Result<bool> more = in.NextElement();
      if (!more.ok()) return more.error();
      if (!*more) break;
      using E = typename ListTraits<M>::elem;
      if (Error err = ReadJsonValue(out.push_back(E{}), in, ctx)) return err;
    }
  } else if constexpr (kIsMap<M>) {
    if (c != '{') return JsonTypeError(in, ctx, type);
    out.set_present();
    if (Error e = in.BeginObject()) return e;
    std::string_view key;
    for (;;) {
      const Result<bool> more = in.NextKey(key);
      if (!more.ok()) return more.error();
      if (!*more) break;
      std::string k(key);  // the key's text may not outlive the next read
      using V = typename MapTraits<M>::mapped;
      V item{};
      if (Error err = ReadJsonValue(item, in, ctx)) return err;
      out.insert_or_assign(std::move(k), std::move(item));
    }
  } else {
    return ReadJson(Engine{}, out, in, ctx);
  }
  return {};
}

// Finds the member for a key and reads the value into it; false when no member declares the key.
template <Record R>
bool ReadJsonKey(R& r, std::string_view key, JsonReader& in, JsonContext& ctx, bool fold, Error& err) {
  bool found = false;
  auto try_field = [&](const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    using M = typename F::Member;
    if (found || f.rule == JsonRule::kNever) return;
    if constexpr (Record<M>) {
      if (f.rule == JsonRule::kInline) {
        found = ReadJsonKey(F::get(r), key, in, ctx, fold, err);
        return;
      }
    }
    if (fold ? !KeyEqualFold(f.json, key) : !KeyEqual(f.json, key)) return;
    found = true;
    const JsonPathStep step{f.json, ctx.path};
    ctx.path = &step;
    err = ReadJsonValue(F::get(r), in, ctx);
    ctx.path = step.parent;
  };
  std::apply([&](const auto&... f) { (try_field(f), ...); }, Schema<R>::fields);
  return found;
}

template <Record R>
Error ReadJsonObject(R& r, JsonReader& in, JsonContext& ctx, JsonKeyHook* hook) {
  if (Error e = in.BeginObject()) return e;
  std::string_view key;
  for (;;) {
    const Result<bool> more = in.NextKey(key);
    if (!more.ok()) return more.error();
    if (!*more) return {};
    Error err;
    const bool taken = hook && hook->Take(key, in, err);
    if (!taken && !ReadJsonKey(r, key, in, ctx, false, err) && !ReadJsonKey(r, key, in, ctx, true, err))
      err = in.SkipValue();
    if (err) return err;
  }
}

// Reads a whole document into a record through its ReadJson: one JSON value with nothing but
// white space around it. A document that is not JSON fails with its first syntax error, as the
// platform's decoder checks the whole text before it reads anything.
// The record is read in one pass; when the document then proves not to be JSON, the record is put
// back as it was. A copy of it is enough for that: the reading never changes a record that the
// copy shares with it, it reads into a copy of that record (see ReadJsonValue).
template <class R>
Error UnmarshalJsonDocument(R& r, std::string_view text) {
  JsonReader in(text);
  if (in.AtEnd()) return Error::New("unexpected end of JSON input");
  R before = r;
  JsonContext ctx;
  Error e = ReadJson(Engine{}, r, in, ctx);
  if (!e) e = in.ExpectEnd();
  if (e) {
    if (Error syntax = JsonReader::Check(text)) {
      r = std::move(before);
      return syntax;
    }
  }
  return e;
}

}  // namespace korvo::core::v2::internal
