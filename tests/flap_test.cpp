// Check history and flap detection: the total state change figure, the flapping test,
// the check's state and the merge of a new run into the history.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "korvo/api/core/v2/check.h"

namespace korvo::core::v2 {
namespace {

// A history with these statuses, oldest first; executed times count up from 100.
List<CheckHistory> History(const std::vector<uint32_t>& statuses) {
  List<CheckHistory> history;
  for (size_t i = 0; i < statuses.size(); ++i)
    history.push_back(CheckHistory{.Status = statuses[i], .Executed = 100 + static_cast<int64_t>(i)});
  return history;
}

// n statuses alternating between 0 and 1, starting with 0.
std::vector<uint32_t> Alternating(size_t n) {
  std::vector<uint32_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint32_t>(i % 2);
  return s;
}

// 21 statuses: entries 1 to `changes` each differ from the one before, the rest repeat.
std::vector<uint32_t> EarlyChanges(size_t changes) {
  std::vector<uint32_t> s = Alternating(changes + 1);
  s.resize(21, s.back());
  return s;
}

// 21 statuses: entries 0 to 20 - `changes` equal, then each later entry differs from the one before.
std::vector<uint32_t> LateChanges(size_t changes) {
  std::vector<uint32_t> s(21 - changes, 0);
  for (size_t i = 0; i < changes; ++i) s.push_back(static_cast<uint32_t>((i + 1) % 2));
  return s;
}

TEST(TotalStateChange, Figures) {
  struct Case {
    const char* name;
    std::vector<uint32_t> statuses;
    uint32_t want;
  } cases[] = {
      {"20 entries, whatever their statuses", Alternating(20), 0},
      {"21 entries, all with the same status", std::vector<uint32_t>(21, 2), 0},
      {"21 entries alternating (20 changes)", Alternating(21), 98},
      {"21 entries, only the newest differing", LateChanges(1), 5},
      {"21 entries, only entry 1 differing from entry 0", EarlyChanges(1), 4},
      {"21 entries, entries 1 to 10 each differing", EarlyChanges(10), 44},
      {"21 entries, entries 11 to 20 each differing", LateChanges(10), 54},
      {"22 entries alternating (21 changes)", Alternating(22), 104},
      {"30 entries alternating (29 changes)", Alternating(30), 156},
      {"any change counts, not its size", {0, 7, 2, 7, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Check check{.History = History(c.statuses)};
    EXPECT_EQ(totalStateChange(&check), c.want);
  }
  EXPECT_EQ(totalStateChange(nullptr), 0u);
}

// A history long enough for a figure beyond 32 bits is clamped to the largest value, never wrapped.
TEST(TotalStateChange, FigureBeyond32BitsIsClamped) {
  Check check{.History = History(Alternating(300000)), .Status = 0};
  EXPECT_EQ(totalStateChange(&check), std::numeric_limits<uint32_t>::max());

  check.LowFlapThreshold = 1;
  check.HighFlapThreshold = std::numeric_limits<uint32_t>::max();
  updateCheckState(check);
  EXPECT_EQ(check.TotalStateChange, std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(check.State, "flapping");
}

TEST(IsFlapping, Thresholds) {
  struct Case {
    const char* name;
    uint32_t low, high, figure;
    std::vector<bool> flapping;  // the history's Flapping flags, oldest first
    bool want;
  } cases[] = {
      {"high threshold reached", 20, 50, 50, {false, false}, true},
      {"high threshold missed", 20, 50, 49, {false, false}, false},
      {"after flapping: above the low threshold", 20, 50, 21, {true, false}, true},
      {"after flapping: at the low threshold", 20, 50, 20, {true, false}, false},
      {"after flapping: high figure", 20, 50, 98, {true, false}, true},
      {"low threshold 0", 0, 50, 98, {false, false}, false},
      {"high threshold 0", 20, 0, 98, {true, false}, false},
      {"flag on the newest entry does not count", 20, 50, 21, {false, true}, false},
      {"flag on an older entry does not count", 20, 50, 21, {true, false, false}, false},
      {"next-to-last of three", 20, 50, 21, {false, true, false}, true},
      {"one flapping entry: no previous occurrence", 20, 50, 21, {true}, false},
      {"no history", 20, 50, 50, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Check check{.HighFlapThreshold = c.high, .LowFlapThreshold = c.low, .TotalStateChange = c.figure};
    for (bool f : c.flapping) check.History.push_back(CheckHistory{.Flapping = f});
    EXPECT_EQ(isFlapping(check), c.want);
  }
}

TEST(UpdateCheckState, StateFigureAndLastOK) {
  struct Case {
    const char* name;
    std::vector<uint32_t> statuses;
    uint32_t low, high, status;
    std::string state;
    uint32_t figure;
    int64_t last_ok;  // the check's Executed is 500 and its LastOK 7 beforehand
  } cases[] = {
      {"passing", Alternating(20), 20, 50, 0, "passing", 0, 500},
      {"failing", Alternating(20), 20, 50, 2, "failing", 0, 7},
      {"flapping with status 0 keeps the last OK time", Alternating(21), 20, 50, 0, "flapping", 98, 7},
      {"flapping with a failing status", Alternating(21), 20, 50, 1, "flapping", 98, 7},
      {"below the high threshold", EarlyChanges(10), 20, 50, 0, "passing", 44, 500},
      {"flap detection off", Alternating(21), 0, 50, 1, "failing", 98, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Check check{.HighFlapThreshold = c.high, .LowFlapThreshold = c.low, .Executed = 500,
                .History = History(c.statuses), .State = "stale", .Status = c.status,
                .TotalStateChange = 77, .LastOK = 7};
    updateCheckState(check);
    EXPECT_EQ(check.State, c.state);
    EXPECT_EQ(check.TotalStateChange, c.figure);
    EXPECT_EQ(check.LastOK, c.last_ok);
  }
}

TEST(PreviousOccurrence, IsTheEntryBeforeTheNewest) {
  Check check;
  EXPECT_EQ(check.previousOccurrence(), nullptr);
  check.History = History({3});
  EXPECT_EQ(check.previousOccurrence(), nullptr);
  check.History = History({3, 4});
  EXPECT_EQ(check.previousOccurrence(), &check.History[0]);  // the check's own entry
  check.History = History({3, 4, 5});
  EXPECT_EQ(check.previousOccurrence(), &check.History[1]);
  EXPECT_EQ(check.previousOccurrence()->Status, 4u);
}

std::vector<uint32_t> Statuses(const Check& check) {
  std::vector<uint32_t> out;
  for (const CheckHistory& h : check.History) out.push_back(h.Status);
  return out;
}

TEST(MergeWith, HistoryLength) {
  struct Case {
    const char* name;
    size_t previous_entries;
    size_t want_entries;
    size_t first_kept;  // the index, in the previous history, of the merged history's first entry
  } cases[] = {
      {"no history", 0, 1, 0},
      {"20 entries grow to 21", 20, 21, 0},
      {"21 entries stay 21", 21, 21, 1},
      {"30 entries stay 30", 30, 30, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> statuses(c.previous_entries);
    for (size_t i = 0; i < statuses.size(); ++i) statuses[i] = static_cast<uint32_t>(10 + i);
    const Check previous{.History = History(statuses)};
    Check check{.Executed = 900, .History = History({1, 2, 3}), .Status = 5};
    check.MergeWith(previous);

    ASSERT_EQ(check.History.size(), c.want_entries);
    std::vector<uint32_t> want(statuses.begin() + static_cast<ptrdiff_t>(c.first_kept), statuses.end());
    want.push_back(5);
    EXPECT_EQ(Statuses(check), want);  // the check's own earlier history is gone
    const CheckHistory& newest = check.History[check.History.size() - 1];
    EXPECT_TRUE(newest.Equal(CheckHistory{.Status = 5, .Executed = 900}));
    EXPECT_EQ(previous.History.size(), c.previous_entries);  // the previous check is unchanged
  }
}

TEST(MergeWith, CarriesCountersAndDerivesState) {
  const Check previous{.History = History(Alternating(20)), .LastOK = 40, .Occurrences = 3,
                       .OccurrencesWatermark = 9};
  struct Case {
    const char* name;
    uint32_t low, high, status;
    std::string state;
    uint32_t figure;
    int64_t last_ok;
  } cases[] = {
      // The previous history ends with status 1: a new run of 1 adds no change, one of 0 the 20th.
      {"failing run keeps the previous last OK time", 0, 0, 1, "failing", 93, 40},
      {"passing run sets the last OK time", 0, 0, 0, "passing", 98, 800},
      {"flapping run keeps the previous last OK time", 20, 50, 0, "flapping", 98, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Check check{.HighFlapThreshold = c.high, .LowFlapThreshold = c.low, .Executed = 800, .Status = c.status,
                .LastOK = 1, .Occurrences = 100, .OccurrencesWatermark = 100};
    check.MergeWith(previous);
    EXPECT_EQ(check.State, c.state);
    EXPECT_EQ(check.TotalStateChange, c.figure);
    EXPECT_EQ(check.LastOK, c.last_ok);
    EXPECT_EQ(check.Occurrences, 3);
    EXPECT_EQ(check.OccurrencesWatermark, 9);
  }
}

// A flapping flag arrives only with a decoded history; once the previous run's entry is the
// next-to-last, the lower threshold holds the check in the flapping state.
TEST(MergeWith, HysteresisFromDecodedHistory) {
  std::vector<uint32_t> statuses = EarlyChanges(10);  // with the new run of status 0: a figure of 44
  statuses.pop_back();
  Check wire{.History = History(statuses)};
  wire.History[wire.History.size() - 1].Flapping = true;
  Check previous;
  ASSERT_FALSE(previous.Unmarshal(wire.Marshal()));
  ASSERT_TRUE(previous.History[previous.History.size() - 1].Flapping);

  Check check{.HighFlapThreshold = 50, .LowFlapThreshold = 20, .Executed = 1, .Status = 0};
  check.MergeWith(previous);
  EXPECT_EQ(check.TotalStateChange, 44u);
  EXPECT_EQ(check.State, "flapping");
  EXPECT_FALSE(check.History[check.History.size() - 1].Flapping);  // the new entry is never flapping

  // Without the flag the same figure is below the high threshold.
  previous.History[previous.History.size() - 1].Flapping = false;
  check.MergeWith(previous);
  EXPECT_EQ(check.State, "passing");
}

TEST(MergeWith, WithItself) {
  Check check{.Executed = 7, .History = History({1, 2}), .Status = 3, .LastOK = 5};
  check.MergeWith(check);
  EXPECT_EQ(Statuses(check), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(check.State, "failing");
  EXPECT_EQ(check.LastOK, 5);
}

}  // namespace
}  // namespace korvo::core::v2
