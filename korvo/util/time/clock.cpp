/*
 * Turns Unix time into zone-stamped times and answers calendar and time-of-day questions about
 * them. At fixes the UTC offset once, and the date and weekday functions later work from that
 * stored offset through LocalDay, without asking the zone again. InWindow parses both bounds with
 * ParseClock, then compares them with the current time as day, second and nanosecond triples.
 */
#include "korvo/util/time/clock.h"

#include <time.h>

#include <compare>
#include <string>

namespace korvo::clock {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerSecond = 1000000000;

// An instant in UTC as (day since 1970-01-01, second of day, nanosecond).
struct Instant {
  // The defaulted comparison goes through the members in declaration order, so they must stay from
  // coarsest to finest.
  int64_t day;
  int32_t second;
  int32_t nanos;
  auto operator<=>(const Instant&) const = default;
};

Instant UtcInstant(const Time& t) {
  const int64_t day = civil::FloorDiv(t.unix_seconds, kSecondsPerDay);
  return {day, static_cast<int32_t>(civil::FloorMod(t.unix_seconds, kSecondsPerDay)), t.nanos};
}

// Day number of the calendar date of `t` in its own zone, without overflow.
int64_t LocalDay(const Time& t) {
  const Instant utc = UtcInstant(t);
  // The offset is added to the second of the day, since adding it to unix_seconds could overflow
  // near the ends of the range. At 82800 (23:00 UTC) with offset 7200 the sum is 90000, which is
  // one day on.
  return utc.day + civil::FloorDiv(int64_t{utc.second} + t.utc_offset, kSecondsPerDay);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Time At(int64_t unix_seconds, int64_t nanos, const tz::Zone& zone) {
  Time t;
  // Rounding down keeps nanos in 0 to 999999999 for negative input too: -1 gives a carry of -1 and
  // 999999999.
  const int64_t carry = civil::FloorDiv(nanos, kNanosPerSecond);
  t.nanos = static_cast<int32_t>(civil::FloorMod(nanos, kNanosPerSecond));
  // The sum can overflow only in the carry's direction, so the carry's sign tells which end to
  // use.
  if (__builtin_add_overflow(unix_seconds, carry, &t.unix_seconds)) {  // saturate at the ends of time
    t.unix_seconds = carry < 0 ? INT64_MIN : INT64_MAX;
    t.nanos = carry < 0 ? 0 : static_cast<int32_t>(kNanosPerSecond - 1);
  }
  t.utc_offset = zone.OffsetAt(t.unix_seconds);
  return t;
}

Time Now(const tz::Zone& zone) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return At(ts.tv_sec, ts.tv_nsec, zone);
}

// The offset plays no part: one instant seen in two zones compares equal.
int Compare(const Time& a, const Time& b) {
  if (a.unix_seconds != b.unix_seconds) return a.unix_seconds < b.unix_seconds ? -1 : 1;
  return a.nanos == b.nanos ? 0 : a.nanos < b.nanos ? -1 : 1;
}

civil::Date DateOf(const Time& t) { return civil::CivilFromDays(LocalDay(t)); }

int WeekdayOf(const Time& t) { return civil::WeekdayFromDays(LocalDay(t)); }

std::string_view WeekdayName(int weekday) {
  static constexpr std::string_view kNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
  return weekday >= 0 && weekday < 7 ? kNames[weekday] : std::string_view();
}

Result<ClockTime> ParseClock(std::string_view text) {
  std::string value;
  // Blanks go wherever they stand, so "1 0:30 PM" reads as 10:30PM; tabs stay and are refused.
  for (char c : text) {
    if (c != ' ') value.push_back(c);
  }
  std::string_view v = value;
  // Captures v by reference, so the message quotes what is left unread at the time of the call.
  const auto cannot = [&](std::string_view element) {
    return Error::New("parsing time " + Quote(value) + " as \"3:04PM\": cannot parse " + Quote(v) + " as " +
                      Quote(element));
  };
  const auto out_of_range = [&](const char* what) {
    return Error::New("parsing time " + Quote(value) + ": " + what + " out of range");
  };

  if (v.empty() || !IsDigit(v[0])) return cannot("3");
  int hour = v[0] - '0';
  if (v.size() > 1 && IsDigit(v[1])) {
    hour = hour * 10 + (v[1] - '0');
    v.remove_prefix(2);
  } else {
    v.remove_prefix(1);
  }
  if (hour > 12) return out_of_range("hour");

  if (v.empty() || v[0] != ':') return cannot(":");
  v.remove_prefix(1);

  if (v.size() < 2 || !IsDigit(v[0]) || !IsDigit(v[1])) return cannot("04");
  const int minute = (v[0] - '0') * 10 + (v[1] - '0');
  if (minute > 59) return out_of_range("minute");
  v.remove_prefix(2);

  const std::string_view marker = v.substr(0, 2);
  if (marker != "AM" && marker != "PM") return cannot("PM");
  v.remove_prefix(2);
  if (!v.empty()) return Error::New("parsing time " + Quote(value) + ": extra text: " + std::string(v));

  // 12PM stays 12 and 12AM becomes 0. Hour 0 passes the check above, so "0:30PM" gives 12:30.
  if (marker == "PM" && hour < 12) hour += 12;
  if (marker == "AM" && hour == 12) hour = 0;
  return ClockTime{hour, minute};
}

Result<bool> InWindow(std::string_view begin, std::string_view end, const Time& current) {
  const int64_t day = LocalDay(current);
  const Result<ClockTime> b = ParseClock(begin);
  if (!b.ok()) return b.error();
  const Result<ClockTime> e = ParseClock(end);
  if (!e.ok()) return e.error();
  Instant from{day, b->hour * 3600 + b->minute * 60, 0};
  Instant to{day, e->hour * 3600 + e->minute * 60, 0};
  const Instant now = UtcInstant(current);
  // For 22:00 to 06:00, a time of 03:00 moves the start to 00:00, and 23:00 moves the end to the
  // day's last nanosecond. Noon also moves the end, but falls before 22:00 and is outside.
  if (to < from) {  // past midnight
    if (now < to) {
      from = Instant{day, 0, 0};
    } else {
      to = Instant{day, kSecondsPerDay - 1, kNanosPerSecond - 1};
    }
  }
  // Both ends count as inside, so equal bounds match that single instant.
  return from <= now && now <= to;
}

}  // namespace korvo::clock
