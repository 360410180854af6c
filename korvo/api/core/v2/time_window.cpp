/*
 * Tests clock times against day-of-week ranges and checks the ranges themselves. Both go through
 * clock::InWindow: a range is valid when testing it against the current time gives no error,
 * whatever the answer. The day lists are reached through kDayLists, whose order the weekday
 * arithmetic relies on.
 */
#include "korvo/api/core/v2/time_window.h"


namespace korvo::core::v2 {
namespace {

using RangeList = List<Ref<TimeWindowTimeRange>>;

// The day lists: `all`, then Sunday (weekday 0) to Saturday (weekday 6).
constexpr RangeList TimeWindowDays::*kDayLists[8] = {
    &TimeWindowDays::All,     &TimeWindowDays::Sunday,    &TimeWindowDays::Monday,
    &TimeWindowDays::Tuesday, &TimeWindowDays::Wednesday, &TimeWindowDays::Thursday,
    &TimeWindowDays::Friday,  &TimeWindowDays::Saturday};

// A range of a day list, which may be absent (from a JSON null): an absent one
// has empty texts.
Result<bool> RangeInWindow(const Ref<TimeWindowTimeRange>& range, const clock::Time& current) {
  static const TimeWindowTimeRange kEmpty;
  return (range ? *range : kEmpty).InWindow(current);
}

}  // namespace

Result<bool> TimeWindowTimeRange::InWindow(const clock::Time& current) const {
  return clock::InWindow(Begin, End, current);
}

Error TimeWindowTimeRange::Validate() const { return InWindow(clock::Now(tz::Zone())).error(); }

Error TimeWindowWhen::Validate() const {
  const clock::Time now = clock::Now(tz::Zone());
  for (const auto list : kDayLists) {
    for (const auto& range : (Days.*list).items()) {
      if (const Result<bool> inside = RangeInWindow(range, now); !inside.ok()) return inside.error();
    }
  }
  return {};
}

Result<bool> TimeWindowWhen::InWindows(const clock::Time& t) const {
  // Slot 0 is `all` and weekday w is slot 1 + w, so a Wednesday (3) reads slot 4. A match in `all`
  // returns before a malformed range in the weekday's list is reached.
  for (const auto list : {kDayLists[0], kDayLists[1 + clock::WeekdayOf(t)]}) {
    for (const auto& range : (Days.*list).items()) {
      const Result<bool> inside = RangeInWindow(range, t);
      if (!inside.ok() || *inside) return inside;
    }
  }
  return false;
}

std::map<std::string, RangeList> TimeWindowWhen::MapTimeWindows() const {
  // The map sorts by name, so a walk gives All, Friday, Monday and so on, not calendar order.
  std::map<std::string, RangeList> days{{"All", Days.All}};
  for (int weekday = 0; weekday < 7; ++weekday) {
    days.emplace(clock::WeekdayName(weekday), Days.*kDayLists[1 + weekday]);
  }
  return days;
}




}  // namespace korvo::core::v2
