/*
 * Hides the values of sensitive labels and annotations, either while an entity is written as JSON
 * or in a copy of it, and checks an entity's required names. Both routes take the key list from
 * the entity, or the default list when it has none, and match keys in normalised form. Writing
 * goes through a hook on the generic writer, while the copy gets rebuilt metadata.
 */
#include "korvo/api/core/v2/entity.h"

#include "korvo/api/core/v2/internal/entity.pb.h"
#include "korvo/api/core/v2/internal/json.h"
#include "korvo/api/core/v2/names.h"
#include "korvo/api/core/v2/paths.h"
#include "korvo/util/strings/strings.h"

namespace korvo::core::v2 {
namespace {

// One present map is enough to send both through redaction, so the code behind this test must cope
// with the other being absent.
bool HasLabelsOrAnnotations(const Entity& e) {
  return e.ObjectMeta.Labels.present() || e.ObjectMeta.Annotations.present();
}

Map<std::string> Redacted(const Map<std::string>& m, const strings::NormalizedList& keys) {
  Map<std::string> out;
  out.set_present();
  for (const auto& [key, value] : m) out.insert_or_assign(key, keys.Contains(key) ? "REDACTED" : value);
  return out;
}

// The entity's metadata with the label and annotation values hidden by its redact list.
::korvo::core::v2::ObjectMeta RedactedMetadata(const Entity& e) {
  const strings::NormalizedList keys(e.Redact.empty() ? DefaultRedactedKeys() : e.Redact.items());
  const ::korvo::core::v2::ObjectMeta& m = e.ObjectMeta;
  // Each member is carried over by name; one left out of this list would hold its default value in
  // the redacted copy.
  return {.Name = m.Name,
          .Namespace = m.Namespace,
          .Labels = Redacted(m.Labels, keys),
          .Annotations = Redacted(m.Annotations, keys),
          .CreatedBy = m.CreatedBy,
          .XXX_unrecognized = m.XXX_unrecognized};
}

// Writes a map as the generic writer does, with the values of the listed keys hidden.
void AppendRedactedJson(std::string& out, const Map<std::string>& m, const strings::NormalizedList& keys) {
  // An absent map is written as null and a present empty one as {}, a difference that Redacted
  // does not keep.
  if (!m.present()) {
    out += "null";
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [key, value] : m) {
    if (!first) out += ',';
    first = false;
    internal::AppendJsonString(out, key);
    out += ':';
    internal::AppendJsonString(out, keys.Contains(key) ? "REDACTED" : value);
  }
  out += '}';
}

// Writes an entity's metadata with the label and annotation values of its redact list hidden, from
// the entity's own maps: nothing is copied.
class RedactedMetadataWriter final : public internal::JsonValueHook {
 public:
  // Holds a reference to the entity's metadata, so the entity must outlive the writer.
  explicit RedactedMetadataWriter(const Entity& e)
      : meta_(e.ObjectMeta), keys_(e.Redact.empty() ? DefaultRedactedKeys() : e.Redact.items()) {}

  // Called for the entity's members, and then for the metadata's.
  bool WriteValue(std::string_view json_key, std::string& out, Error& err) override {
    // The same hook serves two nested levels, and this flag tells them apart: "labels" is redacted
    // only inside the metadata. Returning false leaves a member to the generic writer.
    if (!in_metadata_) {
      if (json_key != "metadata") return false;
      in_metadata_ = true;
      err = AppendDefaultJson(out, meta_, this);
      // Cleared so that entity members written after the metadata are again judged at the outer
      // level.
      in_metadata_ = false;
      return true;
    }
    if (json_key == "labels") {
      AppendRedactedJson(out, meta_.Labels, keys_);
    } else if (json_key == "annotations") {
      AppendRedactedJson(out, meta_.Annotations, keys_);
    } else {
      return false;
    }
    return true;
  }

 private:
  const ::korvo::core::v2::ObjectMeta& meta_;
  const strings::NormalizedList keys_;
  bool in_metadata_ = false;
};

}  // namespace

// Entities are always written redacted, with label and annotation keys sorted.
Error internal::AppendJson(Engine, std::string& out, const Entity& r) {
  if (!HasLabelsOrAnnotations(r)) return AppendDefaultJson(out, r);
  RedactedMetadataWriter metadata(r);
  return AppendDefaultJson(out, r, &metadata);
}

std::shared_ptr<const Entity> GetRedactedEntity(const std::shared_ptr<const Entity>& entity) {
  if (!entity || !HasLabelsOrAnnotations(*entity)) return entity;
  auto copy = std::make_shared<Entity>(*entity);
  // Replaces the metadata in the copy alone, so others sharing the original still see the real
  // values.
  copy->ObjectMeta = RedactedMetadata(*entity);
  return copy;
}

const std::vector<std::string>& DefaultRedactedKeys() {
  static const std::vector<std::string> keys = {"password",   "passwd",      "pass",        "api_key", "api_token",
                                                "access_key", "secret_key", "private_key", "secret"};
  return keys;
}

Map<std::string> redactMap(const Map<std::string>& m, const List<std::string>& keys) {
  return Redacted(m, strings::NormalizedList(keys.empty() ? DefaultRedactedKeys() : keys.items()));
}

// An empty name is accepted and gives "entity:", which the silencing test relies on for an event
// without an entity.
std::string GetEntitySubscription(std::string_view entity_name) { return "entity:" + std::string(entity_name); }

Error Entity::Validate() const {
  if (Error e = ValidateName(ObjectMeta.Name)) return Error::New("entity name " + e.message());
  if (Error e = ValidateName(EntityClass)) return Error::New("entity class " + e.message());
  if (ObjectMeta.Namespace.empty()) return Error::New("namespace must be set");
  return {};
}






}  // namespace korvo::core::v2
