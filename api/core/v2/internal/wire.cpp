#include "api/core/v2/internal/wire.h"

namespace korvo::core::v2::internal {

Result<size_t> SkipField(std::string_view data, const FileInfo& file) {
  Decoder d{reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0, &file};
  // Positions may jump past the input here; the caller compares the result with its bounds.
  uint64_t p = 0;
  int depth = 0;
  while (p < d.n) {
    d.p = static_cast<size_t>(p);
    uint64_t key = 0;
    if (Error e = d.Varint(key)) return e;
    p = d.p;
    const uint32_t wire_type = static_cast<uint32_t>(key & 7);
    switch (wire_type) {
      case 0: {
        uint64_t ignored = 0;
        if (Error e = d.Varint(ignored)) return e;
        p = d.p;
        break;
      }
      case 1:
        p += 8;
        break;
      case 2: {
        uint64_t len = 0;
        if (Error e = d.Varint(len)) return e;
        p = d.p;
        if (static_cast<int64_t>(len) < 0) return file.negative_length();
        if (len > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - p) return file.negative_length();
        p += len;
        break;
      }
      case 3:
        ++depth;
        break;
      case 4:
        if (depth == 0) return file.unexpected_group_end();
        --depth;
        break;
      case 5:
        p += 4;
        break;
      default:
        return Error::New("proto: illegal wireType " + std::to_string(wire_type));
    }
    if (depth == 0) {
      return static_cast<size_t>(std::min<uint64_t>(p, std::numeric_limits<size_t>::max()));
    }
  }
  return ErrUnexpectedEOF();
}

std::string WrongWireType(uint32_t wire_type, std::string_view member) {
  return "proto: wrong wireType = " + std::to_string(wire_type) + " for field " + std::string(member);
}

std::string IllegalTag(std::string_view message, int32_t number, uint32_t wire_type) {
  return "proto: " + std::string(message) + ": illegal tag " + std::to_string(number) + " (wire type " +
         std::to_string(wire_type) + ")";
}

std::string EndGroup(std::string_view message) {
  return "proto: " + std::string(message) + ": wiretype end group for non-group";
}

}  // namespace korvo::core::v2::internal
