/*
 * Validates an API key by its metadata and username; the name is parsed as a UUID only to judge
 * it, and the parsed value is dropped.
 */
#include "korvo/api/core/v2/apikey.h"

#include "korvo/util/uuid.h"

namespace korvo::core::v2 {

Error APIKey::Validate() const {
  if (!ObjectMeta.Namespace.empty()) return Error::New("api key cannot have a namespace");
  if (Username.empty()) return Error::New("api key must have a username");
  if (const Result<UUID> uuid = ParseUUID(ObjectMeta.Name); !uuid.ok())
    return Error::New("api key name: " + uuid.error().message());
  return {};
}

}  // namespace korvo::core::v2
