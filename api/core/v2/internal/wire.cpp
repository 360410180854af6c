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

namespace {

// Each thread keeps one room for its writers to start in, so that an encoding that fits is written
// without asking for memory (but for the result). It starts at 64 KiB and grows to the largest
// encoding the thread wrote, up to 1 MiB.
constexpr size_t kFirstRoom = 64 << 10;
constexpr size_t kMostKeptRoom = 1 << 20;

struct KeptRoom {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  bool busy = false;
};
thread_local KeptRoom kept_room;

}  // namespace

BackWriter::BackWriter() : p(nullptr), begin_(nullptr), end_(nullptr), grows_(true) {
  if (kept_room.busy) return;  // the first Room makes a chunk
  if (!kept_room.data) {
    kept_room.data = std::make_unique_for_overwrite<uint8_t[]>(kFirstRoom);
    kept_room.size = kFirstRoom;
  }
  kept_room.busy = kept_ = true;
  begin_ = kept_room.data.get();
  end_ = p = begin_ + kept_room.size;
}

BackWriter::~BackWriter() {
  if (!kept_) return;
  kept_room.busy = false;
  const size_t written = Written();
  if (written > kept_room.size && kept_room.size < kMostKeptRoom) {
    kept_room.size = std::min(std::bit_ceil(written), kMostKeptRoom);
    kept_room.data = std::make_unique_for_overwrite<uint8_t[]>(kept_room.size);
  }
}

bool BackWriter::MoreRoom(size_t n) {
  if (!grows_) {
    full_ = true;
    return false;
  }
  const size_t used = static_cast<size_t>(end_ - p);
  if (used > 0) done_chunks_.emplace_back(p, used);
  done_ += used;
  const size_t size = std::max({2 * static_cast<size_t>(end_ - begin_), n, size_t{4096}});
  owned_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
  begin_ = owned_.back().get();
  end_ = p = begin_ + size;
  return true;
}

void BackWriter::Join(uint8_t* out) const {
  // The current chunk holds the front of the output, the oldest chunk its end.
  const size_t front = static_cast<size_t>(end_ - p);
  if (front > 0) std::memcpy(out, p, front);
  out += front;
  for (auto it = done_chunks_.rbegin(); it != done_chunks_.rend(); ++it) {
    std::memcpy(out, it->data(), it->size());
    out += it->size();
  }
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
