// Which silencing entries silence an event: the begin test, the entity's own subscription, the
// check's subscriptions that the entity shares, and the entity's subscriptions for proxy checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "korvo/api/core/v2/event.h"
#include "korvo/util/time/clock.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

using testing::Read;
using testing::Unhex;

constexpr int64_t kNow = 1700000000;

// web01 subscribes to linux and db; its disk check runs on linux and windows.
constexpr char kEventJson[] = R"({
  "entity": {"entity_class": "agent", "subscriptions": ["linux", "db", "entity:web01"],
             "metadata": {"name": "web01", "namespace": "default"}},
  "check": {"metadata": {"name": "disk", "namespace": "default"}, "interval": 60,
            "subscriptions": ["linux", "windows"], "command": "df"}
})";

// The same check run for a proxy entity: the entity's subscriptions count, not the check's.
constexpr char kProxyEventJson[] = R"({
  "entity": {"entity_class": "proxy", "subscriptions": ["switches"],
             "metadata": {"name": "sw1", "namespace": "default"}},
  "check": {"metadata": {"name": "ping", "namespace": "default"}, "interval": 60,
            "subscriptions": ["linux"], "proxy_entity_name": "sw1", "command": "ping"}
})";

// An entry from its JSON, and the same entry decoded from its wire bytes.
std::vector<Silenced> BothForms(const std::string& json) {
  const Silenced from_json = Read<Silenced>(json);
  Silenced from_wire;
  const Error err = from_wire.Unmarshal(from_json.Marshal());
  EXPECT_FALSE(err) << err.message();
  return {from_json, from_wire};
}

TEST(EventSilencing, IsSilencedBy) {
  const Event event = Read<Event>(kEventJson);
  const Event proxy = Read<Event>(kProxyEventJson);
  ASSERT_TRUE(event.Check && event.Entity && proxy.Check && proxy.Entity);
  const struct {
    const Event* event;
    std::string entry;
    bool silenced;
  } cases[] = {
      // The entity's own subscription.
      {&event, R"({"subscription":"entity:web01"})", true},
      {&event, R"({"subscription":"entity:web01","check":"disk"})", true},
      {&event, R"({"subscription":"entity:web01","check":"cpu"})", false},
      {&event, R"({"subscription":"entity:web02"})", false},
      {&event, R"({"subscription":"entity:WEB01"})", false},
      // The check's subscriptions count only when the entity has them too.
      {&event, R"({"subscription":"linux"})", true},
      {&event, R"({"subscription":"linux","check":"disk"})", true},
      {&event, R"({"subscription":"linux","check":"Disk"})", false},
      {&event, R"({"subscription":"windows"})", false},
      {&event, R"({"subscription":"db"})", false},
      {&event, R"({"subscription":"Linux"})", false},
      // Any subscription.
      {&event, R"({"check":"disk"})", true},
      {&event, R"({"subscription":"*","check":"disk"})", true},
      {&event, R"({"check":"*"})", true},
      {&event, R"({"subscription":"*","check":"*"})", true},
      {&event, R"({"check":"cpu"})", false},
      // The begin time, whole seconds: an entry that begins this very second does not silence yet.
      {&event, R"({"check":"disk","begin":1699999999})", true},
      {&event, R"({"check":"disk","begin":1700000000})", false},
      {&event, R"({"check":"disk","begin":1700000001})", false},
      {&event, R"({"check":"disk","begin":-1})", true},
      {&event, R"({"check":"disk","begin":9223372036854775807})", false},
      {&event, R"({"subscription":"entity:web01","begin":1700000001})", false},
      // A proxy check: the entity's subscriptions, whatever the check's are.
      {&proxy, R"({"subscription":"switches"})", true},
      {&proxy, R"({"subscription":"linux"})", false},
      {&proxy, R"({"subscription":"entity:sw1","check":"ping"})", true},
      {&proxy, R"({"subscription":"switches","check":"disk"})", false},
      {&proxy, R"({"check":"ping","begin":1700000000})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    for (const Silenced& entry : BothForms(c.entry)) {
      EXPECT_EQ(c.event->IsSilencedBy(&entry, kNow), c.silenced);
      EXPECT_EQ(c.event->SilencedBy(std::vector{std::make_shared<Silenced>(entry)}, kNow).size(),
                c.silenced ? 1u : 0u);
    }
  }
}

TEST(EventSilencing, EntriesWrittenAsWireBytes) {
  const Event event = Read<Event>(kEventJson);
  const struct {
    std::string hex;
    bool silenced;
  } cases[] = {
      {"0A 00 2A 04 64 69 73 6B 3A 05 6C 69 6E 75 78", true},         // linux:disk
      {"0A 00 3A 07 77 69 6E 64 6F 77 73", false},                    // windows:*
      {"0A 00 2A 04 64 69 73 6B 50 80 E2 CF AA 06", false},           // *:disk from this second on
      {"0A 00 2A 04 64 69 73 6B 50 FF E1 CF AA 06", true},            // *:disk from a second before
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    Silenced entry;
    ASSERT_FALSE(entry.Unmarshal(Unhex(c.hex)));
    EXPECT_EQ(event.IsSilencedBy(&entry, kNow), c.silenced);
  }
}

TEST(EventSilencing, WithoutACheckOrAnEntryNothingSilences) {
  const Silenced any = Read<Silenced>(R"({"subscription":"*","check":"*"})");
  Event event = Read<Event>(kEventJson);
  EXPECT_FALSE(event.IsSilencedBy(nullptr, kNow));
  EXPECT_FALSE(event.IsSilencedBy(nullptr));
  event.Check = nullptr;
  EXPECT_FALSE(event.IsSilencedBy(&any, kNow));
  EXPECT_FALSE(event.IsSilencedBy(&any));
  EXPECT_TRUE(event.SilencedBy(std::vector{std::make_shared<Silenced>(any)}).empty());
  EXPECT_TRUE(event.SilencedBy(std::vector{std::make_shared<Silenced>(any)}, kNow).empty());
}

// Such an event is never valid; it answers as one whose entity has no name and no subscriptions.
TEST(EventSilencing, ACheckWithoutAnEntity) {
  Event event = Read<Event>(kEventJson);
  event.Entity = nullptr;
  const struct {
    std::string entry;
    bool silenced;
  } cases[] = {
      {R"({"check":"disk"})", true},
      {R"({"subscription":"*"})", true},
      {R"({"subscription":"linux"})", false},
      {R"({"subscription":"entity:web01"})", false},
  };
  for (const auto& c : cases) {
    const Silenced entry = Read<Silenced>(c.entry);
    EXPECT_EQ(event.IsSilencedBy(&entry, kNow), c.silenced) << c.entry;
  }
  event.Check->ProxyEntityName = "sw1";
  const Silenced entry = Read<Silenced>(R"({"subscription":"linux"})");
  EXPECT_FALSE(event.IsSilencedBy(&entry, kNow));
}

TEST(EventSilencing, SilencedByKeepsTheOrderAndSharesTheEntries) {
  const Event event = Read<Event>(kEventJson);
  const auto linux = std::make_shared<Silenced>(Read<Silenced>(R"({"subscription":"linux"})"));
  const auto windows = std::make_shared<Silenced>(Read<Silenced>(R"({"subscription":"windows"})"));
  const auto disk = std::make_shared<Silenced>(Read<Silenced>(R"({"check":"disk","begin":1})"));
  const auto later = std::make_shared<Silenced>(Read<Silenced>(R"({"check":"disk","begin":1700000000})"));
  const std::vector<Ref<Silenced>> entries = {disk, windows, nullptr, linux, later, disk};
  const std::vector<Ref<Silenced>> silenced = event.SilencedBy(entries, kNow);
  EXPECT_EQ(silenced, (std::vector<Ref<Silenced>>{disk, linux, disk}));
  EXPECT_TRUE(event.SilencedBy({}, kNow).empty());
}

TEST(EventSilencing, TheClockIsReadInWholeSeconds) {
  const Event event = Read<Event>(kEventJson);
  const int64_t now = clock::Now(tz::Zone()).unix_seconds;
  auto entry = std::make_shared<Silenced>(Read<Silenced>(R"({"subscription":"entity:web01"})"));
  EXPECT_TRUE(event.IsSilencedBy(entry.get()));
  entry->Begin = now - 5;
  EXPECT_TRUE(event.IsSilencedBy(entry.get()));
  EXPECT_EQ(event.SilencedBy(std::vector{entry}).size(), 1u);
  entry->Begin = now + 3600;  // an hour ahead
  EXPECT_FALSE(event.IsSilencedBy(entry.get()));
  EXPECT_TRUE(event.SilencedBy(std::vector{entry}).empty());
}

}  // namespace
}  // namespace korvo::core::v2
