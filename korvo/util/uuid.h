// UUIDs: parsing from text and from 16 bytes, and the 36-character text form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "korvo/util/error.h"

namespace korvo {

using UUID = std::array<uint8_t, 16>;

// Parses UUID text of 36 characters (8-4-4-4-12 hex digits with hyphens), 38 (the
// 36-character form between two characters that are not examined), 45 ("urn:uuid:"
// in any letter case, then the 36-character form) or 32 (hex digits only); hex
// digits of either case. Fails with "invalid UUID length: %d", "invalid urn
// prefix: %q" or "invalid UUID format".
Result<UUID> ParseUUID(std::string_view text);

// Takes exactly 16 bytes; any other length fails with "invalid UUID (got %d bytes)".
Result<UUID> UUIDFromBytes(std::string_view bytes);

// The 36-character lower-case text form, as xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx.
std::string UUIDString(const UUID& uuid);

}  // namespace korvo
