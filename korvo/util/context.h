// Request contexts: values that travel with a request, each found by its key. A key is a value of
// any copyable type with ==; a lookup finds a value only under a key of the very same type that
// compares equal, so keys of different types never meet (an enumeration with the value 2 and the
// integer 2 are different keys). Contexts are immutable and cheap to copy: WithValue makes a new
// context that shares everything the old one holds.
#pragma once

#include <any>
#include <concepts>
#include <memory>
#include <utility>

#include "korvo/util/sole_holder.h"

namespace korvo {

template <class K>
concept ContextKey = std::copy_constructible<K> && std::equality_comparable<K>;

class Context {
 public:
  // The empty context: it holds nothing.
  Context() = default;
  Context(const Context&) = default;
  Context(Context&&) noexcept = default;
  // The old values are let go of by `other`'s destructor.
  Context& operator=(Context other) noexcept {
    node_.swap(other.node_);
    return *this;
  }
  // Lets go of a long chain of values one link at a time, never recursively: a link that no other
  // context holds gives up its parent before it goes.
  ~Context() {
    while (node_ && SoleHolder(node_)) node_ = std::move(node_->parent);
  }

  // A new context holding what this one holds and `value` under `key`; the new value hides any
  // value this one holds under the same key.
  template <ContextKey K>
  Context WithValue(K key, std::any value) const {
    return Context(std::make_shared<Node>(Node{std::move(key), std::move(value), node_}));
  }

  // The value under `key` (the one added last), or null when the context holds none.
  template <ContextKey K>
  const std::any* Value(const K& key) const {
    for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
      const K* k = std::any_cast<K>(&n->key);
      if (k != nullptr && *k == key) return &n->value;
    }
    return nullptr;
  }

 private:
  struct Node {
    std::any key;
    std::any value;
    std::shared_ptr<Node> parent;
  };
  explicit Context(std::shared_ptr<Node> node) : node_(std::move(node)) {}

  std::shared_ptr<Node> node_;
};

}  // namespace korvo
