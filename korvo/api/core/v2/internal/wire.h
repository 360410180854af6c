// The wire codec: one generic sizer, backward writer, reader, skipper and
// equality over the record declarations of schema.h.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "korvo/api/core/v2/internal/record_alloc.h"
#include "korvo/api/core/v2/internal/schema.h"

namespace korvo::core::v2::internal {

// ---- varints -------------------------------------------------------------

constexpr size_t Sov(uint64_t v) { return (static_cast<size_t>(std::bit_width(v | 1)) + 6) / 7; }

// Writes the varint of v so that it ends just before p; returns its start.
inline uint8_t* PutVarintBack(uint8_t* p, uint64_t v) {
  uint8_t* start = p - Sov(v);
  uint8_t* q = start;
  while (v >= 0x80) {
    *q++ = static_cast<uint8_t>(v) | 0x80;
    v >>= 7;
  }
  *q = static_cast<uint8_t>(v);
  return start;
}

// Stops the process with a message: the writer `function` was given an offset
// that leaves no room in a buffer of `size` bytes for a varint of `need` bytes.
[[noreturn]] void VarintOffsetOutOfRange(const char* function, size_t offset, size_t need, size_t size);

// The per-file varint writer named `function`: the varint of v ends just before
// offset; returns where it begins. An offset past the buffer's end, or too near
// its start for the varint, is the caller's error and stops the process, as a
// bounds-checked container does; nothing is written outside the buffer.
inline size_t EncodeVarintAt(std::span<uint8_t> buffer, size_t offset, uint64_t v, const char* function) {
  const size_t need = Sov(v);
  if (offset > buffer.size() || offset < need) [[unlikely]] {
    VarintOffsetOutOfRange(function, offset, need, buffer.size());
  }
  return static_cast<size_t>(PutVarintBack(buffer.data() + offset, v) - buffer.data());
}

// Key bytes of a field, known at compile time.
template <uint32_t Number, uint32_t WireType>
struct Key {
  static constexpr uint64_t value = (uint64_t{Number} << 3) | WireType;
  static constexpr size_t size = Sov(value);
  static uint8_t* Put(uint8_t* p) {
    if constexpr (size == 1) {
      *--p = static_cast<uint8_t>(value);
      return p;
    } else {
      return PutVarintBack(p, value);
    }
  }
};

// The encoder-facing int form of a varint member (int32 is sign-extended).
template <class M>
constexpr uint64_t VarintOf(M v) {
  if constexpr (std::is_same_v<M, bool>)
    return v ? 1 : 0;
  else if constexpr (std::is_same_v<M, int32_t>)
    return static_cast<uint64_t>(static_cast<int64_t>(v));
  else
    return static_cast<uint64_t>(v);
}

// ---- reading ---------------------------------------------------------------

struct Decoder {
  const uint8_t* data;
  size_t n;
  size_t p = 0;
  const FileInfo* file;

  Error Varint(uint64_t& out) {
    uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
      if (shift >= 64) return file->integer_overflow();
      if (p >= n) return ErrUnexpectedEOF();
      const uint8_t b = data[p++];
      v |= uint64_t{b & 0x7Fu} << shift;
      if (b < 0x80) break;
    }
    out = v;
    return {};
  }

  // A length-delimited payload: its bounds, checked against the whole input.
  Error Payload(std::string_view& out) {
    uint64_t len = 0;
    if (Error e = Varint(len)) return e;
    // Taken as signed: a negative length, or one whose end position would not fit, is refused.
    if (static_cast<int64_t>(len) < 0 || len > static_cast<uint64_t>(INT64_MAX) - p) return file->negative_length();
    if (len > n - p) return ErrUnexpectedEOF();
    out = std::string_view(reinterpret_cast<const char*>(data + p), static_cast<size_t>(len));
    p += static_cast<size_t>(len);
    return {};
  }
};

// The length of the one field at the start of data, a group with all it holds included.
Result<size_t> SkipField(std::string_view data, const FileInfo& file);

// Skips the unrecognised field whose key began at field_start: the field's bytes, key included.
inline Result<std::string_view> SkipUnknown(Decoder& d, size_t field_start) {
  const std::string_view rest(reinterpret_cast<const char*>(d.data + field_start), d.n - field_start);
  const Result<size_t> len = SkipField(rest, *d.file);
  if (!len.ok()) return len.error();
  if (*len > static_cast<uint64_t>(INT64_MAX) - field_start) return d.file->negative_length();
  if (*len > rest.size()) return ErrUnexpectedEOF();
  d.p = field_start + *len;
  return rest.substr(0, *len);
}

// The one read loop of the codec, for records and map entries alike: each field's key, then
// on_field(field_start, number, wire_type), which reads or skips the field. The field number is
// the key shifted right by three, truncated to 32 bits.
template <class OnField>
Error ReadFields(Decoder& d, OnField&& on_field) {
  while (d.p < d.n) {
    const size_t field_start = d.p;
    uint64_t key = 0;
    if (Error e = d.Varint(key)) return e;
    const int32_t number = static_cast<int32_t>(static_cast<uint32_t>(key >> 3));
    if (Error e = on_field(field_start, number, static_cast<uint32_t>(key & 7))) return e;
  }
  return {};
}

std::string WrongWireType(uint32_t wire_type, std::string_view member);
std::string IllegalTag(std::string_view message, int32_t number, uint32_t wire_type);
std::string EndGroup(std::string_view message);

// ---- per-kind operations -------------------------------------------------


// Payload size of one value of a length-delimited or scalar kind (no key).
template <class M>
size_t PayloadSize(const M& v) {
  if constexpr (std::is_same_v<M, std::string>)
    return Sov(v.size()) + v.size();
  else if constexpr (std::is_same_v<M, Bytes>)
    return Sov(v ? v->size() : 0) + (v ? v->size() : 0);
  else if constexpr (std::is_same_v<M, double>)
    return 8;
  else if constexpr (std::is_same_v<M, float>)
    return 4;
  else if constexpr (WireTypeOf<M>() == 0)
    return Sov(VarintOf(v));
  else if constexpr (kIsRef<M>) {
    const size_t n = v ? v->Size() : 0;  // an absent list element counts as an empty record
    return Sov(n) + n;
  } else {
    const size_t n = v.Size();
    return Sov(n) + n;
  }
}

template <class V>
size_t MapEntrySize(const std::string& key, const V& value) {
  size_t n = 1 + Sov(key.size()) + key.size();
  if constexpr (std::is_same_v<V, std::string>) {
    n += 1 + Sov(value.size()) + value.size();
  } else if (value) {
    const size_t m = value->Size();
    n += 1 + Sov(m) + m;
  }
  return n;
}

template <class F>
size_t FieldSize(const F& f, const typename F::Record& r) {
  using M = typename F::Member;
  const size_t key = Sov((uint64_t{f.number} << 3) | WireTypeOf<M>());
  const M& v = F::get(r);
  if constexpr (kIsList<M>) {
    size_t n = 0;
    for (const auto& e : v) n += key + PayloadSize(e);
    return n;
  } else if constexpr (kIsMap<M>) {
    size_t n = 0;
    for (const auto& [k, val] : v) {
      const size_t e = MapEntrySize(k, val);
      n += key + Sov(e) + e;
    }
    return n;
  } else {
    return IsUnset(v) ? 0 : key + PayloadSize(v);
  }
}

template <Record R>
size_t SizeOf(const R& r) {
  size_t n = std::apply([&](const auto&... f) { return (FieldSize(f, r) + ... + size_t{0}); }, Schema<R>::fields);
  if (r.XXX_unrecognized) n += r.XXX_unrecognized->size();
  return n;
}

// ---- writing ---------------------------------------------------------------

// The writer's small steps are inlined into each record's writer, whatever the inliner's budget.
#define KORVO_WRITER_INLINE [[gnu::always_inline]] inline

// Where the writer puts bytes. It writes backwards, from the end of its room towards the start, so
// that a record's length is known (as the bytes written for it) when the length and the key go in
// before it: the record graph is walked once, with no sizing pass. Every write first asks Room for
// what it needs. A writer over a buffer of the caller's stops when the buffer is full and says so
// (Full); a writer of its own goes on in a new chunk twice the size, and Join puts the chunks
// together.
class BackWriter {
 public:
  // Over the caller's buffer, ending at its end.
  explicit BackWriter(std::span<uint8_t> buffer)
      : p(buffer.data() + buffer.size()), begin_(buffer.data()), end_(p), grows_(false) {}
  // Of its own, growing; it starts in this thread's kept room.
  BackWriter();
  BackWriter(const BackWriter&) = delete;
  BackWriter& operator=(const BackWriter&) = delete;
  ~BackWriter();

  // Room for n more bytes before p; false when a buffer of the caller's is full.
  bool Room(size_t n) { return static_cast<size_t>(p - begin_) >= n || MoreRoom(n); }
  // Bytes written so far.
  size_t Written() const { return done_ + static_cast<size_t>(end_ - p); }
  // A buffer of the caller's was too small: what was written is incomplete.
  bool Full() const { return full_; }
  // Copies the Written() bytes, in order, to out.
  void Join(uint8_t* out) const;

  uint8_t* p;  // the first byte written

 private:
  [[gnu::cold, gnu::noinline]] bool MoreRoom(size_t n);

  uint8_t* begin_;
  uint8_t* end_;
  size_t done_ = 0;  // bytes in the finished chunks
  bool grows_;
  bool full_ = false;
  bool kept_ = false;                           // the current room is the thread's kept room
  std::vector<std::span<const uint8_t>> done_chunks_;  // written bytes of finished chunks, oldest first
  std::vector<std::unique_ptr<uint8_t[]>> owned_;      // chunks of this writer's own
};

template <class M>
inline constexpr bool kIsLeaf = std::is_same_v<M, std::string> || std::is_same_v<M, Bytes> ||
                                std::is_floating_point_v<M> || std::is_arithmetic_v<M>;

// The bytes a leaf value (a string, bytes or a number) takes, without its key: exactly, so that a
// buffer of the caller's of exactly the encoding's size is found large enough.
template <class M>
size_t LeafSize(const M& v) {
  if constexpr (std::is_floating_point_v<M>)
    return sizeof(M);
  else
    return PayloadSize(v);
}

// Writes a leaf value (without key) so that it ends at p; returns its start.
template <class M>
KORVO_WRITER_INLINE uint8_t* PutLeafBack(const M& v, uint8_t* p) {
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, Bytes>) {
    const std::string_view s = [&]() -> std::string_view {
      if constexpr (std::is_same_v<M, Bytes>)
        return v ? std::string_view(*v) : std::string_view();
      else
        return v;
    }();
    p -= s.size();
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    return PutVarintBack(p, s.size());
  } else if constexpr (std::is_floating_point_v<M>) {
    using U = std::conditional_t<sizeof(M) == 8, uint64_t, uint32_t>;
    U bits = std::bit_cast<U>(v);
    p -= sizeof(U);
    for (size_t i = 0; i < sizeof(U); ++i, bits >>= 8) p[i] = static_cast<uint8_t>(bits);
    return p;
  } else {
    return PutVarintBack(p, VarintOf(v));
  }
}

// A leaf value and its key, in room asked for at once.
template <uint32_t Number, class M>
KORVO_WRITER_INLINE void PutLeaf(BackWriter& w, const M& v) {
  using K = Key<Number, WireTypeOf<M>()>;
  if (w.Room(LeafSize(v) + K::size)) w.p = K::Put(PutLeafBack(v, w.p));
}

// The length of what was written since `before` (a Written() count), and the key.
template <uint32_t Number>
KORVO_WRITER_INLINE void PutLengthAndKey(BackWriter& w, size_t before) {
  using K = Key<Number, 2>;
  const size_t n = w.Written() - before;
  if (w.Room(Sov(n) + K::size)) w.p = K::Put(PutVarintBack(w.p, n));
}

// A record held by value or by reference, its length and its key; an absent reference (a list
// element) is written as an empty record.
template <uint32_t Number, class M>
void PutRecord(BackWriter& w, const M& v) {
  const size_t before = w.Written();
  if constexpr (kIsRef<M>) {
    if (v) WriteBack(Engine{}, *v, w);
  } else {
    WriteBack(Engine{}, v, w);
  }
  PutLengthAndKey<Number>(w, before);
}

template <uint32_t Number, class M>
KORVO_WRITER_INLINE void PutElement(BackWriter& w, const M& v) {
  if constexpr (kIsLeaf<M>)
    PutLeaf<Number>(w, v);
  else
    PutRecord<Number>(w, v);
}

template <Record R, size_t I>
KORVO_WRITER_INLINE void WriteFieldBack(const R& r, BackWriter& w) {
  static constexpr auto& F = std::get<I>(Schema<R>::fields);
  using FT = std::remove_cvref_t<decltype(F)>;
  using M = typename FT::Member;
  const M& v = FT::get(r);
  if constexpr (kIsList<M>) {
    for (size_t i = v.size(); i-- > 0;) PutElement<F.number>(w, v[i]);
  } else if constexpr (kIsMap<M>) {
    using V = typename MapTraits<M>::mapped;
    for (auto it = v.end(); it != v.begin();) {
      --it;
      const size_t before = w.Written();
      if constexpr (std::is_same_v<V, std::string>) {
        PutLeaf<2>(w, it->second);
      } else if (it->second) {
        PutRecord<2>(w, it->second);
      }
      PutLeaf<1>(w, it->first);
      PutLengthAndKey<F.number>(w, before);
    }
  } else {
    if (!IsUnset(v)) PutElement<F.number>(w, v);
  }
}

template <Record R, size_t... I>
void WriteFieldsBack(const R& r, BackWriter& w, std::index_sequence<I...>) {
  constexpr size_t N = sizeof...(I);
  // Highest field first, so that the output ascends in field number.
  (WriteFieldBack<R, N - 1 - I>(r, w), ...);
}

template <Record R>
void WriteRecordBack(const R& r, BackWriter& w) {
  if (r.XXX_unrecognized && !r.XXX_unrecognized->empty()) {
    const std::string& u = *r.XXX_unrecognized;
    if (w.Room(u.size())) {
      w.p -= u.size();
      std::memcpy(w.p, u.data(), u.size());
    }
  }
  constexpr size_t N = std::tuple_size_v<std::remove_cv_t<decltype(Schema<R>::fields)>>;
  WriteFieldsBack(r, w, std::make_index_sequence<N>{});
}

// ---- reading, per field ---------------------------------------------------

template <class M>
Error ReadValue(Decoder& d, M& out) {
  if constexpr (std::is_same_v<M, std::string>) {
    std::string_view s;
    if (Error e = d.Payload(s)) return e;
    out.assign(s);
  } else if constexpr (std::is_same_v<M, Bytes>) {
    std::string_view s;
    if (Error e = d.Payload(s)) return e;
    out.emplace(s);
  } else if constexpr (std::is_floating_point_v<M>) {
    using U = std::conditional_t<sizeof(M) == 8, uint64_t, uint32_t>;
    if (d.n - d.p < sizeof(U)) return ErrUnexpectedEOF();
    U bits = 0;
    for (size_t i = sizeof(U); i-- > 0;) bits = (bits << 8) | d.data[d.p + i];
    d.p += sizeof(U);
    out = std::bit_cast<M>(bits);
  } else if constexpr (WireTypeOf<M>() == 0) {
    out = M{};
    uint64_t v = 0;
    if (Error e = d.Varint(v)) return e;
    if constexpr (std::is_same_v<M, bool>)
      out = v != 0;
    else
      out = static_cast<M>(v);  // int32 and uint32 keep the low 32 bits
  } else if constexpr (kIsRef<M>) {
    std::string_view s;
    if (Error e = d.Payload(s)) return e;
    return OwnedForRead(out).Unmarshal(s);
  } else {
    std::string_view s;
    if (Error e = d.Payload(s)) return e;
    return out.Unmarshal(s);
  }
  return {};
}

template <class V>
Error ReadMapEntry(Decoder& d, Map<V>& map) {
  std::string_view entry;
  if (Error e = d.Payload(entry)) return e;
  map.set_present();
  // Key (field 1) and value (field 2) are read within the entry's own bounds, whatever their
  // wire type; other fields are dropped.
  std::string key;
  V value{};
  Decoder in{reinterpret_cast<const uint8_t*>(entry.data()), entry.size(), 0, d.file};
  Error e = ReadFields(in, [&](size_t field_start, int32_t number, uint32_t) -> Error {
    if (number != 1 && number != 2) return SkipUnknown(in, field_start).error();
    std::string_view s;
    if (Error err = in.Payload(s)) return err;
    if (number == 1) {
      key.assign(s);
    } else if constexpr (std::is_same_v<V, std::string>) {
      value.assign(s);
    } else {
      value = NewRecord<typename RefTraits<V>::elem>();
      return value->Unmarshal(s);
    }
    return {};
  });
  if (e) return e;
  map.insert_or_assign(std::move(key), std::move(value));
  return {};
}

// How many fields with the key K follow one another from d's position on: the rest of a list
// that was written in one run, as writers do. Only keys and lengths are read.
template <class K>
size_t CountRun(const Decoder& d) {
  static_assert(K::value % 8 == 2 && K::size <= 2, "a run of length-delimited fields of one-byte or two-byte keys");
  size_t count = 0;
  for (size_t p = d.p; d.n - p > K::size;) {
    if (d.data[p] != static_cast<uint8_t>(K::value | (K::size > 1 ? 0x80 : 0))) break;
    if (K::size > 1 && d.data[p + 1] != static_cast<uint8_t>(K::value >> 7)) break;
    p += K::size;
    uint64_t len = 0;
    for (unsigned shift = 0; p < d.n && shift < 64; shift += 7) {
      const uint8_t b = d.data[p++];
      len |= uint64_t{b & 0x7Fu} << shift;
      if (b < 0x80) break;
    }
    // A length cut short by the end of the input, or longer than ten bytes, ends the run.
    if (d.data[p - 1] >= 0x80 || len > d.n - p) break;
    p += static_cast<size_t>(len);
    ++count;
  }
  return count;
}

template <Record R, size_t I>
Error ReadField(R& r, Decoder& d, uint32_t wire_type) {
  static constexpr auto& F = std::get<I>(Schema<R>::fields);
  using FT = std::remove_cvref_t<decltype(F)>;
  using M = typename FT::Member;
  M& v = FT::get(r);
  if constexpr (kIsList<M>) {
    using E = typename ListTraits<M>::elem;
    if (wire_type != WireTypeOf<E>()) return Error::New(WrongWireType(wire_type, F.member));
    if constexpr (WireTypeOf<E>() == 2 && Key<F.number, 2>::size <= 2) {
      // The first element of a list: room for the whole run of it at once.
      if (v.empty()) {
        Decoder at_next = d;
        std::string_view ignored;
        if (!at_next.Payload(ignored)) v.reserve(1 + CountRun<Key<F.number, 2>>(at_next));
      }
    }
    if constexpr (kIsRef<E>) {
      std::string_view s;
      if (Error err = d.Payload(s)) return err;
      return v.push_back(NewRecord<typename RefTraits<E>::elem>())->Unmarshal(s);
    } else {
      std::string_view s;
      if constexpr (std::is_same_v<E, std::string>) {
        if (Error err = d.Payload(s)) return err;
        v.push_back(std::string(s));
        return {};
      } else {
        if (Error err = d.Payload(s)) return err;
        return v.push_back(E{}).Unmarshal(s);
      }
    }
  } else if constexpr (kIsMap<M>) {
    if (wire_type != 2) return Error::New(WrongWireType(wire_type, F.member));
    return ReadMapEntry(d, v);
  } else {
    if (wire_type != WireTypeOf<M>()) return Error::New(WrongWireType(wire_type, F.member));
    return ReadValue(d, v);
  }
}

template <Record R>
using ReadFn = Error (*)(R&, Decoder&, uint32_t);

template <Record R>
constexpr auto MakeReadTable() {
  constexpr auto& fields = Schema<R>::fields;
  constexpr uint32_t max = std::apply([](const auto&... f) { return std::max({0u, f.number...}); }, fields);
  std::array<ReadFn<R>, max + 1> table{};
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((table[std::get<I>(fields).number] = &ReadField<R, I>), ...);
  }(std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>>{});
  return table;
}

template <Record R>
Error Decode(R& r, std::string_view data) {
  static constexpr auto table = MakeReadTable<R>();
  Decoder d{reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0, Schema<R>::file};
  return ReadFields(d, [&](size_t field_start, int32_t number, uint32_t wire_type) -> Error {
    if (wire_type == 4) return Error::New(EndGroup(Schema<R>::name));
    if (number <= 0) return Error::New(IllegalTag(Schema<R>::name, number, wire_type));
    if (static_cast<size_t>(number) < table.size() && table[number] != nullptr) return table[number](r, d, wire_type);
    const Result<std::string_view> field = SkipUnknown(d, field_start);
    if (!field.ok()) return field.error();
    if (!r.XXX_unrecognized) r.XXX_unrecognized.emplace();
    r.XXX_unrecognized->append(*field);
    return {};
  });
}

// ---- equality -------------------------------------------------------------

inline std::string_view BytesView(const Bytes& b) { return b ? std::string_view(*b) : std::string_view(); }

template <class M>
bool EqualValues(const M& a, const M& b) {
  if constexpr (std::is_same_v<M, Bytes>) {
    return BytesView(a) == BytesView(b);
  } else if constexpr (kIsRef<M>) {
    if (!a || !b) return !a && !b;
    return a->Equal(*b);
  } else if constexpr (kIsList<M>) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!EqualValues(a[i], b[i])) return false;
    return true;
  } else if constexpr (kIsMap<M>) {
    // Same number of entries, and every key of one present in the other with an equal value.
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a) {
      const auto* w = b.find(k);
      if (w == nullptr || !EqualValues(v, *w)) return false;
    }
    return true;
  } else if constexpr (Message<M>) {
    return a.Equal(b);
  } else {
    return a == b;  // floating point: -0 == 0, NaN equals nothing
  }
}

template <Record R>
bool EqualRecords(const R& a, const R& b) {
  return std::apply([&](const auto&... f) { return (EqualValues(f.get(a), f.get(b)) && ...); },
                    Schema<R>::fields) &&
         BytesView(a.XXX_unrecognized) == BytesView(b.XXX_unrecognized);
}

// ---- whole-record operations ------------------------------------------------

template <Record R>
std::string MarshalRecord(const R& r) {
  BackWriter w;
  WriteRecordBack(r, w);
  std::string out(w.Written(), '\0');
  w.Join(reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

}  // namespace korvo::core::v2::internal
