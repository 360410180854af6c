// Checks, check configurations, check requests, asset lists, proxy requests and check history.
#pragma once

#include "korvo/api/core/v2/check.pb.h"

namespace korvo::core::v2 {

// The accepted output metric formats, in this order: "nagios_perfdata",
// "graphite_plaintext", "opentsdb_line", "influxdb_line".
const std::vector<std::string>& OutputMetricFormats();

// No error when `format` is exactly one of OutputMetricFormats (letter case
// counts), otherwise "output metric format is not valid".
korvo::Error ValidateOutputMetricFormat(std::string_view format);

struct ProxyRequests {
  KORVO_RECORD(ProxyRequests);

  // The splay coverage rules, then the syntax of the entity-attribute expressions.
  korvo::Error Validate() const;
};

struct CheckConfig {
  KORVO_RECORD(CheckConfig);

  // The check's rules in order, the first failure only.
  korvo::Error Validate() const;

  // Whether the current local time lies in a subdue window; false without
  // subdue windows or when a window cannot be read.
  bool IsSubdued() const;
};

struct Check {
  KORVO_RECORD(Check);

  // The check's rules in order, the first failure only.
  korvo::Error Validate() const;
  void SetName(std::string name);

  // Merges this check, which holds a new run (its Status and Executed), with the check as it
  // stood before: the history becomes the previous history plus the new run, the oldest entry
  // dropped when that makes more than 21; the last OK time and the occurrence counters are the
  // previous check's; then the state is derived (updateCheckState). Changes only this check.
  void MergeWith(const Check& previous);

  // The history entry before the newest one (this check's own entry), or nullptr when the
  // history has fewer than 2 entries.
  const CheckHistory* previousOccurrence() const;
};

// Sets TotalStateChange from the history, then State: "flapping" when isFlapping holds,
// otherwise "failing" for a non-zero status, otherwise "passing" with LastOK set to Executed.
void updateCheckState(Check& check);

// The weighted percentage of status changes over the whole history (oldest first); 0 for an
// absent check or fewer than 21 entries. It can exceed 100 for longer histories; a figure
// beyond the unsigned 32-bit range gives the largest value. Worked out rounding to nearest,
// whatever rounding mode the caller has set.
uint32_t totalStateChange(const Check* check);

// Whether the stored TotalStateChange makes the check flapping: never when either threshold is
// 0; above the low threshold when the entry before the newest was flapping; otherwise at or
// above the high threshold.
bool isFlapping(const Check& check);

}  // namespace korvo::core::v2
