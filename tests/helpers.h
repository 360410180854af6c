// Helpers shared by the record tests: wire bytes as hexadecimal, repeated text, the wire round
// trip of a record, and its JSON text; a call on a thread with a stack of a given size.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "korvo/util/error.h"

namespace korvo::testing {

// The bytes of a file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample event's file, examples/event.json, and its JSON text.
inline std::string SampleEventPath() { return std::string(KORVO_SOURCE_DIR) + "/examples/event.json"; }
inline std::string SampleEvent() { return ReadFile(SampleEventPath()); }

// Bytes as spaced upper-case hexadecimal ("0A 01 61").
inline std::string Hex(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// "0A 01 61" to its bytes; blanks are ignored, digits in either case.
inline std::string Unhex(std::string_view hex) {
  std::string out;
  int nibbles = 0, value = 0;
  for (char c : hex) {
    if (c == ' ') continue;
    value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    if (++nibbles % 2 == 0) {
      out += static_cast<char>(value);
      value = 0;
    }
  }
  return out;
}

// The text n times over.
inline std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The record encodes to `hex`, Size agrees, and the bytes decode into a record that encodes the
// same way; `equal` tells whether that decoded record is Equal to the original.
template <class R>
void ExpectWire(const R& r, std::string_view hex, bool equal = true) {
  const std::string bytes = r.Marshal();
  EXPECT_EQ(Hex(bytes), hex);
  EXPECT_EQ(r.Size(), bytes.size());
  R back;
  const Error err = back.Unmarshal(bytes);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(back.Equal(r), equal);
  EXPECT_EQ(Hex(back.Marshal()), hex);
}

// The record's JSON text, or "error: " and the message when the writer refuses it.
template <class R>
std::string Json(const R& r) {
  const Result<std::string> json = r.MarshalJSON();
  return json.ok() ? *json : "error: " + json.error().message();
}

// A record read from JSON text that must read.
template <class R>
R Read(std::string_view json) {
  R r;
  const Error err = r.UnmarshalJSON(json);
  EXPECT_FALSE(err) << json << ": " << err.message();
  return r;
}

// `text` broken at every place: each of its prefixes short of the whole, and `text` with each byte
// in turn replaced by 0x01 (which JSON allows nowhere raw: every such document fails with a syntax
// error), or with the bits of each byte in turn flipped.
enum class Corruption { kByteOne, kFlippedBits };
inline std::vector<std::string> BrokenForms(std::string_view text, Corruption corruption = Corruption::kByteOne) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    out.emplace_back(text.substr(0, i));
    std::string corrupt(text);
    corrupt[i] = corruption == Corruption::kByteOne ? '\x01' : static_cast<char>(~corrupt[i]);
    out.push_back(std::move(corrupt));
  }
  return out;
}

// Whether a record is deeply as `want`: Equal, and the same JSON and wire forms, which reach into
// the records it holds by reference.
template <class R>
class DeeplyAs {
 public:
  explicit DeeplyAs(const R& want) : want_(want), json_(Json(want)), wire_(want.Marshal()) {}
  bool operator()(const R& x) const { return x.Equal(want_) && Json(x) == json_ && x.Marshal() == wire_; }
  const std::string& json() const { return json_; }

 private:
  R want_;
  std::string json_, wire_;
};

// Reads each broken form of `json` into a record that make() fills, through a copy of it that shares
// its references: each read fails, and the record and the copy stay deeply as make() makes them.
// `json` itself, read whole, changes the record.
template <class Make>
void ExpectFailedReadsChangeNothing(Make make, std::string_view json) {
  const auto want = make();
  const DeeplyAs same(want);
  auto whole = make();
  ASSERT_FALSE(whole.UnmarshalJSON(json));
  ASSERT_FALSE(whole.Equal(want));
  for (const std::string& input : BrokenForms(json)) {
    auto kept = make();
    auto r = kept;
    const bool failed = static_cast<bool>(r.UnmarshalJSON(input));
    if (!failed || !same(r) || !same(kept)) {
      ADD_FAILURE() << (failed ? "changed by a failed read of " : "no error for ") << input << "\nnow: " << Json(r)
                    << "\nwas: " << same.json();
      return;  // one input tells the fault
    }
  }
}

// The elements of a list (or of any range), to compare with an expected vector.
template <class L>
auto Items(const L& list) {
  return std::vector<typename L::value_type>(list.begin(), list.end());
}

// Runs f() on a new thread whose stack is `stack` bytes, so that use of more stack than that shows
// as a crash, and returns once it is done; false when the thread could not be made.
template <class F>
bool RunOnThreadWithStack(size_t stack, F&& f) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  const bool made = pthread_attr_setstacksize(&attr, stack) == 0 &&
                    pthread_create(
                        &thread, &attr,
                        [](void* arg) -> void* {
                          (*static_cast<std::remove_reference_t<F>*>(arg))();
                          return nullptr;
                        },
                        &f) == 0;
  pthread_attr_destroy(&attr);
  if (made) pthread_join(thread, nullptr);
  return made;
}

}  // namespace korvo::testing
