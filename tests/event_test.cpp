// Entities and events: validation, URI paths, redaction, the JSON forms.
#include <gtest/gtest.h>

#include <any>
#include <cmath>

#include "korvo/api/core/v2/event.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

Entity NamedEntity(std::string name, std::string ns, std::string cls = "agent") {
  Entity e;
  e.EntityClass = std::move(cls);
  e.ObjectMeta.Name = std::move(name);
  e.ObjectMeta.Namespace = std::move(ns);
  return e;
}

using testing::Json;
using testing::Repeat;

TEST(Entity, Validate) {
  const struct {
    Entity entity;
    std::string message;
  } cases[] = {
      {NamedEntity("", "default", ""), "entity name must not be empty"},
      {NamedEntity("web 1", "default"), "entity name cannot contain spaces or special characters"},
      {NamedEntity("web-01", "default", ""), "entity class must not be empty"},
      {NamedEntity("web-01", "default", "a b"), "entity class cannot contain spaces or special characters"},
      {NamedEntity("db_01.eu-west:2", ""), "namespace must be set"},
      {NamedEntity("db_01.eu-west:2", "default"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.entity.Validate().message(), c.message) << c.entity.ObjectMeta.Name;
}

TEST(Entity, ResourceOperations) {
  Entity e = NamedEntity("web 1", "default");
  EXPECT_EQ(e.URIPath(), "/api/core/v2/namespaces/default/entities/web%201");
  e.SetNamespace("");
  EXPECT_EQ(e.URIPath(), "/api/core/v2/entities/web%201");
  e.SetName("a/b");
  EXPECT_EQ(e.URIPath(), "/api/core/v2/entities/a%2Fb");
  e.SetName("..");  // never climbs out of the collection
  e.SetNamespace("..");
  EXPECT_EQ(e.URIPath(), "/api/core/v2/namespaces/%2E%2E/entities/%2E%2E");
  EXPECT_EQ(e.StorePrefix(), "entities");
  EXPECT_EQ(e.RBACName(), "entities");
  EXPECT_EQ(GetEntitySubscription("web-01"), "entity:web-01");
}

TEST(Entity, RedactionOfLabels) {
  const struct {
    List<std::string> redact;
    std::string key;
    bool hidden;
  } cases[] = {
      {{}, "API_KEY", true},      {{}, "region", false},     {{}, "db_password", false}, {{}, "pass_word", true},
      {{}, "Secret", true},       {{}, "SECRET_1", true},    {{}, "secret1", false},     {{}, "", false},
      {{"region"}, "region", true}, {{"region"}, "password", false},
  };
  for (const auto& c : cases) {
    Entity e;
    e.Redact = c.redact;
    e.ObjectMeta.Labels = {{c.key, "value"}};
    const std::string json = Json(e);
    EXPECT_EQ(json.find("\"REDACTED\"") != std::string::npos, c.hidden) << c.key << " " << json;
    EXPECT_EQ(*e.ObjectMeta.Labels.find(c.key), "value");  // the entity keeps its values
  }
}

// The entity's JSON hides values as it is written; a redacted copy written the ordinary way reads the same.
TEST(Entity, JsonRedactsLabelsAndAnnotationsInPlace) {
  Entity e;
  e.ObjectMeta.Name = "web-01";
  e.ObjectMeta.Labels = {{"region", "eu"}, {"Api-Key", "k1"}, {"z", "<&>"}};
  e.ObjectMeta.Annotations = {{"secret", "s"}, {"note", "n"}};
  e.ObjectMeta.CreatedBy = "admin";
  const std::string json = Json(e);
  EXPECT_NE(json.find(R"("metadata":{"name":"web-01","labels":{"Api-Key":"REDACTED","region":"eu",)"
                      R"("z":"\u003c\u0026\u003e"},"annotations":{"note":"n","secret":"REDACTED"},)"
                      R"("created_by":"admin"})"),
            std::string::npos)
      << json;
  EXPECT_EQ(json, Json(*GetRedactedEntity(std::make_shared<const Entity>(e))));
  e.Redact = {"note"};
  EXPECT_NE(Json(e).find(R"("annotations":{"note":"REDACTED","secret":"s"})"), std::string::npos) << Json(e);
}

// Label and annotation keys, and redact entries, beyond ASCII and of any length: the entity's JSON
// and an event's, read back and written again, hide exactly the values whose keys match.
TEST(Entity, RedactsKeysBeyondAsciiOfAnyLength) {
  const std::string e5 = Repeat("\u00e9", 5);                     // 10 bytes, normalised to ""
  const std::string secret40 = "secret" + Repeat("\u00e9", 17);  // 40 bytes, normalised to "secret"
  const std::string api_key = Repeat("\u00e9", 50000) + "api_key";
  const struct {
    List<std::string> redact;
    Map<std::string> map;
    std::string json;
  } cases[] = {
      {{},
       {{"pass\u00e9word", "p"}, {e5, "kept"}, {secret40, "s"}, {"region", "eu"}, {api_key, "k"}},
       "{\"pass\u00e9word\":\"REDACTED\",\"region\":\"eu\",\"" + secret40 + "\":\"REDACTED\",\"" + e5 +
           "\":\"kept\",\"" + api_key + "\":\"REDACTED\"}"},
      {{"R\u00e9gion", e5},
       {{"region", "eu"}, {"r_gion", "x"}, {"-", "d"}, {"password", "p"}, {"R\u00e9gion", "r"}, {e5, "e"}},
       "{\"-\":\"REDACTED\",\"R\u00e9gion\":\"REDACTED\",\"password\":\"p\",\"r_gion\":\"REDACTED\","
       "\"region\":\"eu\",\"" + e5 + "\":\"REDACTED\"}"},
  };
  for (const auto& c : cases) {
    Entity e;
    e.Redact = c.redact;
    e.ObjectMeta.Labels = c.map;
    e.ObjectMeta.Annotations = c.map;
    const std::string want = "\"labels\":" + c.json + ",\"annotations\":" + c.json;
    EXPECT_NE(Json(e).find(want), std::string::npos) << c.json.substr(0, 200);
    EXPECT_EQ(Json(e), Json(*GetRedactedEntity(std::make_shared<const Entity>(e))));

    Event event;
    event.Entity = std::make_shared<Entity>(e);
    const std::string json = Json(event);
    EXPECT_NE(json.find(want), std::string::npos) << c.json.substr(0, 200);
    EXPECT_EQ(Json(testing::Read<Event>(json)), json);
  }
}

TEST(Entity, GetRedactedEntity) {
  EXPECT_EQ(GetRedactedEntity(nullptr), nullptr);
  auto plain = std::make_shared<const Entity>(NamedEntity("a", "b"));
  EXPECT_EQ(GetRedactedEntity(plain), plain);  // no maps: the entity itself

  Entity with_labels;
  with_labels.ObjectMeta.Labels = {{"password", "p"}};
  auto source = std::make_shared<const Entity>(with_labels);
  auto copy = GetRedactedEntity(source);
  ASSERT_NE(copy, source);
  EXPECT_EQ(*copy->ObjectMeta.Labels.find("password"), "REDACTED");
  EXPECT_TRUE(copy->ObjectMeta.Annotations.present());  // an empty, present map
  EXPECT_TRUE(copy->ObjectMeta.Annotations.empty());
  EXPECT_EQ(Json(*copy).find("annotations"), std::string::npos);
  EXPECT_EQ(*source->ObjectMeta.Labels.find("password"), "p");

  Entity empty_maps;
  empty_maps.ObjectMeta.Labels = kEmpty;
  empty_maps.ObjectMeta.Annotations = kEmpty;
  auto empty_source = std::make_shared<const Entity>(empty_maps);
  EXPECT_NE(GetRedactedEntity(empty_source), empty_source);
}

TEST(Entity, JsonForm) {
  Entity e;
  EXPECT_EQ(Json(e),
            R"({"entity_class":"","system":{"network":{"interfaces":null},"libc_type":"","vm_system":"","vm_role":"",)"
            R"("cloud_provider":"","processes":null},"subscriptions":null,"last_seen":0,"deregister":false,)"
            R"("deregistration":{},"metadata":{},"korvo_agent_version":""})");
  e.Subscriptions = kEmpty;
  e.ExtendedAttributes = "opaque";
  e.ObjectMeta.Labels = {{"z", "1"}, {"a", "<&>"}};
  const std::string json = Json(e);
  EXPECT_NE(json.find(R"("subscriptions":[])"), std::string::npos);
  EXPECT_NE(json.find(R"("labels":{"a":"\u003c\u0026\u003e","z":"1"})"), std::string::npos);
  EXPECT_EQ(json.find("extended"), std::string::npos);
  EXPECT_NE(e.Marshal().find("\x62\x06opaque"), std::string::npos);  // the wire keeps it
}

TEST(Event, Validate) {
  auto entity = std::make_shared<Entity>(NamedEntity("web-01", "default"));
  auto bad_entity = std::make_shared<Entity>(NamedEntity("", "default"));
  auto metrics = std::make_shared<Metrics>();
  const struct {
    Event event;
    std::string message;
  } cases[] = {
      {Event{}, "event must contain an entity"},
      {Event{.Entity = entity}, "event must contain a check or metrics"},
      {Event{.Entity = bad_entity, .Metrics = metrics}, "entity is invalid: entity name must not be empty"},
      {Event{.Entity = entity, .Metrics = metrics, .ObjectMeta = {.Name = "x"}}, "events cannot be named"},
      {Event{.Entity = entity, .Metrics = metrics, .ID = std::string(3, '\0')},
       "event ID is invalid: invalid UUID (got 3 bytes)"},
      {Event{.Entity = entity, .Metrics = metrics, .ID = std::string(16, '\0')}, ""},
      {Event{.Entity = entity, .Metrics = metrics, .ID = std::string()}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.event.Validate().message(), c.message);
}

TEST(Event, URIPath) {
  Event e;
  EXPECT_EQ(e.URIPath(), "/api/core/v2/events");
  e.Entity = std::make_shared<Entity>(NamedEntity("host 1", "default"));
  EXPECT_EQ(e.URIPath(), "/api/core/v2/events/host%201");
  e.Check = std::make_shared<Check>();
  e.Check->ObjectMeta.Name = "disk";
  EXPECT_EQ(e.URIPath(), "/api/core/v2/namespaces/default/events/host%201/disk");
  e.Entity->ObjectMeta.Namespace = "";
  EXPECT_EQ(e.URIPath(), "/api/core/v2/namespaces/events/host%201/disk");
  e.Entity = nullptr;  // a check without an entity still has a path
  EXPECT_EQ(e.URIPath(), "/api/core/v2/events/disk");
}

TEST(Event, Predicates) {
  Event e;
  for (const auto& [key, value] : e.SynthesizeExtras()) EXPECT_FALSE(std::any_cast<bool>(value)) << key;
  EXPECT_EQ(e.SynthesizeExtras().size(), 7u);
  e.Check = std::make_shared<Check>();
  e.Check->History = {CheckHistory{.Status = 1}};
  EXPECT_FALSE(e.IsResolution());  // one entry: no previous occurrence
  e.Check->History.push_back(CheckHistory{.Status = 0});
  EXPECT_TRUE(e.IsResolution());
  e.Check->Status = 2;
  EXPECT_TRUE(e.IsIncident());
  EXPECT_FALSE(e.IsResolution());
  e.Check->State = "flapping";
  EXPECT_TRUE(e.IsFlappingStart());
  EXPECT_FALSE(e.IsFlappingEnd());
  EXPECT_EQ(e.GetUUID(), UUID{});
}

// The JSON form redacts the entity's secrets, the wire form keeps them: the sample event, whose
// entity has the label api_key, reads back from its JSON as the event with its entity redacted.
TEST(EventJson, AReadBackIsTheEventWithItsEntityRedacted) {
  const Event event = testing::Read<Event>(testing::SampleEvent());
  const Result<std::string> json = event.MarshalJSON();
  ASSERT_TRUE(json.ok());
  const Event from_json = testing::Read<Event>(*json);
  Event from_wire;
  ASSERT_FALSE(from_wire.Unmarshal(event.Marshal()));
  EXPECT_EQ(*from_json.Entity->ObjectMeta.Labels.find("api_key"), "REDACTED");
  EXPECT_FALSE(from_json.Equal(event));
  EXPECT_TRUE(from_wire.Equal(event));

  Event redacted = event;  // as the README has it
  if (event.Entity) redacted.Entity = std::make_shared<Entity>(*GetRedactedEntity(event.Entity));
  EXPECT_TRUE(from_json.Equal(redacted));
  EXPECT_EQ(*event.Entity->ObjectMeta.Labels.find("api_key"), "s3cr3t");
}

TEST(EventJson, IdForms) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const struct {
    std::string input;
    std::string error;
    std::optional<std::string> id_text;  // the ID after decoding, as UUID text; nullopt when absent
  } cases[] = {
      {R"({"id":")" + uuid + R"("})", "", uuid},
      {R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E"})", "", uuid},
      {R"({"id":"{)" + uuid + R"(}"})", "", uuid},
      {R"({"id":"urn:UUID:)" + uuid + R"("})", "", uuid},
      {R"({"id":"0f8fad5bd9cb469fa16570867728950e"})", "", uuid},
      {R"({"id":null})", "", std::nullopt},
      {R"({})", "", std::nullopt},
      {R"({"id":"0123456789"})", "invalid event id: invalid UUID length: 10", std::nullopt},
      {R"({"id":"xrn:uuid:)" + uuid + R"("})", "invalid event id: invalid urn prefix: \"xrn:uuid:\"", std::nullopt},
      {R"({"id":"0f8fad5b_d9cb-469f-a165-70867728950e"})", "invalid event id: invalid UUID format", std::nullopt},
      {R"({"ID":")" + uuid + R"("})", "illegal base64 data at input byte 8", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Event e;
    EXPECT_EQ(e.UnmarshalJSON(c.input).message(), c.error);
    if (c.id_text) {
      ASSERT_TRUE(e.ID.has_value());
      EXPECT_EQ(UUIDString(e.GetUUID()), *c.id_text);
    } else if (c.error.empty()) {
      EXPECT_FALSE(e.ID.has_value());
    }
  }
}

TEST(EventJson, IdKeepsOtherFieldsAndClears) {
  Event e;
  EXPECT_EQ(e.UnmarshalJSON(R"({"timestamp":5,"id":"short"})").message(), "invalid event id: invalid UUID length: 5");
  EXPECT_EQ(e.Timestamp, 5);  // decoded all the same
  EXPECT_FALSE(e.ID.has_value());

  Event with_id{.ID = std::string(16, 'x')};
  ASSERT_FALSE(with_id.UnmarshalJSON("{}"));
  EXPECT_TRUE(with_id.ID.has_value());
  ASSERT_FALSE(with_id.UnmarshalJSON(R"({"id":null})"));
  EXPECT_FALSE(with_id.ID.has_value());

  Event empty_id;
  ASSERT_FALSE(empty_id.UnmarshalJSON(R"({"id":""})"));
  ASSERT_TRUE(empty_id.ID.has_value());
  EXPECT_TRUE(empty_id.ID->empty());
  EXPECT_EQ(Json(empty_id), R"({"metadata":{},"id":""})");

  Event number_id;
  EXPECT_EQ(number_id.UnmarshalJSON(R"({"timestamp":5,"id":1})").message(),
            "json: cannot unmarshal number 1 into value of type string");
  EXPECT_EQ(number_id.Timestamp, 0);
}

// Keys that reach one member twice are read as the platform reads them: from a map of the
// top-level keys (the last of equal keys kept), in key order when "id" holds a UUID text, in
// document order otherwise.
TEST(EventJson, KeysThatMeetAreReadAsTheMapReadsThem) {
  const std::string id = R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e")";
  struct Case {
    std::string input;
    int64_t timestamp;
    std::string error;
  };
  const Case cases[] = {
      {R"({"timestamp":1,"TIMESTAMP":2})", 2, ""},           // document order: the later key
      {R"({"timestamp":1,"TIMESTAMP":2,)" + id + "}", 1, ""},  // key order: "TIMESTAMP" < "timestamp"
      {R"({"TIMESTAMP":2,"timestamp":1,)" + id + "}", 1, ""},
      {R"({"timestamp":1,"timestamp":2,)" + id + "}", 2, ""},  // equal keys: the map keeps the last
      {R"({"timestamp":1,"id":null,"id":"abc"})", 1, "invalid event id: invalid UUID length: 3"},
      {R"({"timestamp":1,"id":"abc","id":null})", 1, "illegal base64 data at input byte 3"},
      {R"({"timestamp":1,"id":"abc","id":7})", 0, "json: cannot unmarshal number 7 into value of type string"},
      {R"({"timestamp":"x",)" + id + "}", 0, "json: cannot unmarshal string into field Event.timestamp of type int64"},
      {R"({"timestamp":"x","id":[]})", 0, "json: cannot unmarshal array into value of type string"},
      // The two letters outside ASCII that fold to ASCII ones: "ſ" (C5 BF) sorts after "s".
      {"{\"time\xC5\xBFtamp\":1,\"timestamp\":2}", 2, ""},
      {"{\"time\xC5\xBFtamp\":1,\"timestamp\":2," + id + "}", 1, ""},
      {"{\"timestamp\":2,\"time\xC5\xBFtamp\":1," + id + "}", 1, ""},
      {"{\"timestamp\":1,\"timest\xC3\xA1mp\":2," + id + "}", 1, ""},  // no other letter folds
      // Keys that reach no member, repeated or not, change nothing.
      {R"({"timestamp":1,"x":1,"X":2,"x":3,)" + id + "}", 1, ""},
      {R"({"x":1,"timestamp":1,"x":[2],"x":{"timestamp":3}})", 1, ""},
      // An "id" in another letter case reaches the member, as base64 text.
      {R"({"timestamp":1,"Id":"AAEC","iD":null,)" + id + "}", 1, ""},
      {R"({"timestamp":1,"iD":7,)" + id + "}", 0, "json: cannot unmarshal number 7 into field Event.id of type []uint8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Event e;
    EXPECT_EQ(e.UnmarshalJSON(c.input).message(), c.error);
    EXPECT_EQ(e.Timestamp, c.timestamp);
  }
  // "ID" next to "id": the ID text of "ID" is read as base64 first, then the UUID replaces it.
  Event both;
  ASSERT_FALSE(both.UnmarshalJSON(R"({"ID":"AAEC",)" + id + "}"));
  EXPECT_EQ(UUIDString(both.GetUUID()), "0f8fad5b-d9cb-469f-a165-70867728950e");
  Event bad_both;
  EXPECT_EQ(bad_both.UnmarshalJSON(R"({"ID":"AAEC","id":"x"})").message(), "invalid event id: invalid UUID length: 1");
  EXPECT_EQ(bad_both.ID, std::string("\x00\x01\x02", 3));

  // A record met twice: in document order both occurrences are read into it; from the map of an
  // event with an ID, in key order, and of equal keys only the last.
  const std::string twice = R"({"entity":{"subscriptions":["a"],"user":"u"},"entity":{"entity_class":"c"})";
  const Event merged = testing::Read<Event>(twice + "}");
  EXPECT_EQ(merged.Entity->EntityClass, "c");
  EXPECT_EQ(merged.Entity->User, "u");
  EXPECT_TRUE(merged.Entity->Subscriptions.present());
  const Event last = testing::Read<Event>(twice + "," + id + "}");
  EXPECT_EQ(last.Entity->EntityClass, "c");
  EXPECT_EQ(last.Entity->User, "");
  EXPECT_FALSE(last.Entity->Subscriptions.present());
  const std::string cased = R"({"entity":{"user":"u"},"ENTITY":{"user":"U","entity_class":"c"})";
  EXPECT_EQ(testing::Read<Event>(cased + "}").Entity->User, "U");
  const Event sorted = testing::Read<Event>(cased + "," + id + "}");
  EXPECT_EQ(sorted.Entity->User, "u");  // "ENTITY" < "entity"
  EXPECT_EQ(sorted.Entity->EntityClass, "c");
}

// An event with something in every member, its referenced records holding references of their
// own. Events of other words and numbers differ from it in every value it sets.
Event Filled(const std::string& word = "old", uint32_t n = 1) {
  Event e;
  e.Timestamp = 100 * n;
  e.Entity = std::make_shared<Entity>(NamedEntity(word + "-entity", word + "-namespace"));
  e.Entity->ObjectMeta.Labels = {{"region", word}};
  e.Entity->Subscriptions = {word};
  e.Entity->System.Hostname = word + "\n\"host\"";
  e.Check = std::make_shared<Check>();
  e.Check->ObjectMeta.Name = word + "-check";
  e.Check->Interval = 10 * n;
  e.Check->Output = word;
  e.Check->Subdue = std::make_shared<TimeWindowWhen>();
  e.Check->Subdue->Days.All = {
      std::make_shared<TimeWindowTimeRange>(TimeWindowTimeRange{.Begin = std::to_string(n) + ":00 AM", .End = "11:00 PM"})};
  e.Check->ProxyRequests = std::make_shared<ProxyRequests>(ProxyRequests{.EntityAttributes = {word}, .SplayCoverage = 10 * n});
  e.Metrics = std::make_shared<Metrics>();
  e.Metrics->Handlers = {word};
  e.Metrics->Points = {std::make_shared<MetricPoint>(MetricPoint{.Name = word, .Value = 1.5 * n})};
  e.ObjectMeta.Labels = {{"event", word}};
  e.ID = std::string(16, static_cast<char>(n));
  return e;
}

// The event is untouched when the input is no JSON, or when "id" is of the wrong kind: neither the
// event nor a copy of it that shares its entity, check and metrics, however far the reading got.
TEST(EventJson, FailedReadsLeaveAReusedEventAsItWas) {
  const std::string other = Json(Filled("new", 2));  // keys in sorted order, "id" among them
  ASSERT_TRUE(other.starts_with(R"({"check":)")) << other;
  const size_t id_at = other.find(R"(,"id":")");
  ASSERT_NE(id_at, std::string::npos);
  const std::string without_id = other.substr(0, id_at) + other.substr(other.find('"', id_at + 7) + 1);
  const std::string inputs[] = {
      other,                                     // read in one pass
      without_id,                                // likewise, without an ID
      R"({"timestamp":1,)" + other.substr(1),  // a key met twice: read from the map of keys
      // Records met twice without an ID: the second reading goes into the copy the first made.
      R"({"entity":{"entity_class":"a"},"check":{"output":"x","subdue":{"days":{}}},)"
      R"("entity":{"metadata":{"name":"b"}},"check":{"interval":9,"subdue":{"days":{"all":[]}}}})",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    testing::ExpectFailedReadsChangeNothing([] { return Filled(); }, input);
  }

  const std::string wrong_ids[] = {
      R"({"entity":{"metadata":{"name":"new"}},"check":{"interval":5,"subdue":{"days":{}}},"id":5})",
      R"({"entity":{"metadata":{"name":"new"}},"metrics":{"handlers":["new"]},"id":{"a":1}})",
      R"({"timestamp":7,"id":["3b241101-e2bb-4255-8caf-4136c566a962"]})",
  };
  for (const std::string& input : wrong_ids) {
    SCOPED_TRACE(input);
    Event kept = Filled();
    Event e = kept;
    EXPECT_TRUE(e.UnmarshalJSON(input).message().starts_with("json: cannot unmarshal "));
    EXPECT_TRUE(e.Equal(Filled())) << Json(e);
    EXPECT_TRUE(kept.Equal(Filled())) << Json(kept);
  }
}

// A wire read, whole, cut short or with a byte flipped, never changes the records that a copy of
// the event shares with it: it reads into copies of them, and merges into those as it merges into
// records of its own.
TEST(EventWire, ReadsLeaveTheRecordsACopySharesAsTheyWere) {
  const testing::DeeplyAs same(Filled());
  const std::string other = Filled("new", 2).Marshal();
  std::vector<std::string> inputs = testing::BrokenForms(other, testing::Corruption::kFlippedBits);
  inputs.push_back(other);
  for (const std::string& input : inputs) {
    Event kept = Filled();
    Event r = kept;
    (void)r.Unmarshal(input);  // fails or not: the copy is what is checked
    if (!same(kept)) {
      ADD_FAILURE() << "the copy changed through a read of " << testing::Hex(input) << "\nnow: " << Json(kept);
      return;  // one input tells the fault
    }
  }

  // What is read merges into the event's own copies of its records.
  Event kept = Filled();
  Event r = kept;
  Event part;
  part.Entity = std::make_shared<Entity>();
  part.Entity->EntityClass = "agent";
  part.Check = std::make_shared<Check>();
  part.Check->Subdue = std::make_shared<TimeWindowWhen>();
  part.Check->Subdue->Days.Monday = {std::make_shared<TimeWindowTimeRange>()};
  ASSERT_FALSE(r.Unmarshal(part.Marshal()));
  EXPECT_EQ(r.Entity->EntityClass, "agent");
  EXPECT_EQ(r.Entity->ObjectMeta.Name, "old-entity");
  EXPECT_EQ(r.Check->Subdue->Days.All.size(), 1u);
  EXPECT_EQ(r.Check->Subdue->Days.Monday.size(), 1u);
  EXPECT_TRUE(same(kept)) << Json(kept);
}

// A type error or a bad UUID text fails after the fields before it are decoded: they stay set, and
// the ID keeps its value. Read through a copy, as one reads to change a record all at once or not at
// all, the failed read leaves the event copied from deeply as it was.
TEST(EventJson, FieldsReadBeforeATypeErrorOrABadIdStaySet) {
  const testing::DeeplyAs same(Filled());
  const struct {
    std::string input;
    std::string error;
  } cases[] = {
      {R"({"entity":{"metadata":{"name":"new"}},"check":{"interval":5},"timestamp":"x"})",
       "json: cannot unmarshal string into field Event.timestamp of type int64"},
      {R"({"check":{"interval":5},"entity":{"metadata":{"name":"new"}},"timestamp":"x"})",
       "json: cannot unmarshal string into field Event.timestamp of type int64"},
      {R"({"entity":{"metadata":{"name":"new"}},"check":{"interval":5},"id":"abc"})",
       "invalid event id: invalid UUID length: 3"},
      {R"({"timestamp":"x","check":{"interval":5},"entity":{"metadata":{"name":"new"}},"id":"abc"})",
       "json: cannot unmarshal string into field Event.timestamp of type int64"},
      // Deep inside the check, after its interval was read.
      {R"({"entity":{"metadata":{"name":"new"}},"check":{"interval":5,"subdue":{"days":{"all":[{"begin":7}]}}}})",
       "json: cannot unmarshal number 7 into field TimeWindowTimeRange.check.subdue.days.all.begin of type string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Event stored = Filled();
    Event e = stored;
    EXPECT_EQ(e.UnmarshalJSON(c.input).message(), c.error);
    EXPECT_TRUE(same(stored)) << Json(stored);
    EXPECT_EQ(e.Entity->ObjectMeta.Name, "new");
    EXPECT_EQ(e.Entity->ObjectMeta.Namespace, "old-namespace");  // read into a copy of the entity it had
    EXPECT_EQ(e.Check->Interval, 5u);
    EXPECT_EQ(e.Check->Output, "old");
    EXPECT_EQ(e.Timestamp, 100);
    EXPECT_EQ(e.ID, Filled().ID);
  }
}

// Of equal top-level keys of an event with an ID, only the last leaves a trace, in an event that
// already holds the records they reach too.
TEST(EventJson, OnlyTheLastOfEqualKeysLeavesATrace) {
  const std::string id = R"("id":"3b241101-e2bb-4255-8caf-4136c566a962")";
  Event e = Filled();
  ASSERT_FALSE(e.UnmarshalJSON(R"({"check":{"output":"first"},"check":{"metadata":{"name":"c"}},)" + id + "}"));
  EXPECT_EQ(e.Check->Output, "old");
  EXPECT_EQ(e.Check->ObjectMeta.Name, "c");
  EXPECT_EQ(UUIDString(e.GetUUID()), "3b241101-e2bb-4255-8caf-4136c566a962");

  e = Filled();
  ASSERT_FALSE(e.UnmarshalJSON(R"({"entity":{"subscriptions":["a"]},"entity":{"entity_class":"c"},)" + id + "}"));
  EXPECT_EQ(testing::Items(e.Entity->Subscriptions), std::vector<std::string>{"old"});
  EXPECT_EQ(e.Entity->EntityClass, "c");

  // Deeper down, in the check's subdue and the metrics: the same.
  e = Filled();
  ASSERT_FALSE(e.UnmarshalJSON(R"({"check":{"subdue":{"days":{"all":[{"begin":"x","end":"y"}]}}},)"
                               R"("metrics":{"handlers":["first"]},"check":{"interval":3},"metrics":{},)" +
                               id + "}"));
  EXPECT_EQ(Json(*e.Check->Subdue), Json(*Filled().Check->Subdue));
  EXPECT_EQ(e.Check->Interval, 3u);
  EXPECT_EQ(testing::Items(e.Metrics->Handlers), std::vector<std::string>{"old"});
}

TEST(EventJson, Writer) {
  Event e;
  EXPECT_EQ(Json(e), R"({"metadata":{},"id":null})");
  e.Timestamp = 7;
  e.Metrics = std::make_shared<Metrics>();
  EXPECT_EQ(Json(e), R"({"timestamp":7,"metrics":{"handlers":null,"points":null},"metadata":{},"id":null})");
  // With an ID the keys come out sorted and the ID as UUID text.
  ASSERT_FALSE(e.UnmarshalJSON(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E"})"));
  EXPECT_EQ(Json(e), R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","metadata":{},)"
                     R"("metrics":{"handlers":null,"points":null},"timestamp":7})");
  Event back;
  ASSERT_FALSE(back.UnmarshalJSON(Json(e)));
  EXPECT_EQ(back.ID, e.ID);

  e.ID = std::string(3, 'a');
  EXPECT_EQ(Json(e), "error: invalid event ID: invalid UUID (got 3 bytes)");
  // A value with no JSON form is reported before the ID, and in member order: the entity's
  // before the check's.
  e.Metrics->Points = {std::make_shared<MetricPoint>(MetricPoint{.Value = std::nan("")})};
  EXPECT_EQ(Json(e), "error: json: unsupported value: NaN");
  e.ID = std::string(16, 'a');
  e.Metrics.reset();
  e.Check = std::make_shared<Check>(Check{.Duration = std::nan("")});
  e.Entity = std::make_shared<Entity>();
  e.Entity->System.Processes = {std::make_shared<Process>(Process{.CpuPercent = HUGE_VAL})};
  EXPECT_EQ(Json(e), "error: json: unsupported value: +Inf");
}

TEST(EventJson, EntityIsRedactedInsideEvents) {
  Event e;
  e.Entity = std::make_shared<Entity>();
  e.Entity->ObjectMeta.Labels = {{"api_key", "k"}};
  const std::string json = Json(e);
  EXPECT_NE(json.find(R"("labels":{"api_key":"REDACTED"})"), std::string::npos) << json;
  EXPECT_NE(e.String().find("k"), std::string::npos);  // the text form keeps the value
}

}  // namespace
}  // namespace korvo::core::v2
