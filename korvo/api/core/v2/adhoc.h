// A request to run a check once, now.
#pragma once

#include "korvo/api/core/v2/adhoc.pb.h"

namespace korvo::core::v2 {

struct AdhocRequest {
  KORVO_RECORD(AdhocRequest);

  // Five of the resource operations; without GetObjectMeta and SetObjectMeta
  // an ad hoc request is not a resource.
  std::string RBACName() const { return "checks"; }
  void SetNamespace(std::string) {}  // the request keeps its metadata's namespace
  std::string StorePrefix() const { return ""; }
  // "/api/core/v2/namespaces/<namespace>/checks/<name>/execute", both escaped; nothing is cleaned.
  std::string URIPath() const;
  Error Validate() const;
};

}  // namespace korvo::core::v2
