// Day-of-week clock-time windows: the subdue windows of checks and the `when` of event filters.
#pragma once

#include <map>
#include <string>

#include "api/core/v2/internal/schema.h"
#include "util/time/clock.h"
#include "util/error.h"

namespace korvo::core::v2 {

struct TimeWindowTimeRange {
  std::string Begin;
  std::string End;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::TimeWindowTimeRange)

  const std::string& GetBegin() const { return Begin; }
  const std::string& GetEnd() const { return End; }

  // Whether `current` lies in the clock range from Begin to End (see
  // clock::InWindow); an error when a text is no clock time.
  korvo::Result<bool> InWindow(const korvo::clock::Time& current) const;
  // No error when both texts are clock times; Begin is judged first.
  korvo::Error Validate() const;
};

struct TimeWindowDays {
  List<Ref<::korvo::core::v2::TimeWindowTimeRange>> All;
  List<Ref<::korvo::core::v2::TimeWindowTimeRange>> Sunday;
  List<Ref<::korvo::core::v2::TimeWindowTimeRange>> Monday;
  List<Ref<::korvo::core::v2::TimeWindowTimeRange>> Tuesday;
  List<Ref<::korvo::core::v2::TimeWindowTimeRange>> Wednesday;
  List<Ref<::korvo::core::v2::TimeWindowTimeRange>> Thursday;
  List<Ref<::korvo::core::v2::TimeWindowTimeRange>> Friday;
  List<Ref<::korvo::core::v2::TimeWindowTimeRange>> Saturday;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::TimeWindowDays)

  const List<Ref<::korvo::core::v2::TimeWindowTimeRange>>& GetAll() const { return All; }
  const List<Ref<::korvo::core::v2::TimeWindowTimeRange>>& GetSunday() const { return Sunday; }
  const List<Ref<::korvo::core::v2::TimeWindowTimeRange>>& GetMonday() const { return Monday; }
  const List<Ref<::korvo::core::v2::TimeWindowTimeRange>>& GetTuesday() const { return Tuesday; }
  const List<Ref<::korvo::core::v2::TimeWindowTimeRange>>& GetWednesday() const { return Wednesday; }
  const List<Ref<::korvo::core::v2::TimeWindowTimeRange>>& GetThursday() const { return Thursday; }
  const List<Ref<::korvo::core::v2::TimeWindowTimeRange>>& GetFriday() const { return Friday; }
  const List<Ref<::korvo::core::v2::TimeWindowTimeRange>>& GetSaturday() const { return Saturday; }
};

struct TimeWindowWhen {
  ::korvo::core::v2::TimeWindowDays Days;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::TimeWindowWhen)

  const ::korvo::core::v2::TimeWindowDays& GetDays() const { return Days; }

  // The first error of any range, or none. An absent range is read as one
  // with empty texts, so it fails on its begin.
  korvo::Error Validate() const;
  // Whether `t` lies in a range of `all` or of the list of its weekday (read
  // in t's own zone). Stops at the first error or the first match.
  korvo::Result<bool> InWindows(const korvo::clock::Time& t) const;
  // The eight day lists by name ("All", "Sunday" ... "Saturday"); the ranges
  // are shared with this set, not copied.
  std::map<std::string, List<Ref<::korvo::core::v2::TimeWindowTimeRange>>> MapTimeWindows() const;
};

}  // namespace korvo::core::v2
