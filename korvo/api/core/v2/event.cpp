#include "korvo/api/core/v2/event.h"

#include <map>
#include <span>
#include <string>
#include <vector>

#include "korvo/api/core/v2/internal/event.pb.h"
#include "korvo/api/core/v2/internal/json.h"
#include "korvo/api/core/v2/paths.h"
#include "korvo/util/strings/strings.h"
#include "korvo/util/time/clock.h"

namespace korvo::core::v2 {
namespace {

bool IsFlapping(const Check& check) { return check.State == "flapping"; }

void AppendKey(std::string& out, bool& first, std::string_view key) {
  if (!first) out += ',';
  first = false;
  out += '"';
  out += key;
  out += "\":";
}

// The current time in whole seconds since 1970-01-01 00:00 UTC.
int64_t UnixNow() { return clock::Now(tz::Zone()).unix_seconds; }

// The entries that silence the event, each judged at the time that now() gives for it.
template <class Now>
std::vector<Ref<Silenced>> EntriesSilencing(const Event& event, std::span<const Ref<Silenced>> entries, Now now) {
  std::vector<Ref<Silenced>> silenced;
  if (!event.HasCheck()) return silenced;
  for (const Ref<Silenced>& entry : entries) {
    if (entry && event.IsSilencedBy(entry.get(), now())) silenced.push_back(entry);
  }
  return silenced;
}

}  // namespace

// Without an ID, the default member-ordered form; with one, the same values with the ID as UUID
// text and the keys in sorted order. The member-ordered form is the one written first: when a
// value has no JSON form, or the ID is no UUID, the failure reported is the first one it meets.
Error internal::AppendJson(Engine, std::string& out, const Event& r) {
  if (!r.ID || r.ID->empty()) return AppendDefaultJson(out, r);
  const auto first_failure = [&r](Error e) {
    std::string unused;
    if (Error earlier = AppendDefaultJson(unused, r)) return earlier;
    return e;
  };
  const Result<UUID> uuid = UUIDFromBytes(*r.ID);
  if (!uuid.ok()) return first_failure(Error::New("invalid event ID: " + uuid.error().message()));
  const size_t at = out.size();
  bool first = true;
  out += '{';
  Error e;
  if (r.Check) {
    AppendKey(out, first, "check");
    e = AppendJson(Engine{}, out, *r.Check);
  }
  if (!e && r.Entity) {
    AppendKey(out, first, "entity");
    e = AppendJson(Engine{}, out, *r.Entity);
  }
  if (!e) {
    AppendKey(out, first, "id");
    AppendJsonString(out, UUIDString(*uuid));
    AppendKey(out, first, "metadata");
    e = AppendJson(Engine{}, out, r.ObjectMeta);
  }
  if (!e && r.Metrics) {
    AppendKey(out, first, "metrics");
    e = AppendJson(Engine{}, out, *r.Metrics);
  }
  if (e) {
    out.resize(at);
    return first_failure(e);
  }
  if (r.Timestamp != 0) {
    AppendKey(out, first, "timestamp");
    out += std::to_string(r.Timestamp);
  }
  out += '}';
  return {};
}

// Reading. The key "id", matched exactly, carries the ID as UUID text; the platform reads the
// event's object as a map from key to raw value first, and when "id" holds a non-empty string it
// decodes the other keys from that map, which walks them in key order, the last of equal keys
// winning. That order matters only for keys that reach one member twice (equal keys, or keys
// that differ in letter case only); so an event whose top-level keys reach each member at most
// once is read in one pass, in document order, and any other event, or one whose reading fails,
// the slow way.

namespace {

// The member of the event that a top-level key reaches (matched exactly or ignoring letter case,
// as the generic reader matches it; the event embeds no record inline), or -1 when it reaches none.
int MemberOf(std::string_view key) {
  const std::span<const FieldInfo> fields = internal::Fields(internal::Engine{}, static_cast<const Event*>(nullptr));
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].rule != FieldInfo::Json::kNever && internal::KeyEqualFold(fields[i].json, key))
      return static_cast<int>(i);
  return -1;
}

// Watches the top-level keys of the one-pass reading: takes the value of "id" aside when it is a
// string, and stops the pass (with kSlowWay) where the one pass would not read as the map does.
class IdWatch final : public internal::JsonKeyHook {
 public:
  bool Take(std::string_view key, internal::JsonReader& in, Error& err) override {
    const int member = MemberOf(key);
    if (member < 0) return false;  // skipped, however often it comes
    if (met_ & (1u << member)) {
      err = SlowWay();
      return true;
    }
    met_ |= 1u << member;
    if (key != "id") return false;
    const char c = in.Peek();
    if (c == 'n') return false;  // read as any null: the ID becomes absent
    if (c != '"') {
      err = SlowWay();
      return true;
    }
    id_seen_ = true;
    err = in.ReadString(id_);
    return true;
  }

  static const Error& SlowWay() {
    static const Error slow = Error::New("the event's keys are read the slow way");
    return slow;
  }

  bool id_seen_ = false;  // "id" held a string
  std::string id_;

 private:
  uint32_t met_ = 0;  // the members reached so far, a bit each
};

Error InvalidId(const Error& e) { return Error::New("invalid event id: " + e.message()); }

Error SetId(Event& r, std::string_view text) {
  const Result<UUID> uuid = ParseUUID(text);
  if (!uuid.ok()) return InvalidId(uuid.error());
  r.ID.emplace(reinterpret_cast<const char*>(uuid->data()), uuid->size());
  return {};
}

// The platform's way: the object as a map of raw values, then as the algorithm of the event
// reads it.
Error ReadSlowly(Event& r, internal::JsonReader& in, internal::JsonContext& ctx) {
  using internal::JsonReader;
  const JsonReader::Mark start = in.Save();
  std::map<std::string, std::string_view> raw;
  if (Error e = in.BeginObject()) return e;
  std::string_view key;
  for (;;) {
    const Result<bool> more = in.NextKey(key);
    if (!more.ok()) return more.error();
    if (!*more) break;
    if (MemberOf(key) < 0) {  // a key that reaches no member would only be skipped again
      if (Error e = in.SkipValue()) return e;
      continue;
    }
    std::string name(key);
    in.Peek();
    const JsonReader::Mark value = in.Save();
    if (Error e = in.SkipValue()) return e;
    raw.insert_or_assign(std::move(name), in.Since(value));
  }
  const JsonReader::Mark end = in.Save();
  const auto id = raw.find("id");
  if (id == raw.end() || id->second == "null") {
    in.Restore(start);
    return internal::ReadDefaultJson(r, in, ctx);
  }
  JsonReader id_in(id->second);
  if (id_in.Peek() != '"') {
    internal::JsonContext bare;
    return internal::JsonTypeError(id_in, bare, "string");
  }
  std::string text;
  if (Error e = id_in.ReadString(text)) return e;
  if (text.empty()) {
    in.Restore(start);
    return internal::ReadDefaultJson(r, in, ctx);
  }
  // The other keys, written out again in key order and read as one object.
  raw.erase(id);
  std::string rest = "{";
  for (const auto& [name, value] : raw) {
    if (rest.size() > 1) rest += ',';
    internal::AppendJsonString(rest, name);
    rest += ':';
    rest += value;
  }
  rest += '}';
  JsonReader rest_in(rest);
  if (Error e = internal::ReadDefaultJson(r, rest_in, ctx)) return e;
  in.Restore(end);
  return SetId(r, text);
}

}  // namespace

Error internal::ReadJson(Engine, Event& r, JsonReader& in, JsonContext& ctx) {
  const char c = in.Peek();
  if (c == 'n') return in.ReadNull();
  if (c != '{') return JsonTypeError(in, ctx, "object");
  const JsonReader::Mark start = in.Save();
  Event work = r;
  IdWatch watch;
  if (!ReadDefaultJson(work, in, ctx, &watch)) {
    r = std::move(work);
    if (!watch.id_seen_) return {};
    if (watch.id_.empty()) {
      r.ID.emplace();
      return {};
    }
    return SetId(r, watch.id_);
  }
  in.Restore(start);
  return ReadSlowly(r, in, ctx);
}

std::string Event::URIPath() const {
  if (Check && Entity)
    return JoinPath({CoreAPIPathPrefix(), "namespaces", PathSegment(Entity->ObjectMeta.Namespace), "events",
                     PathSegment(Entity->ObjectMeta.Name), PathSegment(Check->ObjectMeta.Name)});
  if (Check)  // no entity: the event has only its check to name it by
    return JoinPath({CoreAPIPathPrefix(), "events", PathSegment(Check->ObjectMeta.Name)});
  if (Entity) return JoinPath({CoreAPIPathPrefix(), "events", PathSegment(Entity->ObjectMeta.Name)});
  return JoinPath({CoreAPIPathPrefix(), "events"});
}

Error Event::Validate() const {
  if (!Entity) return Error::New("event must contain an entity");
  if (!Check && !Metrics) return Error::New("event must contain a check or metrics");
  if (Error e = Entity->Validate()) return Error::New("entity is invalid: " + e.message());
  if (Check) {
    if (Error e = Check->Validate()) return Error::New("check is invalid: " + e.message());
  }
  if (!ObjectMeta.Name.empty()) return Error::New("events cannot be named");
  if (ID && !ID->empty()) {
    if (const Result<UUID> uuid = UUIDFromBytes(*ID); !uuid.ok())
      return Error::New("event ID is invalid: " + uuid.error().message());
  }
  return {};
}

bool Event::IsIncident() const { return Check && Check->Status != 0; }

bool Event::IsResolution() const {
  if (!Check) return false;
  const CheckHistory* previous = Check->previousOccurrence();
  return previous && previous->Status != 0 && Check->Status == 0;
}

bool Event::IsSilenced() const { return Check && !Check->Silenced.empty(); }

bool Event::IsFlappingStart() const {
  if (!Check) return false;
  const CheckHistory* previous = Check->previousOccurrence();
  return previous && !previous->Flapping && IsFlapping(*Check);
}

bool Event::IsFlappingEnd() const {
  if (!Check) return false;
  const CheckHistory* previous = Check->previousOccurrence();
  return previous && previous->Flapping && !IsFlapping(*Check);
}

std::map<std::string, std::any> Event::SynthesizeExtras() const {
  return {{"has_check", HasCheck()},           {"has_metrics", HasMetrics()},
          {"is_incident", IsIncident()},       {"is_resolution", IsResolution()},
          {"is_silenced", IsSilenced()},       {"is_flapping_start", IsFlappingStart()},
          {"is_flapping_end", IsFlappingEnd()}};
}

bool Event::IsSilencedBy(const Silenced* entry) const {
  if (!Check || !entry) return false;
  return IsSilencedBy(entry, UnixNow());
}

bool Event::IsSilencedBy(const Silenced* entry, int64_t now) const {
  if (!Check || !entry || !entry->StartSilence(now)) return false;
  const std::string& check = Check->ObjectMeta.Name;
  // Without an entity: an entity of no name and no subscriptions.
  const std::string& entity_name = Entity ? Entity->ObjectMeta.Name : EmptyOf<std::string>();
  const List<std::string>& entity_subscriptions = Entity ? Entity->Subscriptions : EmptyOf<List<std::string>>();
  if (entry->Matches(check, GetEntitySubscription(entity_name))) return true;
  if (Check->ProxyEntityName.empty()) {
    for (const std::string& subscription : Check->Subscriptions) {
      if (strings::InArray(subscription, entity_subscriptions.items()) && entry->Matches(check, subscription))
        return true;
    }
    return false;
  }
  for (const std::string& subscription : entity_subscriptions) {
    if (entry->Matches(check, subscription)) return true;
  }
  return false;
}

std::vector<Ref<Silenced>> Event::SilencedBy(std::span<const Ref<Silenced>> entries) const {
  return EntriesSilencing(*this, entries, UnixNow);
}

std::vector<Ref<Silenced>> Event::SilencedBy(std::span<const Ref<Silenced>> entries, int64_t now) const {
  return EntriesSilencing(*this, entries, [now] { return now; });
}

UUID Event::GetUUID() const {
  if (!ID) return UUID{};
  const Result<UUID> uuid = UUIDFromBytes(*ID);
  return uuid.ok() ? *uuid : UUID{};
}

}  // namespace korvo::core::v2
