// The protocol-buffers registry of the library: every message type, map-entry type and schema
// file, in the order in which the library registers them (schema files by name; in each, its
// messages in declaration order, each followed by its map-entry types in name order, then the
// file itself). The table is constant data generated from the schema files: registering costs
// nothing at start-up.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "korvo/api/core/v2/record.h"
#include "korvo/util/error.h"

namespace korvo::core::v2 {

struct ResourceOps;

// A registered message type with type-erased access to its codec.
struct MessageType {
  std::string_view full_name;  // "korvo.core.v2.ObjectMeta"
  std::string_view file;       // "meta.proto"
  int index;                   // position in its file
  void* (*make)();             // a new, empty record
  void (*destroy)(void*);
  Error (*unmarshal)(void*, std::string_view);
  std::string (*marshal)(const void*);
  bool (*equal)(const void*, const void*);
  std::string (*text)(const void*);
  Result<std::string> (*to_json)(const void*);
  Error (*from_json)(void*, std::string_view);
  std::span<const FieldInfo> (*fields)();
  const ResourceOps* resource;  // the resource operations; null for a record that is no resource
};

enum class RegistrationKind { kMessage, kMapEntry, kFile };

struct Registration {
  RegistrationKind kind;
  std::string_view name;       // full name, or file name
  const MessageType* message;  // for kMessage
  std::string_view map_value;  // for kMapEntry: "string" or the full name of the value message
};

// A name of the library's type registry: a type name ("CheckConfig") or its snake-case name
// ("check_config"), and the type it names. A record with a JSON form only has no registered type.
struct TypeName {
  std::string_view name;
  std::string_view record;   // the type name
  const MessageType* type;   // null for a record with a JSON form only
};

// Every registration, in order.
std::span<const Registration> Registrations();
// Every registered message type, in registration order.
std::span<const MessageType* const> MessageTypes();
// The message type of this full name; null when none is registered.
const MessageType* FindMessageType(std::string_view full_name);
// The registration of the map-entry type of this full name ("korvo.core.v2.ObjectMeta.LabelsEntry");
// null when none is registered.
const Registration* FindMapEntry(std::string_view full_name);
// The 110 names of the library's 55 types, sorted (byte order); and one of them, matched exactly.
std::span<const TypeName> TypeNames();
const TypeName* FindTypeName(std::string_view name);
// The compressed descriptor registered for a schema file; empty when unknown.
std::string_view FindFileDescriptor(std::string_view file_name);

// An owned record of a type known only at run time.
class DynamicRecord {
 public:
  explicit DynamicRecord(const MessageType& type) : type_(&type), record_(type.make(), type.destroy) {}
  const MessageType& type() const { return *type_; }
  Error Unmarshal(std::string_view data) { return type_->unmarshal(record_.get(), data); }
  std::string Marshal() const { return type_->marshal(record_.get()); }
  bool Equal(const DynamicRecord& other) const {
    return type_ == other.type_ && type_->equal(record_.get(), other.record_.get());
  }
  std::string String() const { return type_->text(record_.get()); }
  Result<std::string> MarshalJSON() const { return type_->to_json(record_.get()); }
  Error UnmarshalJSON(std::string_view data) { return type_->from_json(record_.get(), data); }
  void* get() const { return record_.get(); }

 private:
  const MessageType* type_;
  std::unique_ptr<void, void (*)(void*)> record_;
};

}  // namespace korvo::core::v2
