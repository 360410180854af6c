// Request contexts: values found by key, the key's type included.
#include "korvo/util/context.h"

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <memory>
#include <string>

namespace korvo {
namespace {

enum class KeyA : int64_t {};
enum class KeyB : int64_t {};

template <class T, class K>
const T* Find(const Context& ctx, const K& key) {
  const std::any* v = ctx.Value(key);
  return v ? std::any_cast<T>(v) : nullptr;
}

TEST(Context, ValuesAreFoundByKeyTypeAndValue) {
  const Context ctx = Context()
                          .WithValue(KeyA{2}, std::string("a2"))
                          .WithValue(KeyB{2}, std::string("b2"))
                          .WithValue(int64_t{2}, std::string("i64"))
                          .WithValue(std::string("2"), std::string("text"));
  const struct {
    std::string what;
    const std::any* found;
    std::string value;  // empty: nothing found
  } cases[] = {
      {"KeyA 2", ctx.Value(KeyA{2}), "a2"},
      {"KeyB 2", ctx.Value(KeyB{2}), "b2"},
      {"int64 2", ctx.Value(int64_t{2}), "i64"},
      {"string 2", ctx.Value(std::string("2")), "text"},
      {"KeyA 3", ctx.Value(KeyA{3}), ""},
      {"int 2", ctx.Value(2), ""},
      {"uint64 2", ctx.Value(uint64_t{2}), ""},
      {"empty context", Context().Value(KeyA{2}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.value.empty()) {
      EXPECT_EQ(c.found, nullptr);
    } else {
      ASSERT_NE(c.found, nullptr);
      EXPECT_EQ(std::any_cast<std::string>(*c.found), c.value);
    }
  }
}

TEST(Context, NewerValuesHideOlderOnesWithoutChangingThem) {
  const Context base = Context().WithValue(KeyA{1}, 1).WithValue(KeyA{2}, 2);
  const Context derived = base.WithValue(KeyA{1}, 10);
  EXPECT_EQ(*Find<int>(derived, KeyA{1}), 10);
  EXPECT_EQ(*Find<int>(derived, KeyA{2}), 2);
  EXPECT_EQ(*Find<int>(base, KeyA{1}), 1);  // the older context still holds its own value

  Context copy = derived;
  copy = base;  // assignment lets go of the derived values only
  EXPECT_EQ(*Find<int>(copy, KeyA{1}), 1);
  EXPECT_EQ(*Find<int>(derived, KeyA{1}), 10);
  Context moved = std::move(copy);
  EXPECT_EQ(*Find<int>(moved, KeyA{2}), 2);
}

TEST(Context, SharedValuesStayShared) {
  auto value = std::make_shared<std::string>("x");
  const Context ctx = Context().WithValue(KeyA{0}, value);
  const auto* found = Find<std::shared_ptr<std::string>>(ctx, KeyA{0});
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->get(), value.get());
  EXPECT_EQ(Find<std::string>(ctx, KeyA{0}), nullptr);  // a reference is no value
}

// A long chain is let go of link by link: neither the destructor nor an assignment recurses.
TEST(Context, LongChainsEndWithoutDeepRecursion) {
  constexpr int kLinks = 1000000;
  Context ctx;
  for (int i = 0; i < kLinks; ++i) ctx = ctx.WithValue(i, i);
  EXPECT_EQ(*Find<int>(ctx, 0), 0);
  EXPECT_EQ(*Find<int>(ctx, kLinks - 1), kLinks - 1);
  Context other = ctx;
  ctx = Context();  // `other` still holds the chain
  EXPECT_EQ(*Find<int>(other, 7), 7);
  other = Context();
  EXPECT_EQ(other.Value(7), nullptr);
}

}  // namespace
}  // namespace korvo
