// The wire writer's rooms against the writer over one buffer: Marshal starts in the thread's kept
// room (64 KiB, grown up to 1 MiB by what the thread wrote) and goes on in chunks twice the size,
// then joins them; MarshalToSizedBuffer writes the same walk into one buffer of the caller's, which
// the forward sizer (Size) measured. Both must give the same bytes, for records small and large:
// the input is a record's wire form repeated up to 1.25 MiB (a decoder merges the copies, so its
// lists grow with each), crossing the kept room's size and the chunk boundaries; the same again
// while another writer holds the kept room. The bytes must decode to a record that writes them
// again. The decoder's count of a list's run (which sizes its room at its first element) is held
// against a plain count.
//
// Input: the first byte picks the record type, the second how often the rest is repeated.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/plain_forms.h"
#include "korvo/api/core/v2/check.h"
#include "korvo/api/core/v2/entity.h"
#include "korvo/api/core/v2/event.h"
#include "korvo/api/core/v2/handler.h"
#include "korvo/api/core/v2/internal/wire.h"
#include "korvo/api/core/v2/metrics.h"
#include "korvo/api/core/v2/rbac.h"

namespace {

using korvo::fuzz::Fail;
namespace v2 = korvo::core::v2;
namespace internal = korvo::core::v2::internal;

constexpr size_t kUsualBytes = size_t{24} << 10;  // through chunks of 4, 8 and 16 KiB
constexpr size_t kLargeBytes = size_t{5} << 18;   // past the largest kept room (1 MiB)

// A block of exactly n bytes (so that a write past its end is caught), filled with `fill`.
std::unique_ptr<uint8_t[]> Block(size_t n, uint8_t fill) {
  auto block = std::make_unique<uint8_t[]>(n);
  std::fill_n(block.get(), n, fill);
  return block;
}

std::string_view View(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

bool Filled(const uint8_t* p, size_t n, uint8_t fill) { return std::all_of(p, p + n, [&](uint8_t b) { return b == fill; }); }

template <class R>
void CheckWriters(std::string_view input) {
  R r;
  if (r.Unmarshal(input)) return;
  const std::string bytes = r.Marshal();
  const size_t n = bytes.size();
  if (r.Size() != n) Fail("Size differs from Marshal");

  {
    const auto exact = Block(n, 0xAA);
    const korvo::Result<size_t> w = r.MarshalToSizedBuffer({exact.get(), n});
    if (!w.ok() || *w != n || View(exact.get(), n) != bytes) Fail("MarshalToSizedBuffer differs from Marshal");
  }
  {
    const auto larger = Block(n + 7, 0xAA);
    const korvo::Result<size_t> w = r.MarshalToSizedBuffer({larger.get(), n + 7});
    if (!w.ok() || *w != n || View(larger.get() + 7, n) != bytes || !Filled(larger.get(), 7, 0xAA))
      Fail("MarshalToSizedBuffer into a larger buffer differs");
  }
  if (n > 0) {
    const auto smaller = Block(n - 1, 0xAA);
    if (r.MarshalToSizedBuffer({smaller.get(), n - 1}).ok()) Fail("MarshalToSizedBuffer takes a buffer too small");
    if (r.MarshalTo({smaller.get(), n - 1}).ok()) Fail("MarshalTo takes a buffer too small");
  }
  {
    const auto larger = Block(n + 7, 0xAA);
    const korvo::Result<size_t> w = r.MarshalTo({larger.get(), n + 7});
    if (!w.ok() || *w != n || View(larger.get(), n) != bytes || !Filled(larger.get() + n, 7, 0xAA))
      Fail("MarshalTo differs from Marshal");
  }
  if (r.XXX_Marshal("prefix", false) != "prefix" + bytes) Fail("XXX_Marshal differs from Marshal");
  if (r.Marshal() != bytes) Fail("Marshal is not stable");
  {
    internal::BackWriter holder;  // holds the kept room: the next writer starts in a chunk of its own
    if (r.Marshal() != bytes) Fail("Marshal without the kept room differs");
  }

  R back;
  if (korvo::Error e = back.Unmarshal(bytes)) Fail("written bytes do not decode", e.message());
  if (back.Marshal() != bytes) Fail("decoded bytes write otherwise");
}

// How many fields with the key K follow one another from `at`: each the key's bytes, a length that
// ends within ten bytes and within the input, and that many bytes.
template <class K>
size_t PlainCountRun(std::string_view s, size_t at) {
  std::string key;
  for (uint64_t v = K::value; key.empty() || v > 0; v >>= 7) key += static_cast<char>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0));
  size_t count = 0;
  for (size_t p = at;; ++count) {
    if (s.substr(p, key.size()) != key) return count;
    p += key.size();
    uint64_t len = 0;
    bool ended = false;
    for (int k = 0; k < 10 && !ended; ++k, ++p) {
      if (p >= s.size()) return count;
      len |= uint64_t{static_cast<uint8_t>(s[p]) & 0x7Fu} << (7 * k);
      ended = static_cast<uint8_t>(s[p]) < 0x80;
    }
    if (!ended || len > s.size() - p) return count;
    p += len;
  }
}

template <class K>
void CheckCountRun(std::string_view s) {
  for (size_t at = 0; at < std::min<size_t>(s.size(), 16); ++at) {
    const internal::Decoder d{reinterpret_cast<const uint8_t*>(s.data()), s.size(), at, nullptr};
    if (internal::CountRun<K>(d) != PlainCountRun<K>(s, at)) Fail("CountRun differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view payload(reinterpret_cast<const char*>(data + 2), size - 2);
  CheckCountRun<internal::Key<1, 2>>(payload);
  CheckCountRun<internal::Key<16, 2>>(payload);

  // Mostly a few copies; else 2^k of them, up to 24 KiB (through the first chunks while the kept
  // room is held), or with 0xFF up to 1.25 MiB (past the kept room however large it grew).
  size_t copies = data[1] < 0xF0 ? 1 + data[1] % 4 : size_t{1} << (data[1] - 0xF0);
  const size_t most = data[1] == 0xFF ? kLargeBytes : kUsualBytes;
  if (!payload.empty()) copies = std::min(copies, std::max<size_t>(1, most / payload.size()));
  std::string input;
  input.reserve(payload.size() * copies);
  for (size_t i = 0; i < copies; ++i) input += payload;

  switch (data[0] % 8) {
    case 0: CheckWriters<v2::Event>(input); break;
    case 1: CheckWriters<v2::Entity>(input); break;
    case 2: CheckWriters<v2::CheckConfig>(input); break;
    case 3: CheckWriters<v2::Check>(input); break;
    case 4: CheckWriters<v2::Metrics>(input); break;
    case 5: CheckWriters<v2::Handler>(input); break;
    case 6: CheckWriters<v2::Role>(input); break;
    default: CheckWriters<v2::ObjectMeta>(input); break;
  }
  return 0;
}
