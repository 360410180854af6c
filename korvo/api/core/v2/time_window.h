// Day-of-week clock-time windows: the subdue windows of checks and the `when` of event filters.
#pragma once

#include <map>
#include <string>

#include "korvo/api/core/v2/time_window.pb.h"
#include "korvo/util/error.h"
#include "korvo/util/time/clock.h"

namespace korvo::core::v2 {

struct TimeWindowTimeRange {
  KORVO_RECORD(TimeWindowTimeRange);

  // Whether `current` lies in the clock range from Begin to End (see
  // clock::InWindow); an error when a text is no clock time.
  korvo::Result<bool> InWindow(const korvo::clock::Time& current) const;
  // No error when both texts are clock times; Begin is judged first.
  korvo::Error Validate() const;
};

struct TimeWindowWhen {
  KORVO_RECORD(TimeWindowWhen);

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
