#include "korvo/api/core/v2/internal/wire.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "korvo/api/core/v2/internal/thread_end.h"

namespace korvo::core::v2::internal {

void VarintOffsetOutOfRange(const char* function, size_t offset, size_t need, size_t size) {
  std::fprintf(stderr, "%s: offset %zu out of range for a varint of size %zu in a buffer of size %zu\n", function,
               offset, need, size);
  std::abort();
}

Result<size_t> SkipField(std::string_view data, const FileInfo& file) {
  Decoder d{reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0, &file};
  // Positions may jump past the input here; the caller compares the result with its bounds.
  uint64_t p = 0;
  uint64_t depth = 0;  // each group start takes a byte of the input, so this cannot overflow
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
// encoding the thread wrote, up to 1 MiB: a writer that wrote more than the room holds asks for a
// larger one as it ends, and the next writer makes it (a destructor must not allocate: it cannot
// throw). Trivially destructible, so that touching it registers nothing (see thread_end.h); the
// room goes back when the thread ends.
constexpr size_t kFirstRoom = 64 << 10;
constexpr size_t kMostKeptRoom = 1 << 20;

struct KeptRoom {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t wanted = kFirstRoom;  // the size the next writer makes it, when larger than size
  bool busy = false;
};
thread_local constinit KeptRoom kept_room;

void FreeKeptRoom(void*) {
  delete[] kept_room.data;
  kept_room = {};
}

}  // namespace

BackWriter::BackWriter() : p(nullptr), begin_(nullptr), end_(nullptr), grows_(true) {
  KeptRoom& room = kept_room;
  if (room.busy) return;  // the first Room makes a chunk
  if (room.size < room.wanted) {
    static const ThreadEndHook free_at_end(FreeKeptRoom);
    // Without memory, or with no hook to give the room back, the writer starts with the room it has.
    uint8_t* larger = free_at_end.Arm(&room) ? new (std::nothrow) uint8_t[room.wanted] : nullptr;
    if (larger != nullptr) {
      delete[] room.data;
      room.data = larger;
      room.size = room.wanted;
    }
  }
  if (room.data == nullptr) return;
  room.busy = kept_ = true;
  begin_ = room.data;
  end_ = p = begin_ + room.size;
}

BackWriter::~BackWriter() {
  if (!kept_) return;
  kept_room.busy = false;
  kept_room.wanted = std::max(kept_room.wanted, std::min(std::bit_ceil(Written()), kMostKeptRoom));
}

bool BackWriter::MoreRoom(size_t n) {
  if (!grows_) {
    full_ = true;
    return false;
  }
  const size_t used = static_cast<size_t>(end_ - p);
  const size_t size = std::max({2 * static_cast<size_t>(end_ - begin_), n, size_t{4096}});
  // The new chunk first: when memory runs out, what was written is still counted once.
  owned_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
  if (used > 0) done_chunks_.emplace_back(p, used);
  done_ += used;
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
