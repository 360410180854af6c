// A request to run a check once, now.
#pragma once

#include "api/core/v2/meta.h"

namespace korvo::core::v2 {

struct AdhocRequest {
  List<std::string> Subscriptions;
  std::string Creator;
  std::string Reason;
  ::korvo::core::v2::ObjectMeta ObjectMeta;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(::korvo::core::v2::AdhocRequest)

  const List<std::string>& GetSubscriptions() const { return Subscriptions; }
  const std::string& GetCreator() const { return Creator; }
  const std::string& GetReason() const { return Reason; }
  KORVO_METADATA_GETTERS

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
