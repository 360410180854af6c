/*
 * Rejects an extension that lacks a valid name, a URL or a namespace, and reports just the first
 * of these.
 */
#include "korvo/api/core/v2/extension.h"

#include "korvo/api/core/v2/names.h"

namespace korvo::core::v2 {

Error Extension::Validate() const {
  if (Error err = ValidateName(ObjectMeta.Name)) return err;
  if (URL.empty()) return Error::New("empty URL");
  if (ObjectMeta.Namespace.empty()) return Error::New("empty namespace");
  return {};
}

}  // namespace korvo::core::v2
