/*
 * Checks a namespace's name with ValidateName and puts the subject before its message.
 */
#include "korvo/api/core/v2/namespace.h"

#include "korvo/api/core/v2/names.h"

namespace korvo::core::v2 {

Error Namespace::Validate() const {
  if (Error err = ValidateName(Name)) return Error::New("namespace name " + err.message());
  return {};
}

}  // namespace korvo::core::v2
