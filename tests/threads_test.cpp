// Records and request contexts shared across threads: copied, kept, read into and let go of on any
// thread. The test command also runs these cases under ThreadSanitizer, which judges the ordering
// that no assertion can see.
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvo/api/core/v2/check.h"
#include "korvo/api/core/v2/entity.h"
#include "korvo/api/core/v2/event.h"
#include "korvo/api/core/v2/metrics.h"
#include "korvo/util/context.h"

namespace korvo::core::v2 {
namespace {

// Decoded records come from a cache of the decoding thread: they are still ordinary shared
// records, which may outlive that thread and be freed on another one, whose next decodes reuse them.
TEST(AcrossThreads, DecodedRecordsMayOutliveAndLeaveTheirThread) {
  Metrics m;
  for (int i = 0; i < 3000; ++i) {
    auto p = std::make_shared<MetricPoint>();
    p->Name = "point." + std::to_string(i);
    p->Tags.push_back(std::make_shared<MetricTag>(MetricTag{.Name = "n", .Value = std::to_string(i)}));
    m.Points.push_back(std::move(p));
  }
  const std::string wire = m.Marshal();

  std::vector<Metrics> decoded(4);
  std::vector<std::thread> threads;
  for (Metrics& out : decoded) {
    threads.emplace_back([&out, &wire] {
      Metrics scratch;  // decoded and freed here: its blocks wait in this thread's cache
      ASSERT_FALSE(scratch.Unmarshal(wire));
      ASSERT_FALSE(out.Unmarshal(wire));
    });
  }
  for (std::thread& t : threads) t.join();  // the decoding threads are gone
  for (const Metrics& out : decoded) EXPECT_TRUE(out.Equal(m));

  const std::shared_ptr<MetricPoint> kept = decoded[0].Points[7];
  decoded.clear();  // freed on this thread
  EXPECT_EQ(kept->Name, "point.7");
  for (int round = 0; round < 3; ++round) {
    Metrics again;
    ASSERT_FALSE(again.Unmarshal(wire));
    EXPECT_TRUE(again.Equal(m));
    EXPECT_EQ(again.Points[7]->Tags[0]->Value, "7");
  }
}

// Runs `first` on one thread, then `second` on another once `first` has returned. The hand-over is
// a relaxed flag, which orders nothing: what `first` did happens before what `second` does only
// where the objects the two share order it themselves.
void OneThreadThenAnother(const std::function<void()>& first, const std::function<void()>& second) {
  std::atomic<bool> done{false};
  std::thread a([&] {
    first();
    done.store(true, std::memory_order_relaxed);
  });
  std::thread b([&] {
    while (!done.load(std::memory_order_relaxed)) std::this_thread::yield();
    second();
  });
  a.join();
  b.join();
}

Event WithCheck(const std::string& name, uint32_t interval) {
  Event e;
  e.Entity = std::make_shared<Entity>();
  e.Entity->ObjectMeta.Name = name;
  e.Check = std::make_shared<Check>();
  e.Check->ObjectMeta.Name = name;
  e.Check->Interval = interval;
  return e;
}

// A copy of an event shares its entity and check. One thread uses them through its copy and drops
// it; then another thread reads an event into the other copy, which now holds them alone: a wire
// read writes into them in place, a JSON read into copies (it keeps the event as it was, to go back
// to should the read fail). Every use of the first thread must happen before those writes.
TEST(AcrossThreads, AReadInPlaceComesAfterTheLastUseOnAnotherThread) {
  const Event other = WithCheck("other", 60);
  const std::string wire = other.Marshal();
  const Result<std::string> json = other.MarshalJSON();
  ASSERT_TRUE(json.ok());
  const struct {
    const char* name;
    std::function<Error(Event&)> read;
    bool in_place;
  } reads[] = {
      {"wire", [&](Event& e) { return e.Unmarshal(wire); }, true},
      {"JSON", [&](Event& e) { return e.UnmarshalJSON(*json); }, false},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.name);
    Event a = WithCheck("kept", 10);
    Event b = a;
    const Check* shared = b.Check.get();
    uint32_t seen = 0;
    Error err;
    OneThreadThenAnother(
        [&] {
          seen = a.Check->Interval + static_cast<uint32_t>(a.Entity->ObjectMeta.Name.size());
          a = Event{};
        },
        [&] { err = read.read(b); });
    EXPECT_EQ(seen, 14u);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(b.Check.get() == shared, read.in_place);
    EXPECT_TRUE(b.Equal(other));
  }
}

// A context's values may be looked up through one copy while another thread lets go of the other:
// the last holder takes the chain of values apart, after every lookup made through the first.
TEST(AcrossThreads, AContextIsTakenApartAfterTheLastLookupOnAnotherThread) {
  struct Key {
    int n;
    bool operator==(const Key&) const = default;
  };
  Context last = Context().WithValue(Key{1}, 1).WithValue(Key{2}, 2);
  Context other = last;
  int found = 0;
  OneThreadThenAnother(
      [&] {
        found = std::any_cast<int>(*other.Value(Key{1}));  // walks the chain past its newest link
        other = Context();
      },
      [&] { last = Context(); });
  EXPECT_EQ(found, 1);
  EXPECT_EQ(last.Value(Key{1}), nullptr);
}

}  // namespace
}  // namespace korvo::core::v2
