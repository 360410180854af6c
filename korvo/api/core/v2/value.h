// The value model of the records: byte strings that may be absent, shared
// references, and lists and maps that remember whether they were ever set
// (JSON writes an absent list as null and a present empty one as []).
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvo/api/core/v2/internal/record_alloc.h"

namespace korvo::core::v2 {

// A byte string that may be absent; a field met on the wire is present even when empty.
using Bytes = std::optional<std::string>;

// A reference to a record that may be absent; copies of a holder share it.
template <class T>
using Ref = std::shared_ptr<T>;

// What a list or map is made present and empty with: `r.Verbs = kEmpty;` (JSON writes []).
// Empty braces are the default value, as for any C++ type: `r.Verbs = {};` makes it absent (JSON
// writes null).
struct EmptyTag {
  explicit constexpr EmptyTag() = default;
};
inline constexpr EmptyTag kEmpty{};

// A list with a presence flag. It is absent by default (and after `= {}`); adding an element,
// assigning a braced list of one or more elements, or assigning kEmpty makes it present;
// range-for works on an absent list. Its storage, like a map's nodes, comes from the thread's
// cache of freed blocks (see internal/record_alloc.h): a decoded event holds many short lists.
template <class T>
class List {
 public:
  using value_type = T;
  using vector_type = std::vector<T, internal::CachedAllocator<T>>;
  using iterator = typename vector_type::iterator;
  using const_iterator = typename vector_type::const_iterator;

  List() = default;
  List(EmptyTag) noexcept : present_(true) {}  // NOLINT: implicit on purpose
  List(std::initializer_list<T> items) : items_(items), present_(true) {}
  explicit List(const std::vector<T>& items) : items_(items.begin(), items.end()), present_(true) {}

  bool present() const noexcept { return present_; }
  void set_present() noexcept { present_ = true; }
  bool empty() const noexcept { return items_.empty(); }
  size_t size() const noexcept { return items_.size(); }

  T& push_back(T value) {
    present_ = true;
    return items_.emplace_back(std::move(value));
  }
  template <class... A>
  T& emplace_back(A&&... args) {
    present_ = true;
    return items_.emplace_back(std::forward<A>(args)...);
  }
  void clear() noexcept { items_.clear(); }  // keeps presence
  void reset() noexcept {                    // back to absent
    items_.clear();
    present_ = false;
  }
  void reserve(size_t n) { items_.reserve(n); }

  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  T& back() { return items_.back(); }
  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  std::span<const T> items() const noexcept { return items_; }

 private:
  vector_type items_;
  bool present_ = false;
};

// Makes `to` hold copies of the elements of `from`, in its own storage. When `from` has none,
// `to` is emptied and keeps its presence: an absent list stays absent, a present one present.
template <class T>
void CopyEntries(List<T>& to, const List<T>& from) {
  if (&to == &from) return;
  to.clear();
  to.reserve(from.size());
  for (const T& e : from) to.push_back(e);
}

// A map with a presence flag, kept in key order (which serves every
// "unspecified order" of map walks and gives sorted JSON keys for free). Presence as for List:
// absent by default and after `= {}`, present once an entry is added or kEmpty assigned.
template <class V>
class Map {
 public:
  using map_type =
      std::map<std::string, V, std::less<>, internal::CachedAllocator<std::pair<const std::string, V>>>;
  using const_iterator = typename map_type::const_iterator;
  using iterator = typename map_type::iterator;

  Map() = default;
  Map(EmptyTag) noexcept : present_(true) {}  // NOLINT: implicit on purpose
  Map(std::initializer_list<typename map_type::value_type> entries) : entries_(entries), present_(true) {}

  bool present() const noexcept { return present_; }
  void set_present() noexcept { present_ = true; }
  bool empty() const noexcept { return entries_.empty(); }
  size_t size() const noexcept { return entries_.size(); }

  V& operator[](std::string key) {
    present_ = true;
    return entries_[std::move(key)];
  }
  // Inserts or replaces; keys that arrive in order (as they are written) go in at the end without
  // a search.
  void insert_or_assign(std::string key, V value) {
    present_ = true;
    if (entries_.empty() || entries_.rbegin()->first < key) {
      entries_.emplace_hint(entries_.end(), std::move(key), std::move(value));
    } else {
      entries_.insert_or_assign(std::move(key), std::move(value));
    }
  }
  const V* find(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  void reset() noexcept {
    entries_.clear();
    present_ = false;
  }

  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

 private:
  map_type entries_;
  bool present_ = false;
};

}  // namespace korvo::core::v2
