// Time windows: clock texts, ranges, window sets and their wire and JSON forms.
#include "korvo/api/core/v2/time_window.h"
#include "tests/helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "korvo/util/time/clock.h"

namespace korvo::core::v2 {
namespace {

using testing::Hex;
using testing::Json;

using clock::Time;

// 2024-03-10 is a Sunday.
constexpr int64_t kSunday = 1710028800;  // 2024-03-10T00:00:00Z
// Cases use kNs - 1 for the last representable instant before a full second, so an edge is probed
// one nanosecond to either side.
constexpr int32_t kNs = 1000000000;

// Adds the clock fields to midnight of `day`, with a zone offset of 0: Utc(21, 5) is 1710028800 +
// 75600 + 300 = 1710104700. Nothing is range-checked, and passing kSunday + 86400 as the day gives
// the same clock time on Monday.
Time Utc(int hour, int minute, int second = 0, int32_t nanos = 0, int64_t day = kSunday) {
  return Time{day + hour * 3600 + minute * 60 + second, nanos, 0};
}

// The texts are stored unchecked, so a test can plant an invalid range and see whether it is
// reached. Each call makes a separate object, which matters where a test compares pointers.
Ref<TimeWindowTimeRange> Range(std::string begin, std::string end) {
  return std::make_shared<TimeWindowTimeRange>(TimeWindowTimeRange{.Begin = begin, .End = end});
}

// "inside" or "outside", or the error's message.
std::string Answer(const Result<bool>& inside) {
  if (!inside.ok()) return inside.error().message();
  return *inside ? "inside" : "outside";
}

// Takes ints so that tags, lengths and character literals mix in one braced list. Bytes are
// appended one at a time, so a zero byte would be kept rather than end the string.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Validate of a range reports the clock reader's message, begin judged first.
TEST(TimeWindowTimeRange, ValidateMessages) {
  // The middle part shared by the "cannot parse" messages. A row adds the text left unread and the
  // layout piece expected there: "9:5PM" stops at "5PM" because the minute needs two digits
  // ("04").
  const std::string cannot = R"( as "3:04PM": cannot parse )";
  struct Case {
    // An empty error marks a row whose two texts are both valid. The rows also fix which fault
    // wins: "21:05" is refused for its hour, although its "PM" is missing too.
    std::string begin, end, error;
  } cases[] = {
      {"9:05PM", "09:05PM", ""},
      {"9:05 PM", "9 : 05 P M", ""},
      {"12:00AM", "0:30PM", ""},
      {"21:05", "9:00AM", R"(parsing time "21:05": hour out of range)"},
      {"13:00PM", "9:00AM", R"(parsing time "13:00PM": hour out of range)"},
      {"9:60PM", "9:00AM", R"(parsing time "9:60PM": minute out of range)"},
      {"9:05", "9:00AM", R"(parsing time "9:05")" + cannot + R"("" as "PM")"},
      {"9:05pm", "9:00AM", R"(parsing time "9:05pm")" + cannot + R"("pm" as "PM")"},
      {"9:5PM", "9:00AM", R"(parsing time "9:5PM")" + cannot + R"("5PM" as "04")"},
      {"9.05PM", "9:00AM", R"(parsing time "9.05PM")" + cannot + R"(".05PM" as ":")"},
      {"", "9:00AM", R"(parsing time "")" + cannot + R"("" as "3")"},
      {"9:05PM!", "9:00AM", R"(parsing time "9:05PM!": extra text: !)"},
      {"9:05\tPM", "9:00AM", R"(parsing time "9:05\tPM")" + cannot + R"("\tPM" as "PM")"},
      {"9:00AM", "x", R"(parsing time "x")" + cannot + R"("x" as "3")"},
      {"bad", "worse", R"(parsing time "bad")" + cannot + R"("bad" as "3")"},
  };
  for (const Case& c : cases) {
    const TimeWindowTimeRange range{.Begin = c.begin, .End = c.end};
    EXPECT_EQ(range.Validate().message(), c.error) << c.begin << " " << c.end;
    // A valid row has no error here, and its message reads as empty. This line therefore checks
    // that InWindow refuses the same texts as Validate, not whether 21:05 lies inside.
    EXPECT_EQ(range.InWindow(Utc(21, 5)).error().message(), c.error);
  }
}

// Both ends belong to a daytime range: 17:00:00 is inside 9:00AM-5:00PM and one nanosecond later
// is outside. When the end is earlier than the begin, the range runs past midnight and its end is
// left out, so 6:00AM is outside 10:00PM-6:00AM. Equal ends leave a single instant.
TEST(TimeWindowTimeRange, InWindowEdges) {
  struct Case {
    const char *begin, *end;
    // The third field is the zone's offset in seconds. In the last two rows 08:00 UTC is 10:00
    // local time and still outside, while 09:00 UTC is inside, so the offset does not move the
    // range's clock times.
    Time at;
    bool inside;
  } cases[] = {
      {"9:00AM", "5:00PM", Utc(9, 0), true},
      {"9:00AM", "5:00PM", Utc(17, 0), true},
      {"9:00AM", "5:00PM", Utc(8, 59, 59, kNs - 1), false},
      {"9:00AM", "5:00PM", Utc(17, 0, 0, 1), false},
      {"10:00PM", "6:00AM", Utc(22, 0), true},
      {"10:00PM", "6:00AM", Utc(23, 59, 59, kNs - 1), true},
      {"10:00PM", "6:00AM", Utc(0, 0), true},
      {"10:00PM", "6:00AM", Utc(5, 59, 59), true},
      {"10:00PM", "6:00AM", Utc(6, 0), false},
      {"10:00PM", "6:00AM", Utc(12, 0), false},
      {"9:00AM", "9:00AM", Utc(9, 0), true},
      {"9:00AM", "9:00AM", Utc(9, 0, 0, 1), false},
      {"9:00AM", "9:00AM", Utc(8, 59, 59, kNs - 1), false},
      {"12:00AM", "11:59PM", Utc(23, 59, 30), false},
      {"12:00AM", "11:59PM", Utc(0, 0), true},
      {"12:00PM", "12:00PM", Utc(12, 0), true},
      {"0:30AM", "0:30PM", Utc(0, 29, 59), false},
      {"0:30AM", "0:30PM", Utc(12, 30), true},
      // Two hours ahead of UTC: the range lies at the UTC clock times of the local date.
      {"9:00AM", "5:00PM", Time{kSunday + 8 * 3600, 0, 7200}, false},
      {"9:00AM", "5:00PM", Time{kSunday + 9 * 3600, 0, 7200}, true},
  };
  for (const Case& c : cases) {
    const TimeWindowTimeRange range{.Begin = c.begin, .End = c.end};
    const Result<bool> inside = range.InWindow(c.at);
    // Stops the test on an error, since the next line reads the value of the result.
    ASSERT_TRUE(inside.ok()) << c.begin;
    EXPECT_EQ(*inside, c.inside) << c.begin << "-" << c.end << " at " << c.at.unix_seconds << "."
                                << c.at.nanos;
  }
}

// A time is tested against the All list and the list of one weekday. The two days get ranges that
// do not overlap, so each answer shows which list was used.
TEST(TimeWindowWhen, InWindowsUsesAllAndTheWeekdayOfItsZone) {
  TimeWindowWhen when;
  when.Days.Sunday.push_back(Range("9:00AM", "10:00AM"));
  when.Days.Monday.push_back(Range("11:00AM", "12:00PM"));
  EXPECT_EQ(Answer(when.InWindows(Utc(9, 30))), "inside");
  EXPECT_EQ(Answer(when.InWindows(Utc(11, 30))), "outside");  // only Monday's list matches
  EXPECT_EQ(Answer(when.InWindows(Utc(11, 30, 0, 0, kSunday + 86400))), "inside");

  // Monday 01:30 UTC is Sunday 20:30 five hours behind UTC: the sunday list applies
  // (its invalid range is reached) and Monday's matching range is never looked at.
  const Time sunday_evening{kSunday + 86400 + 5400, 0, -5 * 3600};
  TimeWindowWhen zoned;
  zoned.Days.Monday.push_back(Range("1:00AM", "2:00AM"));
  EXPECT_EQ(Answer(zoned.InWindows(sunday_evening)), "outside");
  // The invalid range serves as a probe: it gives an error only if the sunday list is really
  // walked.
  zoned.Days.Sunday.push_back(Range("bad", "2:00AM"));
  EXPECT_EQ(Answer(zoned.InWindows(sunday_evening)),
            R"(parsing time "bad" as "3:04PM": cannot parse "bad" as "3")");
  // The same instant with offset 0 is Monday 01:30, which lies in 1:00AM-2:00AM. The bad sunday
  // range is not reached, so no error comes back.
  EXPECT_EQ(Answer(zoned.InWindows(Time{sunday_evening.unix_seconds, 0, 0})), "inside");  // in UTC: Monday

  // With no ranges at all the answer is "outside", not an error.
  EXPECT_EQ(Answer(TimeWindowWhen{}.InWindows(Utc(9, 30))), "outside");
}

TEST(TimeWindowWhen, InWindowsStopsAtFirstErrorOrMatch) {
  const std::string bad_error = R"(parsing time "bad" as "3:04PM": cannot parse "bad" as "3")";

  TimeWindowWhen bad_first;
  // All is walked before the weekday's list, so its bad range ends the search although Sunday's
  // range would match at 10:00.
  bad_first.Days.All.push_back(Range("bad", "5:00PM"));
  bad_first.Days.Sunday.push_back(Range("9:00AM", "5:00PM"));
  EXPECT_EQ(Answer(bad_first.InWindows(Utc(10, 0))), bad_error);

  TimeWindowWhen match_first;
  match_first.Days.All.push_back(Range("9:00AM", "5:00PM"));
  match_first.Days.All.push_back(Range("bad", "5:00PM"));
  EXPECT_EQ(Answer(match_first.InWindows(Utc(10, 0))), "inside");
  EXPECT_EQ(Answer(match_first.InWindows(Utc(20, 0))), bad_error);  // no match: reached

  TimeWindowWhen other_day;
  // Sunday's question does not touch Monday's list, so an invalid range can stay unnoticed there
  // until Validate is called.
  other_day.Days.Monday.push_back(Range("bad", "5:00PM"));
  EXPECT_EQ(Answer(other_day.InWindows(Utc(10, 0))), "outside");

  TimeWindowWhen absent_entry;
  // A null entry is read as a range with two empty texts, hence the error for an empty begin.
  absent_entry.Days.Sunday.push_back(nullptr);
  EXPECT_EQ(Answer(absent_entry.InWindows(Utc(10, 0))), R"(parsing time "" as "3:04PM": cannot parse "" as "3")");
}

// Validate returns an error that tests as false when there is none, so EXPECT_FALSE here means the
// windows are valid.
TEST(TimeWindowWhen, Validate) {
  EXPECT_FALSE(TimeWindowWhen{}.Validate());
  TimeWindowWhen empty_lists;
  empty_lists.Days.All = kEmpty;
  empty_lists.Days.Friday = kEmpty;
  EXPECT_FALSE(empty_lists.Validate());

  TimeWindowWhen good;
  good.Days.All.push_back(Range("9:00AM", "5:00PM"));
  good.Days.Saturday.push_back(Range("10:00PM", "6:00AM"));
  EXPECT_FALSE(good.Validate());

  // One invalid range in any list is reported, whatever the day and time.
  for (auto list : {&TimeWindowDays::All, &TimeWindowDays::Sunday, &TimeWindowDays::Monday,
                    &TimeWindowDays::Tuesday, &TimeWindowDays::Wednesday, &TimeWindowDays::Thursday,
                    &TimeWindowDays::Friday, &TimeWindowDays::Saturday}) {
    // A fresh copy for each list keeps the bad ranges of earlier rounds out, so the error can come
    // only from the list under test.
    TimeWindowWhen when = good;
    (when.Days.*list).push_back(Range("9:00AM", "9:60AM"));
    (when.Days.*list).push_back(Range("13:00AM", "1:00AM"));
    // The list holds two invalid ranges and the first is reported: the minute fault of "9:60AM",
    // not the hour fault of "13:00AM".
    EXPECT_EQ(when.Validate().message(), R"(parsing time "9:60AM": minute out of range)");
  }
  TimeWindowWhen absent_entry;
  absent_entry.Days.Tuesday.push_back(nullptr);
  EXPECT_EQ(absent_entry.Validate().message(), R"(parsing time "" as "3:04PM": cannot parse "" as "3")");
}

TEST(TimeWindowWhen, MapTimeWindowsSharesTheRanges) {
  TimeWindowWhen when;
  when.Days.All.push_back(Range("9:00AM", "5:00PM"));
  when.Days.Wednesday.push_back(Range("1:00AM", "2:00AM"));
  auto days = when.MapTimeWindows();
  ASSERT_EQ(days.size(), 8u);
  for (const char* name :
       {"All", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}) {
    // Presence is checked with count because days["Monday"] further down would itself create a
    // missing key and then look like an empty list.
    EXPECT_EQ(days.count(name), 1u) << name;
  }
  ASSERT_EQ(days["All"].size(), 1u);
  EXPECT_EQ(days["All"][0], when.Days.All[0]);  // the very same range
  EXPECT_EQ(days["Wednesday"][0], when.Days.Wednesday[0]);
  EXPECT_TRUE(days["Monday"].empty());
  // The map holds the same pointers as the lists, so a change made through it shows in the
  // windows.
  days["All"][0]->Begin = "10:00AM";
  EXPECT_EQ(when.Days.All[0]->Begin, "10:00AM");
}

// Days is written even when empty ("0A 00"). In the second row 0x12 = 18 bytes of days hold one
// range of 0x10 = 16 bytes, which is two texts of 6 bytes, each with a tag and a length. Saturday
// is field 8, so its tag is 8 * 8 + 2 = 0x42.
TEST(TimeWindowWhen, WireExamples) {
  struct Case {
    std::function<void(TimeWindowWhen&)> fill;
    std::string hex;
  } cases[] = {
      {[](TimeWindowWhen&) {}, "0A 00"},
      {[](TimeWindowWhen& w) { w.Days.All.push_back(Range("9:00AM", "5:00PM")); },
       "0A 12 0A 10 0A 06 39 3A 30 30 41 4D 12 06 35 3A 30 30 50 4D"},
      {[](TimeWindowWhen& w) { w.Days.All.push_back(Range("", "")); }, "0A 02 0A 00"},
      {[](TimeWindowWhen& w) { w.Days.All.push_back(nullptr); }, "0A 02 0A 00"},
      {[](TimeWindowWhen& w) { w.Days.Saturday.push_back(Range("", "")); }, "0A 02 42 00"},
  };
  for (const Case& c : cases) {
    TimeWindowWhen when;
    c.fill(when);
    EXPECT_EQ(Hex(when.Marshal()), c.hex);
    // n bytes print as two digits each with a space between them, 3n - 1 characters: "0A 00" is 2
    // * 3 - 1 = 5.
    EXPECT_EQ(when.Size() * 3 - 1, c.hex.size());
  }
  EXPECT_EQ(Size<TimeWindowWhen>(nullptr), 0u);
}

TEST(TimeWindowWhen, WireDecoding) {
  // Two days fields, each with one monday range, append to one list.
  TimeWindowWhen when;
  // Each part is a days field of 7 bytes, holding a monday entry of 5 bytes, holding a begin of 3
  // bytes. The texts are no clock times, and decoding does not mind: only Validate and InWindow
  // judge them.
  ASSERT_FALSE(when.Unmarshal(Bytes({0x0A, 0x07, 0x1A, 0x05, 0x0A, 0x03, 'a', ':', '1'}) +
                              Bytes({0x0A, 0x07, 0x1A, 0x05, 0x0A, 0x03, 'b', ':', '2'})));
  ASSERT_EQ(when.Days.Monday.size(), 2u);
  EXPECT_EQ(when.Days.Monday[0]->Begin, "a:1");
  EXPECT_EQ(when.Days.Monday[1]->Begin, "b:2");

  // A repeated begin keeps the later text; an unknown field stays with its range, after end.
  TimeWindowTimeRange range;
  ASSERT_FALSE(range.Unmarshal(Bytes({0x0A, 0x01, 'x', 0x18, 0x05, 0x12, 0x01, 'z', 0x0A, 0x01, 'y'})));
  EXPECT_EQ(range.Begin, "y");
  EXPECT_EQ(range.End, "z");
  // Known fields come out in field order and the unknown "18 05" follows them, although it stood
  // between begin and end in the input.
  EXPECT_EQ(Hex(range.Marshal()), "0A 01 79 12 01 7A 18 05");

  struct Bad {
    // An error from a nested record arrives unchanged: the fourth row fails two levels down, and
    // the message names only End.
    std::string data, error;
  } bad[] = {
      {Bytes({0x0C}), "proto: TimeWindowWhen: wiretype end group for non-group"},
      {Bytes({0x08, 0x01}), "proto: wrong wireType = 0 for field Days"},
      {Bytes({0x0A, 0x02, 0x40, 0x01}), "proto: wrong wireType = 0 for field Saturday"},
      {Bytes({0x0A, 0x04, 0x0A, 0x02, 0x10, 0x01}), "proto: wrong wireType = 0 for field End"},
      {Bytes({0x0A, 0x05}), "unexpected EOF"},
  };
  for (const Bad& b : bad) {
    TimeWindowWhen w;
    EXPECT_EQ(w.Unmarshal(b.data).message(), b.error) << Hex(b.data);
  }
}

TEST(TimeWindowWhen, JsonAndEquality) {
  TimeWindowWhen when;
  EXPECT_EQ(Json(when), R"({"days":{}})");

  when.Days.All.push_back(Range("9:00AM", "5:00PM"));
  // JSON keeps a null entry apart from a range with empty texts, while the wire form writes both
  // as the same bytes.
  when.Days.Friday.push_back(nullptr);
  when.Days.Friday.push_back(Range("", ""));
  const std::string json = Json(when);
  EXPECT_EQ(json,
            R"({"days":{"all":[{"begin":"9:00AM","end":"5:00PM"}],"friday":[null,{"begin":"","end":""}]}})");

  TimeWindowWhen back;
  ASSERT_FALSE(back.UnmarshalJSON(json));
  EXPECT_TRUE(back.Equal(when));
  EXPECT_EQ(back.Days.Friday[0], nullptr);

  TimeWindowWhen swapped = when;
  swapped.Days.All.push_back(Range("1:00AM", "2:00AM"));
  TimeWindowWhen reordered = when;
  reordered.Days.All = {Range("1:00AM", "2:00AM"), Range("9:00AM", "5:00PM")};
  // Both sides hold the same two ranges in All but in opposite order, and order counts for
  // equality.
  EXPECT_FALSE(swapped.Equal(reordered));
  TimeWindowWhen present_empty = when;
  present_empty.Days.Friday[0] = Range("", "");
  EXPECT_FALSE(present_empty.Equal(when));  // an absent entry equals only an absent entry
  EXPECT_FALSE(when.Equal(static_cast<const TimeWindowWhen*>(nullptr)));
  EXPECT_TRUE(Equal<TimeWindowWhen>(nullptr, Ref<TimeWindowWhen>()));
}

}  // namespace
}  // namespace korvo::core::v2
