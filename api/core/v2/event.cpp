/*
 * Gives events their JSON form, resource path, validation, state predicates and silencing rules.
 * The ID is held as raw bytes but written and read as UUID text, which is why both JSON directions
 * have a special path beside the default one. The predicates compare the check's current state
 * with its previous occurrence in the history. Silencing is worked out from entries and a time
 * passed in or read from the clock, and the event itself is not changed by it.
 */
#include "api/core/v2/event.h"

#include "api/core/v2/internal/event.pb.h"
#include "api/core/v2/internal/json.h"
#include "api/core/v2/paths.h"
#include "util/strings/strings.h"
#include "util/time/clock.h"

namespace korvo::core::v2 {
namespace {

bool IsFlapping(const Check& check) { return check.State == "flapping"; }

// Writes the key without escaping, so it must be plain text such as the literals used below. The
// shared first flag places the commas: "check" then "entity" gives "check": and later ,"entity":.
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
    // now() is called again for each non-null entry, so with the real clock a long list may be
    // judged across a change of second. The overload that takes a time gives every entry the same
    // one.
    if (entry && event.IsSilencedBy(entry.get(), now())) silenced.push_back(entry);
  }
  return silenced;
}

}  // namespace

// Without an ID, the default member-ordered form; with one, the same values
// with the ID as UUID text and the keys in sorted order.
Error internal::AppendJson(Engine, std::string& out, const Event& r) {
  if (!r.ID || r.ID->empty()) return AppendDefaultJson(out, r);
  const Result<UUID> uuid = UUIDFromBytes(*r.ID);
  if (!uuid.ok()) return Error::New("invalid event ID: " + uuid.error().message());
  // The object is built in a local string and appended to out only when complete, so an error on
  // this path leaves out as it was.
  std::string json;
  bool first = true;
  json += '{';
  // The sorted order comes only from the order of these steps: check, entity, id, metadata,
  // metrics, timestamp. A new member has to be placed at its alphabetical position.
  if (r.Check) {
    AppendKey(json, first, "check");
    if (Error e = AppendJson(Engine{}, json, *r.Check)) return e;
  }
  if (r.Entity) {
    AppendKey(json, first, "entity");
    // This goes through the entity's own writer, so labels and annotations are redacted inside
    // events too.
    if (Error e = AppendJson(Engine{}, json, *r.Entity)) return e;
  }
  AppendKey(json, first, "id");
  AppendJsonString(json, UUIDString(*uuid));
  AppendKey(json, first, "metadata");
  if (Error e = AppendJson(Engine{}, json, r.ObjectMeta)) return e;
  if (r.Metrics) {
    AppendKey(json, first, "metrics");
    if (Error e = AppendJson(Engine{}, json, *r.Metrics)) return e;
  }
  if (r.Timestamp != 0) {
    AppendKey(json, first, "timestamp");
    json += std::to_string(r.Timestamp);
  }
  json += '}';
  out += json;
  return {};
}

// The "id" key (matched exactly) is read as UUID text; every other key by the
// default field mapping.
Error internal::ReadJson(Engine, Event& r, const JsonValue& value, JsonContext& ctx) {
  if (value.is_null()) return {};
  if (!value.is_object()) return JsonTypeError(value, ctx, "object");
  std::optional<JsonValue> id;
  const simdjson::dom::object object = value.get_object().value_unsafe();
  // The loop does not stop at the first match, so of several "id" keys the last one counts.
  for (auto [key, v] : object)
    if (key == "id") id = v;
  if (!id || id->is_null()) return ReadDefaultJson(r, value, ctx);
  if (!id->is_string()) return JsonTypeError(*id, ctx, "string");
  const std::string_view text = id->get_string().value_unsafe();
  if (text.empty()) return ReadDefaultJson(r, value, ctx);
  // The other members are read before the UUID text is parsed, so an invalid ID can return an
  // error with r already partly filled.
  if (Error e = ReadDefaultJson(r, value, ctx, "id")) return e;
  const Result<UUID> uuid = ParseUUID(text);
  if (!uuid.ok()) return Error::New("invalid event id: " + uuid.error().message());
  r.ID.emplace(reinterpret_cast<const char*>(uuid->data()), uuid->size());
  return {};
}

std::string Event::URIPath() const {
  // The namespace comes from the entity, not from the event or the check. Entity "web1" in
  // namespace "default" with check "cpu" gives a path ending in
  // /namespaces/default/events/web1/cpu.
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
  // An event is addressed by its entity and check, so a name of its own is rejected. An absent or
  // empty ID is accepted below.
  if (!ObjectMeta.Name.empty()) return Error::New("events cannot be named");
  if (ID && !ID->empty()) {
    if (const Result<UUID> uuid = UUIDFromBytes(*ID); !uuid.ok())
      return Error::New("event ID is invalid: " + uuid.error().message());
  }
  return {};
}

bool Event::IsIncident() const { return Check && Check->Status != 0; }

// Needs a previous occurrence: status 2 followed by 0 is a resolution, 2 followed by 1 is still an
// incident, and a first run with 0 is neither.
bool Event::IsResolution() const {
  if (!Check) return false;
  const CheckHistory* previous = Check->previousOccurrence();
  return previous && previous->Status != 0 && Check->Status == 0;
}

// Reads the list already stored on the check; it does not evaluate entries or times as SilencedBy
// does.
bool Event::IsSilenced() const { return Check && !Check->Silenced.empty(); }

// The earlier state comes from the history's Flapping flag, the current one from the check's State
// text. IsFlappingEnd tests the opposite change.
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
  // Each value is stored as a bool, so readers must use any_cast<bool>.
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
  // Without a proxy entity name, only subscriptions shared by check and entity count: check
  // {linux, db} and entity {linux, web} leave just linux to try. With a proxy name, all of the
  // entity's subscriptions are tried, so an entry for web can match as well.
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
  // An absent and a malformed ID both give the zero UUID; Validate is what tells them apart.
  return uuid.ok() ? *uuid : UUID{};
}

}  // namespace korvo::core::v2
