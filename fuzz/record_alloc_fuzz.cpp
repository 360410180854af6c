// The thread's cache of freed blocks (TakeBlock, GiveBlock) against a plain model: the blocks the
// program holds, each with its size and the byte it was filled with. Every block taken must be
// aligned as malloc aligns, overlap no block held, and be writable through its whole size; every
// block given back must still hold what was written into it (a cached block is no object ASan can
// see into, so contents are checked by hand). Now and then another thread gives back some of the
// blocks and takes and gives its own, and ends, emptying its cache.
//
// Input: two bytes per step. The first byte's low bits pick the step (take, give the block at an
// index, give the newest block, hand blocks to another thread), its high bits and the second byte
// the size or the index.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include "fuzz/plain_forms.h"
#include "korvo/api/core/v2/internal/record_alloc.h"

namespace {

using korvo::fuzz::Fail;
namespace internal = korvo::core::v2::internal;

struct Held {
  size_t size;
  uint8_t fill;
};

class Model {
 public:
  void Take(size_t size) {
    auto* block = static_cast<uint8_t*>(internal::TakeBlock(size));
    const auto at = reinterpret_cast<uintptr_t>(block);
    if (at % alignof(std::max_align_t) != 0) Fail("a block is not aligned");
    // The nearest held blocks below and above must end before it and start after it.
    const auto above = held_.lower_bound(at);
    if (above != held_.end() && (above->first == at || above->first < at + size)) Fail("a block overlaps one held");
    if (above != held_.begin()) {
      const auto below = std::prev(above);
      if (below->first + below->second.size > at || below->first == at) Fail("a block overlaps one held");
    }
    const auto fill = static_cast<uint8_t>(++count_);
    std::memset(block, fill, size);
    held_.emplace(at, Held{size, fill});
    order_.push_back(at);
  }

  void GiveAt(size_t index) {
    if (order_.empty()) return;
    index %= order_.size();
    const uintptr_t at = order_[index];
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(index));
    Give(at, held_.extract(at).mapped());
  }

  void GiveNewest() {
    if (!order_.empty()) GiveAt(order_.size() - 1);
  }

  // Another thread gives back every other held block, takes and gives blocks of its own, and ends.
  void HandOver(size_t size) {
    std::vector<std::pair<uintptr_t, Held>> handed;
    for (size_t i = order_.size(); i-- > 0;) {
      if (i % 2 != 0) continue;
      handed.emplace_back(order_[i], held_.extract(order_[i]).mapped());
      order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::thread([&] {
      for (const auto& [at, h] : handed) Give(at, h);
      Model own;
      for (size_t i = 0; i < 8; ++i) own.Take(size + i * 16);
      own.GiveAll();
    }).join();
  }

  void GiveAll() {
    while (!order_.empty()) GiveNewest();
  }

  ~Model() { GiveAll(); }

 private:
  static void Give(uintptr_t at, const Held& h) {
    auto* block = reinterpret_cast<uint8_t*>(at);
    const std::vector<uint8_t> want(h.size, h.fill);
    if (h.size > 0 && std::memcmp(block, want.data(), h.size) != 0) Fail("a held block was written by another");
    internal::GiveBlock(block, h.size);
  }

  std::map<uintptr_t, Held> held_;  // by address
  std::vector<uintptr_t> order_;    // in the order taken
  unsigned count_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Model model;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const unsigned step = data[i] & 7, high = data[i] >> 3;
    const size_t arg = data[i + 1];
    switch (step) {
      case 0:
      case 1:
      case 2:  // mostly the sizes the cache keeps (up to 1 KiB), sometimes larger
        model.Take((high & 7) * 256 + arg);
        break;
      case 3:
      case 4:
        model.GiveAt(high * 256 + arg);
        break;
      case 5:
      case 6:
        model.GiveNewest();
        break;
      default:
        if (high == 0) model.HandOver(arg * 4);  // rare: a thread each time
        break;
    }
  }
  return 0;
}
