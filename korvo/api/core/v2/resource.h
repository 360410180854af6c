// Stored resources: the seven operations that every one offers, in this order: GetObjectMeta,
// RBACName, SetNamespace, SetObjectMeta, StorePrefix, URIPath, Validate.
//
// A record type offers them as member functions (the concept ResourceRecord); most are generated
// from the resource's schema options, Validate is written by hand. At run time, Resource holds a
// record of a type known only by its registered MessageType and reaches the operations through
// the type's table of ResourceOps, so that a resource can be made from a name and used without
// knowing its C++ type. Validate and URIPath may change the record (a role's rules are normalised,
// a silencing entry takes its derived name when asked for its path).
#pragma once

#include <concepts>
#include <string>
#include <vector>

#include "korvo/api/core/v2/meta.pb.h"
#include "korvo/api/core/v2/registry.h"
#include "korvo/util/error.h"

namespace korvo::core::v2 {

template <class R>
concept ResourceRecord = requires(R& r, const R& c, std::string ns, ObjectMeta meta) {
  { c.GetObjectMeta() } -> std::convertible_to<ObjectMeta>;
  { c.RBACName() } -> std::convertible_to<std::string>;
  r.SetNamespace(ns);
  r.SetObjectMeta(meta);
  { c.StorePrefix() } -> std::convertible_to<std::string>;
  { r.URIPath() } -> std::convertible_to<std::string>;
  { r.Validate() } -> std::same_as<Error>;
};

// The resource operations of one record type, on a record passed as void*.
struct ResourceOps {
  ObjectMeta (*get_object_meta)(const void*);
  std::string (*rbac_name)(const void*);
  void (*set_namespace)(void*, std::string);
  void (*set_object_meta)(void*, ObjectMeta);
  std::string (*store_prefix)(const void*);
  std::string (*uri_path)(void*);
  Error (*validate)(void*);
};

template <ResourceRecord R>
inline constexpr ResourceOps kResourceOpsOf = {
    [](const void* r) -> ObjectMeta { return static_cast<const R*>(r)->GetObjectMeta(); },
    [](const void* r) -> std::string { return static_cast<const R*>(r)->RBACName(); },
    [](void* r, std::string ns) { static_cast<R*>(r)->SetNamespace(std::move(ns)); },
    [](void* r, ObjectMeta meta) { static_cast<R*>(r)->SetObjectMeta(std::move(meta)); },
    [](const void* r) -> std::string { return static_cast<const R*>(r)->StorePrefix(); },
    [](void* r) -> std::string { return static_cast<R*>(r)->URIPath(); },
    [](void* r) { return static_cast<R*>(r)->Validate(); },
};

class Resource;

// A new, empty resource of the type named `name`, a type name ("CheckConfig") or its snake-case
// name ("check_config"), matched exactly as given. A name that the library does not know fails
// with "type could not be found: %q", the name of a type that is no resource with "%q is not a
// Resource".
Result<Resource> ResolveResource(std::string_view name);

// The kinds of resources that live in a namespace, by their store words: "assets", "checks",
// "entities", "extensions", "events", "filters", "handlers", "hooks", "mutators", "silenced".
const std::vector<std::string>& NamespacedCoreResources();

// An owned resource of any registered resource type.
class Resource {
 public:
  // A new, empty resource of the type; a type that is no resource (its `resource` is null) fails
  // with "%q is not a Resource", quoting the type's full name.
  static Result<Resource> New(const MessageType& type);

  ObjectMeta GetObjectMeta() const { return ops_->get_object_meta(record_.get()); }
  std::string RBACName() const { return ops_->rbac_name(record_.get()); }
  void SetNamespace(std::string ns) { ops_->set_namespace(record_.get(), std::move(ns)); }
  void SetObjectMeta(ObjectMeta meta) { ops_->set_object_meta(record_.get(), std::move(meta)); }
  std::string StorePrefix() const { return ops_->store_prefix(record_.get()); }
  std::string URIPath() { return ops_->uri_path(record_.get()); }
  Error Validate() { return ops_->validate(record_.get()); }

  const MessageType& type() const { return record_.type(); }
  // The record and its codec.
  DynamicRecord& record() { return record_; }
  const DynamicRecord& record() const { return record_; }

 private:
  explicit Resource(const MessageType& type) : record_(type), ops_(type.resource) {}

  DynamicRecord record_;
  const ResourceOps* ops_;
};

}  // namespace korvo::core::v2
