// FoldedFormMap: name id -> location of the name's stored folded form.
//
// The value packs (offset in the folded-form array << 32) | length. Names
// receive folded forms in increasing id order (interning, loading and
// compaction all go upwards), so the map is a vector sorted by id: appends are
// O(1), look-ups a binary search, 16 bytes per element, and it saves in order.
// An out-of-order insert still works (it moves the tail).
//
// Threads: no lock of its own; it is part of a FileIndex and guarded by the
// index lock. Concurrent reads are safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace sorvenix::core {

class FoldedFormMap {
 public:
  struct Element {
    std::int32_t id;
    std::uint64_t value;
  };

  // Offset and length of a packed value.
  static std::uint64_t offsetOf(std::uint64_t value) { return value >> 32; }
  static std::uint64_t lengthOf(std::uint64_t value) { return value & 0xFFFFFFFFu; }
  static std::uint64_t pack(std::uint64_t offset, std::uint64_t length) { return (offset << 32) | length; }

  // The value stored for id, or nullptr.
  const std::uint64_t* find(std::int32_t id) const {
    if (!elements_.empty() && elements_.back().id == id) return &elements_.back().value;
    auto it = lowerBound(id);
    return it != elements_.end() && it->id == id ? &it->value : nullptr;
  }
  bool contains(std::int32_t id) const { return find(id) != nullptr; }

  // Sets the value of id (replacing an existing one).
  void insert(std::int32_t id, std::uint64_t value) {
    if (elements_.empty() || elements_.back().id < id) {
      elements_.push_back({id, value});
      return;
    }
    auto it = std::lower_bound(elements_.begin(), elements_.end(), id,
                               [](const Element& e, std::int32_t k) { return e.id < k; });
    if (it != elements_.end() && it->id == id) {
      it->value = value;
    } else {
      elements_.insert(it, {id, value});
    }
  }

  std::int64_t size() const { return static_cast<std::int64_t>(elements_.size()); }
  std::int64_t capacity() const { return static_cast<std::int64_t>(elements_.capacity()); }
  bool empty() const { return elements_.empty(); }
  void clear() { elements_.clear(); }
  void reserve(std::int64_t n) { elements_.reserve(static_cast<std::size_t>(n)); }
  void shrinkToFit() { elements_.shrink_to_fit(); }

  // Elements in increasing id order.
  std::vector<Element>::const_iterator begin() const { return elements_.begin(); }
  std::vector<Element>::const_iterator end() const { return elements_.end(); }

  friend bool operator==(const FoldedFormMap& a, const FoldedFormMap& b) {
    return std::equal(a.elements_.begin(), a.elements_.end(), b.elements_.begin(), b.elements_.end(),
                      [](const Element& x, const Element& y) { return x.id == y.id && x.value == y.value; });
  }

 private:
  std::vector<Element>::const_iterator lowerBound(std::int32_t id) const {
    return std::lower_bound(elements_.begin(), elements_.end(), id,
                            [](const Element& e, std::int32_t k) { return e.id < k; });
  }

  std::vector<Element> elements_;
};

}  // namespace sorvenix::core
