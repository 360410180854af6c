// Object metadata, embedded by value in every stored resource, and the type/version pair.
#pragma once

#include "api/core/v2/internal/schema.h"

namespace korvo::core::v2 {

struct ObjectMeta {
  std::string Name;
  std::string Namespace;
  Map<std::string> Labels;
  Map<std::string> Annotations;
  std::string CreatedBy;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(ObjectMeta)

  const std::string& GetName() const { return Name; }
  const std::string& GetNamespace() const { return Namespace; }
  const Map<std::string>& GetLabels() const { return Labels; }
  const Map<std::string>& GetAnnotations() const { return Annotations; }
  const std::string& GetCreatedBy() const { return CreatedBy; }
};

struct TypeMeta {
  std::string Type;
  std::string APIVersion;
  Bytes XXX_unrecognized;
  int32_t XXX_sizecache = 0;

  KORVO_MESSAGE(TypeMeta)

  const std::string& GetType() const { return Type; }
  const std::string& GetAPIVersion() const { return APIVersion; }
};

}  // namespace korvo::core::v2

// Inside the body of a record that embeds its metadata as the member ObjectMeta:
// the metadata's getters, answered for the record.
#define KORVO_METADATA_GETTERS                                                       \
  const std::string& GetName() const { return ObjectMeta.Name; }                     \
  const std::string& GetNamespace() const { return ObjectMeta.Namespace; }           \
  const Map<std::string>& GetLabels() const { return ObjectMeta.Labels; }            \
  const Map<std::string>& GetAnnotations() const { return ObjectMeta.Annotations; }  \
  const std::string& GetCreatedBy() const { return ObjectMeta.CreatedBy; }

// The two metadata setters of a namespaced resource that embeds its metadata.
#define KORVO_METADATA_SETTERS                                                             \
  void SetNamespace(std::string ns) { ObjectMeta.Namespace = std::move(ns); }              \
  void SetObjectMeta(::korvo::core::v2::ObjectMeta meta) { ObjectMeta = std::move(meta); }
