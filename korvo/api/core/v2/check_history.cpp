// Check history and flap detection: merging a new run into the history, the
// weighted total state change, the flapping test with its two thresholds, and
// the check's state.
#include <cstdint>
#include <limits>
#include <utility>

#include "korvo/api/core/v2/check.h"
#include "korvo/util/rounding.h"

namespace korvo::core::v2 {
namespace {

// A merge keeps the history at this length; a shorter history has no state-change figure.
constexpr size_t kHistoryLength = 21;

constexpr char kFlapping[] = "flapping";
constexpr char kFailing[] = "failing";
constexpr char kPassing[] = "passing";

// Truncates a figure toward zero into 32 bits without undefined conversions: a figure too
// large for the range (infinity included) gives the largest value, NaN gives 0.
uint32_t truncateFigure(float figure) {
  if (!(figure >= 0.0f)) return 0;
  if (figure >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(figure);
}

// The figure of a history of at least two entries: each change from the entry before weighs
// `first_weight` at entry 1 and `step` more at each later entry; the sum (double precision), then
// the division and the multiplication (single precision), as a percentage. Rounded by the thread's
// mode, which the caller sets to nearest (RoundingToNearest, which passes the weights in too).
uint32_t StateChangeFigure(std::span<const CheckHistory> history, double first_weight, double step) {
  uint32_t previous = history[0].Status;
  double weight = first_weight;
  double sum = 0;
  for (size_t i = 1; i < history.size(); ++i) {
    if (history[i].Status != previous) sum += weight;
    weight += step;
    previous = history[i].Status;
  }
  if (sum > std::numeric_limits<float>::max()) return std::numeric_limits<uint32_t>::max();
  const float figure = static_cast<float>(sum) / 20.0f * 100.0f;
  return truncateFigure(figure);
}

}  // namespace

void Check::MergeWith(const Check& previous) {
  const CheckHistory entry{.Status = Status, .Executed = Executed};

  // The previous history, then the new run; the oldest entry goes when that makes more than 21.
  const std::span<const CheckHistory> old = previous.History.items();
  const size_t first = old.size() + 1 > kHistoryLength ? 1 : 0;
  List<CheckHistory> history;
  history.reserve(old.size() + 1 - first);
  for (size_t i = first; i < old.size(); ++i) history.push_back(old[i]);
  history.push_back(entry);

  History = std::move(history);
  LastOK = previous.LastOK;
  Occurrences = previous.Occurrences;
  OccurrencesWatermark = previous.OccurrencesWatermark;
  updateCheckState(*this);
}

const CheckHistory* Check::previousOccurrence() const {
  if (History.size() < 2) return nullptr;
  return &History[History.size() - 2];
}

void updateCheckState(Check& check) {
  check.TotalStateChange = totalStateChange(&check);
  if (isFlapping(check)) {
    check.State = kFlapping;
  } else if (check.Status != 0) {
    check.State = kFailing;
  } else {
    check.State = kPassing;
    check.LastOK = check.Executed;
  }
}

uint32_t totalStateChange(const Check* check) {
  if (check == nullptr || check->History.size() < kHistoryLength) return 0;
  return korvo::internal::RoundingToNearest(StateChangeFigure, check->History.items(), 0.80, 0.02);
}

bool isFlapping(const Check& check) {
  if (check.LowFlapThreshold == 0 || check.HighFlapThreshold == 0) return false;
  const CheckHistory* previous = check.previousOccurrence();
  if (previous != nullptr && previous->Flapping) return check.TotalStateChange > check.LowFlapThreshold;
  return check.TotalStateChange >= check.HighFlapThreshold;
}

}  // namespace korvo::core::v2
