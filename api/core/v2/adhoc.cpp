/*
 * Binds the ad hoc request to its field numbers and JSON names, builds the path that executes the
 * named check, and validates the request.
 */
#include "api/core/v2/adhoc.h"

#include "api/core/v2/internal/codec.h"
#include "api/core/v2/paths.h"

namespace korvo::core::v2 {

KORVO_SCHEMA(AdhocRequest, files::kAdhoc, 0,
             KORVO_FIELD(2, "subscriptions", Subscriptions, "subscriptions", kOmitEmpty),
             KORVO_FIELD(3, "creator", Creator, "creator", kOmitEmpty),
             KORVO_FIELD(4, "reason", Reason, "reason", kOmitEmpty),
             KORVO_FIELD(5, "metadata", ObjectMeta, "metadata", kAlways));
KORVO_DEFINE_MESSAGE(::korvo::core::v2::AdhocRequest);
KORVO_DEFINE_JSON(::korvo::core::v2::AdhocRequest);

std::string AdhocRequest::URIPath() const {
  return CoreAPIPathPrefix() + "/namespaces/" + PathSegment(ObjectMeta.Namespace) + "/checks/" +
         PathSegment(ObjectMeta.Name) + "/execute";
}

Error AdhocRequest::Validate() const {
  // Only the name's presence is tested; the namespace, subscriptions, creator and reason are
  // accepted as they stand, even when empty.
  if (ObjectMeta.Name.empty()) return Error::New("must provide check name");
  return {};
}

}  // namespace korvo::core::v2
