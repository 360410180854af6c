// The JSON writer of a cluster member's health.
#include "korvo/api/core/v2/internal/health.pb.h"

#include <charconv>

#include "korvo/api/core/v2/internal/json.h"

namespace korvo::core::v2 {

// Writes a copy whose empty MemberIDHex is MemberID in lower-case hexadecimal.
Error internal::AppendJson(Engine, std::string& out, const ClusterHealth& r) {
  if (!r.MemberIDHex.empty()) return AppendDefaultJson(out, r);
  ClusterHealth copy = r;
  char hex[16];
  copy.MemberIDHex.assign(hex, std::to_chars(hex, hex + sizeof hex, r.MemberID, 16).ptr);
  return AppendDefaultJson(out, copy);
}

}  // namespace korvo::core::v2
