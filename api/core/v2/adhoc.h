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
  const std::string& GetName() const { return ObjectMeta.Name; }
  const std::string& GetNamespace() const { return ObjectMeta.Namespace; }
  const Map<std::string>& GetLabels() const { return ObjectMeta.Labels; }
  const Map<std::string>& GetAnnotations() const { return ObjectMeta.Annotations; }
  const std::string& GetCreatedBy() const { return ObjectMeta.CreatedBy; }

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
