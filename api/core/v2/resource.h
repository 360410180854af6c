// The operations every stored resource offers, in this order: GetObjectMeta,
// RBACName, SetNamespace, SetObjectMeta, StorePrefix, URIPath, Validate.
// Records stay plain aggregates, so the interface is a concept checked at
// compile time rather than a virtual base.
#pragma once

#include <concepts>
#include <string>

#include "api/core/v2/meta.h"
#include "util/error.h"

namespace korvo::core::v2 {

template <class R>
concept Resource = requires(R& r, const R& c, std::string ns, ObjectMeta meta) {
  { c.GetObjectMeta() } -> std::convertible_to<ObjectMeta>;
  { c.RBACName() } -> std::convertible_to<std::string>;
  r.SetNamespace(ns);
  r.SetObjectMeta(meta);
  { c.StorePrefix() } -> std::convertible_to<std::string>;
  { c.URIPath() } -> std::convertible_to<std::string>;
  { c.Validate() } -> std::same_as<Error>;
};

}  // namespace korvo::core::v2
