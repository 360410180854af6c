/*
 * Checks a mutator's required fields and copies chosen fields from another one. Update never calls
 * Validate, so a caller that needs a valid result must check it afterwards.
 */
#include "korvo/api/core/v2/mutator.h"

#include "korvo/api/core/v2/names.h"

namespace korvo::core::v2 {

Error Mutator::Validate() const {
  // ValidateName's messages name no subject, so an empty name becomes "mutator name must not be
  // empty" here.
  if (Error err = ValidateName(ObjectMeta.Name)) return Error::New("mutator name " + err.message());
  if (Command.empty()) return Error::New("mutator command must be set");
  if (ObjectMeta.Namespace.empty()) return Error::New("namespace must be set");
  return {};
}

Error Mutator::Update(const Mutator& from, const std::vector<std::string>& fields) {
  for (const std::string& field : fields) {
    if (field == "Command") {
      Command = from.Command;
    } else if (field == "Timeout") {
      Timeout = from.Timeout;
    } else if (field == "EnvVars") {
      CopyEntries(EnvVars, from.EnvVars);
    } else if (field == "RuntimeAssets") {
      CopyEntries(RuntimeAssets, from.RuntimeAssets);
    } else {
      return Error::New("unsupported field: " + Quote(field));
    }
  }
  return {};
}

}  // namespace korvo::core::v2
