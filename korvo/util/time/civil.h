// Proleptic Gregorian calendar arithmetic on days since 1970-01-01, exact for
// the whole range of 64-bit Unix seconds. Each helper states the range of its
// arguments; outside it the result is undefined (a debug build asserts).
#pragma once

#include <cassert>
#include <cstdint>

namespace korvo::civil {

struct Date {
  int64_t year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
};

// a / b rounded toward negative infinity; b > 0.
constexpr int64_t FloorDiv(int64_t a, int64_t b) {
  assert(b > 0);
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The remainder that goes with FloorDiv, in 0 to b - 1; b > 0.
constexpr int64_t FloorMod(int64_t a, int64_t b) {
  assert(b > 0);
  const int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// The days that 64-bit Unix seconds reach, read at any 32-bit UTC offset: the
// range of the day numbers below.
inline constexpr int64_t kMinDay = FloorDiv(INT64_MIN, 86400) + FloorDiv(INT32_MIN, 86400);
inline constexpr int64_t kMaxDay = FloorDiv(INT64_MAX, 86400) + FloorDiv(int64_t{86399} + INT32_MAX, 86400);

// Any year.
constexpr bool IsLeap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Any year; month 1-12.
constexpr int DaysInMonth(int64_t year, int month) {
  assert(month >= 1 && month <= 12);
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The date of a day from kMinDay to kMaxDay.
constexpr Date CivilFromDays(int64_t days) {
  assert(days >= kMinDay && days <= kMaxDay);
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Date{yoe + era * 400 + (month <= 2 ? 1 : 0), month, static_cast<int>(doy - (153 * mp + 2) / 5 + 1)};
}

// The years of the days from kMinDay to kMaxDay.
inline constexpr int64_t kMinYear = CivilFromDays(kMinDay).year;
inline constexpr int64_t kMaxYear = CivilFromDays(kMaxDay).year;

// Days since 1970-01-01 of a date (eras of 400 years, years starting in
// March): a year from kMinYear to kMaxYear, month 1-12, day 1-31 (a day past
// the month's end counts on into the next month).
constexpr int64_t DaysFromCivil(int64_t year, int month, int day) {
  assert(year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 && day <= 31);
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// 0 = Sunday ... 6 = Saturday, of a day from kMinDay to kMaxDay; 1970-01-01
// was a Thursday.
constexpr int WeekdayFromDays(int64_t days) { return static_cast<int>(FloorMod(days + 4, 7)); }

}  // namespace korvo::civil
