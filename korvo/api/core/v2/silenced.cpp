#include "korvo/api/core/v2/silenced.h"

#include <any>
#include <memory>

#include "korvo/api/core/v2/names.h"
#include "korvo/api/core/v2/paths.h"
#include "korvo/util/time/clock.h"

namespace korvo::core::v2 {
namespace {

// The claims that a context value refers to, or null for an absent reference or a value of any
// other kind (claims held by value included).
const Claims* ClaimsIn(const std::any& value) {
  if (const auto* ref = std::any_cast<Ref<Claims>>(&value)) return ref->get();
  if (const auto* ref = std::any_cast<std::shared_ptr<const Claims>>(&value)) return ref->get();
  return nullptr;
}

// One part of Matches: an empty or "*" entry value stands for any; otherwise the exact value.
// This is the membership of the entry's value in the list of "*" and the given value.
bool PartMatches(std::string_view entry, std::string_view given) {
  return entry.empty() || entry == "*" || entry == given;
}

}  // namespace

Result<std::string> SilencedName(std::string_view subscription, std::string_view check) {
  if (subscription.empty() && check.empty()) return Error::New("no subscription or check specified");
  std::string name(subscription.empty() ? "*" : subscription);
  name += ':';
  name += check.empty() ? "*" : check;
  return name;
}

Error Silenced::Validate() const {
  if ((Subscription.empty() && Check.empty()) || (Subscription == "*" && Check == "*"))
    return Error::New("must provide check or subscription");
  if (!Subscription.empty() && Subscription != "*") {
    if (Error e = ValidateSubscriptionName(Subscription)) return Error::New("Subscription " + e.message());
  }
  if (!Check.empty() && Check != "*") {
    if (Error e = ValidateName(Check)) return Error::New("Check " + e.message());
  }
  return {};
}

std::string Silenced::URIPath() {
  if (ObjectMeta.Name.empty()) {
    if (Result<std::string> name = SilencedName(Subscription, Check); name.ok()) ObjectMeta.Name = std::move(*name);
  }
  return NamespacedURIPath("silenced", ObjectMeta.Namespace, ObjectMeta.Name);
}

bool Silenced::StartSilence(int64_t now) const { return Begin == 0 || Begin < now; }

void Silenced::Prepare(const Context& ctx) { Prepare(ctx, clock::Now(tz::Zone()).unix_seconds); }

void Silenced::Prepare(const Context& ctx, int64_t now) {
  Result<std::string> name = SilencedName(Subscription, Check);
  ObjectMeta.Name = name.ok() ? std::move(*name) : std::string();
  if (Begin == 0) Begin = now;
  if (const std::any* value = ctx.Value(ClaimsContextKey)) {
    if (const Claims* claims = ClaimsIn(*value)) Creator = claims->StandardClaims.Subject;
  }
}

bool Silenced::Matches(std::string_view check, std::string_view subscription) const {
  return PartMatches(Subscription, subscription) && PartMatches(Check, check);
}

bool Silenced::Matches(const Silenced* entry, std::string_view check, std::string_view subscription) {
  return entry != nullptr && entry->Matches(check, subscription);
}

}  // namespace korvo::core::v2
