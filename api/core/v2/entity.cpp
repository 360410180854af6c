/*
 * Validates entities, names their own subscription and hides sensitive label and annotation
 * values. Redaction works on copies: the JSON writer and GetRedactedEntity both test for labels or
 * annotations first, then go through RedactedCopy and redactMap, so the caller's entity keeps its
 * real values. An entity with neither map skips the copy.
 */
#include "api/core/v2/entity.h"

#include "api/core/v2/internal/entity.pb.h"
#include "api/core/v2/internal/json.h"
#include "api/core/v2/names.h"
#include "api/core/v2/paths.h"
#include "util/strings/strings.h"

namespace korvo::core::v2 {
namespace {

bool HasLabelsOrAnnotations(const Entity& e) {
  return e.ObjectMeta.Labels.present() || e.ObjectMeta.Annotations.present();
}

// A copy of the entity whose label and annotation values are hidden by its redact list.
Entity RedactedCopy(const Entity& e) {
  Entity copy = e;
  copy.ObjectMeta.Annotations = redactMap(e.ObjectMeta.Annotations, e.Redact);
  copy.ObjectMeta.Labels = redactMap(e.ObjectMeta.Labels, e.Redact);
  return copy;
}

}  // namespace

// Entities are always written redacted, with label and annotation keys sorted.
Error internal::AppendJson(Engine, std::string& out, const Entity& r) {
  if (!HasLabelsOrAnnotations(r)) return AppendDefaultJson(out, r);
  return AppendDefaultJson(out, RedactedCopy(r));
}

std::shared_ptr<const Entity> GetRedactedEntity(const std::shared_ptr<const Entity>& entity) {
  if (!entity || !HasLabelsOrAnnotations(*entity)) return entity;
  return std::make_shared<const Entity>(RedactedCopy(*entity));
}

const std::vector<std::string>& DefaultRedactedKeys() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const std::vector<std::string> keys = {"password",   "passwd",      "pass",        "api_key", "api_token",
                                                "access_key", "secret_key", "private_key", "secret"};
  return keys;
}

Map<std::string> redactMap(const Map<std::string>& m, const List<std::string>& keys) {
  // An entity's own list replaces the defaults and does not extend them: with keys {"token"}, a
  // label named "password" keeps its value.
  const std::vector<std::string>& list = keys.empty() ? DefaultRedactedKeys() : keys.items();
  Map<std::string> out;
  // The result is present even when m is absent, so redacting an entity that has only labels also
  // gives it a present, empty annotation map.
  out.set_present();
  for (const auto& [key, value] : m) out.insert_or_assign(key, strings::FoundInArray(key, list) ? "REDACTED" : value);
  return out;
}

std::string GetEntitySubscription(std::string_view entity_name) { return "entity:" + std::string(entity_name); }

Error Entity::Validate() const {
  if (Error e = ValidateName(ObjectMeta.Name)) return Error::New("entity name " + e.message());
  if (Error e = ValidateName(EntityClass)) return Error::New("entity class " + e.message());
  if (ObjectMeta.Namespace.empty()) return Error::New("namespace must be set");
  return {};
}






}  // namespace korvo::core::v2
