// Silencing entries: which events are silenced (a check, a subscription, or a check within a
// subscription) and from when; and the request-context key under which callers pass their claims.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "korvo/api/core/v2/claims.h"
#include "korvo/api/core/v2/silenced.pb.h"
#include "korvo/util/context.h"
#include "korvo/util/error.h"

namespace korvo::core::v2 {

// The type of the library's request-context keys: a signed 64-bit value with no operations.
enum class key : std::int64_t {};

// The key under which a request context carries a reference to the caller's Claims, as a
// Ref<Claims> (or a std::shared_ptr<const Claims>). The library only reads it.
inline constexpr key ClaimsContextKey{2};

// "<subscription>:<check>", an empty part written "*" (linux:*, *:disk); with both empty, the
// error "no subscription or check specified".
Result<std::string> SilencedName(std::string_view subscription, std::string_view check);

struct Silenced {
  KORVO_RECORD(Silenced);

  // A check or a subscription must be named ("*" for both counts as neither), and a named one
  // must be a valid subscription or check name; the first failure only. The name, namespace,
  // times, creator and reason play no part.
  korvo::Error Validate() const;

  // "/api/core/v2/namespaces/<namespace>/silenced/<name>" (without the namespace part when it is
  // empty), both escaped. An empty name is first set to SilencedName, on the record itself.
  std::string URIPath();

  // Whether the entry has begun at `now`, whole seconds since 1970-01-01 00:00 UTC: its begin is
  // 0 or strictly before now.
  bool StartSilence(int64_t now) const;

  // Completes the entry for a caller: the name always becomes SilencedName (empty when neither
  // part is set); a begin of 0 becomes `now` (by default the current time in whole seconds);
  // the creator becomes the subject of the claims that the context holds a reference to under
  // ClaimsContextKey, and stays as it is when the context holds no such reference.
  void Prepare(const Context& ctx);
  void Prepare(const Context& ctx, int64_t now);

  // Whether the entry silences the check named `check` under `subscription`: the entry's
  // subscription is empty, "*" or exactly `subscription`, and its check is empty, "*" or exactly
  // `check` (letter case counts; no patterns).
  bool Matches(std::string_view check, std::string_view subscription) const;
  // The same for an entry that may be absent, which matches nothing.
  static bool Matches(const Silenced* entry, std::string_view check, std::string_view subscription);
};

}  // namespace korvo::core::v2
