// Running out of memory at each allocation of the writers and of the expression check: every call
// either succeeds or throws std::bad_alloc, and the next call, with memory to spare, gives what a
// call that met no failure gives. This binary replaces the global operator new and delete (so the
// cases live apart from the other tests) with forms that fail the k-th allocation when asked to.
//
// The record writers take all their memory through operator new (they copy no record: only the
// readers take blocks from the record cache, which uses std::malloc), so failing operator new
// reaches every allocation of a writer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "korvo/api/core/v2/event.h"
#include "korvo/js/expressions.h"
#include "tests/helpers.h"

namespace {

// Allocations left before the one that fails; negative when none fails. Atomic: the expression
// check allocates on a thread of its own.
std::atomic<long> failing_in{-1};
std::atomic<long> allocations{0};

void* Allocate(std::size_t n) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (failing_in.load(std::memory_order_relaxed) >= 0 && failing_in.fetch_sub(1) == 0) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}

void* AllocateOrThrow(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return AllocateOrThrow(n); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace korvo {
namespace {

using core::v2::Event;

// What a run of the operation gave: its result, or that it ran out of memory.
struct Outcome {
  bool out_of_memory = false;
  std::string result;
  long allocations = 0;  // made during the run
};

// Runs op with its allocation number k (from 0) failing; none fails when k is negative.
template <class Op>
Outcome RunFailing(long k, const Op& op) {
  Outcome o;
  allocations = 0;
  failing_in = k;
  try {
    o.result = op();
  } catch (const std::bad_alloc&) {
    o.out_of_memory = true;
  }
  failing_in = -1;
  o.allocations = allocations;
  return o;
}

// For each k until op makes fewer than k + 1 allocations, on a new thread so that each k meets the
// same state of the thread (the writers' kept room starts empty): op with its allocation k failing,
// then op again without failures. The first must give `expected` or run out of memory, the second
// must give `expected`.
template <class Op>
void ExpectEveryFailureRecovers(const Op& op, const std::string& expected) {
  for (long k = 0;; ++k) {
    Outcome failing, again;
    std::thread([&] {
      failing = RunFailing(k, op);
      again = RunFailing(-1, op);
    }).join();
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(failing.allocations) + " failing");
    if (!failing.out_of_memory) {
      EXPECT_EQ(failing.result, expected);
    }
    ASSERT_FALSE(again.out_of_memory);
    ASSERT_EQ(again.result, expected);
    if (failing.allocations <= k) {
      EXPECT_FALSE(failing.out_of_memory);
      break;
    }
  }
}

// The example event with n labels more: 100,000 make it 1.5 MB on the wire, past the largest room
// a thread keeps for its writers.
Event LargeEvent(size_t n) {
  Event event;
  const Error e = event.UnmarshalJSON(testing::SampleEvent());
  EXPECT_FALSE(e) << e.message();
  for (size_t i = 0; i < n; ++i) event.Entity->ObjectMeta.Labels.insert_or_assign("label-" + std::to_string(i), "v");
  return event;
}

TEST(AllocationFailure, WritersRecover) {
  const Event event = LargeEvent(100'000);
  const std::string wire = event.Marshal();
  ASSERT_GT(wire.size(), size_t{1} << 20);
  const Result<std::string> json = event.MarshalJSON();
  ASSERT_TRUE(json.ok());

  const struct {
    const char* name;
    std::string (*op)(const Event&);
    const std::string& expected;
  } cases[] = {
      {"Marshal", [](const Event& e) { return e.Marshal(); }, wire},
      {"Size and MarshalToSizedBuffer",
       [](const Event& e) {
         std::string out(e.Size(), '\0');
         const Result<size_t> n = e.MarshalToSizedBuffer({reinterpret_cast<uint8_t*>(out.data()), out.size()});
         return n.ok() && *n == out.size() ? out : "error";
       },
       wire},
      {"MarshalJSON",
       [](const Event& e) {
         const Result<std::string> out = e.MarshalJSON();
         return out.ok() ? *out : "error: " + out.error().message();
       },
       *json},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectEveryFailureRecovers([&] { return c.op(event); }, c.expected);
  }
}

TEST(AllocationFailure, ExpressionCheckOnItsLargeStackRecovers) {
  // Nested deeper than the caller's stack allows: the check runs again on a thread of its own, alone
  // or with the rest of its list.
  const std::string deep = std::string(3000, '(') + "1" + std::string(3000, ')');
  const struct {
    std::vector<std::string> expressions;
    std::string want;
  } cases[] = {
      {{deep + " +"}, "syntax error in expression 0: (anonymous): Line 1:6004 Unexpected end of input"},
      {{"a", deep, "return 1; return 2", deep},
       "syntax error in expression 2: (anonymous): Line 1:7 Illegal return statement (and 1 more errors)"},
  };
  for (const auto& [expressions, want] : cases) {
    SCOPED_TRACE(expressions.size());
    const auto check = [&] {
      const Error e = js::ParseExpressions(expressions);
      return e ? e.message() : "no error";
    };
    ASSERT_EQ(check(), want);
    ExpectEveryFailureRecovers(check, want);
  }
}

}  // namespace
}  // namespace korvo
