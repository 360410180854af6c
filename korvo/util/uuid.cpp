/*
 * Converts UUIDs between 16 bytes and text. ParseUUID picks the form by length alone, cuts a
 * wrapped or prefixed text down to the 36-character form, then checks the hyphens before the
 * digits; 32 bare digits are decoded on a path of their own. UUIDString writes through the same
 * offset table, so its output parses back to the same bytes.
 */
#include "korvo/util/uuid.h"

#include <algorithm>

namespace korvo {

namespace {

// Offsets of the 16 hex-digit pairs in the 36-character form.
constexpr size_t kPairOffsets[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
constexpr size_t kHyphenOffsets[4] = {8, 13, 18, 23};
constexpr std::string_view kUrnPrefix = "urn:uuid:";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte written by the two hex digits at s[i], or -1.
int HexByte(std::string_view s, size_t i) {
  // Nothing checks bounds here: i + 1 must lie inside s, which ParseUUID's length switch ensures.
  // "a3" gives 10 << 4 | 3 = 163.
  const int hi = HexValue(s[i]);
  const int lo = HexValue(s[i + 1]);
  return hi < 0 || lo < 0 ? -1 : (hi << 4) | lo;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Sizes are compared first because std::equal reads b for as long as a lasts.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

Error FormatError() { return Error::New("invalid UUID format"); }

}  // namespace

Result<UUID> ParseUUID(std::string_view text) {
  UUID uuid{};
  switch (text.size()) {
    case 36 + 2:
      // This leaves 37 characters; the closing one, at index 36, is past the last digit read, at
      // 35.
      text = text.substr(1);  // the enclosing characters are not examined
      break;
    case 36 + 9:
      if (!EqualFoldASCII(text.substr(0, kUrnPrefix.size()), kUrnPrefix)) {
        return Error::New("invalid urn prefix: " + Quote(text.substr(0, kUrnPrefix.size())));
      }
      text = text.substr(kUrnPrefix.size());
      break;
    case 36:
      break;
    case 32:
      for (size_t i = 0; i < uuid.size(); ++i) {
        const int b = HexByte(text, 2 * i);
        if (b < 0) return FormatError();
        uuid[i] = static_cast<uint8_t>(b);
      }
      return uuid;
    default:
      return Error::New("invalid UUID length: " + std::to_string(text.size()));
  }
  for (size_t offset : kHyphenOffsets) {
    if (text[offset] != '-') return FormatError();
  }
  for (size_t i = 0; i < uuid.size(); ++i) {
    const int b = HexByte(text, kPairOffsets[i]);
    if (b < 0) return FormatError();
    uuid[i] = static_cast<uint8_t>(b);
  }
  return uuid;
}

Result<UUID> UUIDFromBytes(std::string_view bytes) {
  if (bytes.size() != 16) {
    return Error::New("invalid UUID (got " + std::to_string(bytes.size()) + " bytes)");
  }
  UUID uuid;
  std::copy(bytes.begin(), bytes.end(), uuid.begin());
  return uuid;
}

std::string UUIDString(const UUID& uuid) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Starting from 36 hyphens, the loop overwrites 32 positions and leaves those at 8, 13, 18 and
  // 23.
  std::string out(36, '-');
  for (size_t i = 0; i < uuid.size(); ++i) {
    out[kPairOffsets[i]] = kHex[uuid[i] >> 4];
    out[kPairOffsets[i] + 1] = kHex[uuid[i] & 15];
  }
  return out;
}

}  // namespace korvo
