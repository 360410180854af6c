/*
 * Both methods read only the request's metadata: the path escapes namespace and name separately,
 * and validation asks just for a non-empty name.
 */
#include "korvo/api/core/v2/adhoc.h"

#include "korvo/api/core/v2/paths.h"

namespace korvo::core::v2 {


std::string AdhocRequest::URIPath() const {
  return CoreAPIPathPrefix() + "/namespaces/" + PathSegment(ObjectMeta.Namespace) + "/checks/" +
         PathSegment(ObjectMeta.Name) + "/execute";
}

Error AdhocRequest::Validate() const {
  if (ObjectMeta.Name.empty()) return Error::New("must provide check name");
  return {};
}

}  // namespace korvo::core::v2
