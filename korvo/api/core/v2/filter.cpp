/*
 * Decides whether an event filter is well formed and copies chosen fields from one filter to
 * another. Validate tests the action against the list that EventFilterActions returns, so a new
 * action is added in that one place. Update checks no values, so a caller that needs a valid
 * filter runs Validate afterwards.
 */
#include "korvo/api/core/v2/filter.h"

#include "korvo/api/core/v2/names.h"
#include "korvo/js/expressions.h"
#include "korvo/util/strings/strings.h"

namespace korvo::core::v2 {

const std::vector<std::string>& EventFilterActions() {
  // Built once, at the first call, so the returned reference stays valid for later callers.
  static const std::vector<std::string> actions = {"allow", "deny"};
  return actions;
}

Error EventFilter::Validate() const {
  if (Error err = ValidateName(ObjectMeta.Name)) return Error::New("filter name " + err.message());
  if (!strings::InArray(Action, EventFilterActions())) return Error::New("action '" + Action + "' is not valid");
  if (Expressions.empty()) return Error::New("filter must have one or more expressions");
  if (Error err = js::ParseExpressions(Expressions.items())) return err;
  if (ObjectMeta.Namespace.empty()) return Error::New("namespace must be set");
  return {};
}

Error EventFilter::Update(const EventFilter& from, const std::vector<std::string>& fields) {
  for (const std::string& field : fields) {
    if (field == "When") {
      When = from.When;
    } else if (field == "Action") {
      Action = from.Action;
    } else if (field == "Expressions") {
      CopyEntries(Expressions, from.Expressions);
    } else if (field == "RuntimeAssets") {
      CopyEntries(RuntimeAssets, from.RuntimeAssets);
    } else {
      return Error::New("unsupported field: " + Quote(field));
    }
  }
  return {};
}

}  // namespace korvo::core::v2
