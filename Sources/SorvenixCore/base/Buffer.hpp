// Buffer<Element>: the growable array behind the large tables of the index.
//
// Elements live in one anonymous private mapping of whole pages, not on the
// heap. A Buffer is a counted reference to its storage: copies share the
// elements (there is no copy on write), and a copy that grows moves to a new,
// at least twice as large mapping while the other copies keep the old one
// mapped. Growth never uses mremap, because a snapshot reader (the name-order
// build) may still be reading the old storage while appends go on.
//
// Threads: a buffer has no lock. Buffers of an index are read and written
// under the index lock or by the one thread that owns them; concurrent reads
// of an unchanging buffer are safe. Only the reference count is atomic.
//
// Indices are not checked (debug builds assert them). A mapping that cannot be
// made stops the process with "out of address space (N bytes)".
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <type_traits>

#include "SorvenixCore/base/PageMapping.hpp"

namespace sorvenix::core {

namespace buffer_detail {

// From this size up, storage is whole huge pages: one fault in place of up
// to 512, for at most three quarters of a huge page more memory.
inline constexpr std::size_t hugeStorageBytes = pages::hugePageBytes / 4;

// Bytes mapped for n elements of the given stride: whole pages, at least one;
// from hugeStorageBytes up, whole huge pages.
inline std::size_t mappingBytes(std::int64_t n, std::size_t stride) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(n), stride, &bytes)) pages::outOfAddressSpace(UINT64_MAX);
  const std::size_t unit = bytes < hugeStorageBytes ? pages::pageSize() : pages::hugePageBytes;
  if (__builtin_add_overflow(bytes, unit - 1, &bytes)) pages::outOfAddressSpace(UINT64_MAX);
  bytes -= bytes % unit;
  return bytes <= unit ? unit : bytes;
}

}  // namespace buffer_detail

template <typename Element>
class Buffer {
  static_assert(std::is_trivially_copyable_v<Element>, "Buffer elements are copied as plain bytes");

 public:
  using value_type = Element;
  using iterator = Element*;
  using const_iterator = const Element*;

  // One mapping. base and capacity are fixed for the storage's life.
  struct Storage {
    Element* base = nullptr;
    std::int64_t capacity = 0;
    std::int64_t count = 0;
    std::size_t mapped = 0;  // not always what mappingBytes gives for capacity

    explicit Storage(std::int64_t requested) : mapped(buffer_detail::mappingBytes(requested, sizeof(Element))) {
      base = static_cast<Element*>(pages::mapAnonymous(mapped));
      capacity = static_cast<std::int64_t>(mapped / sizeof(Element));
    }
    ~Storage() { munmap(base, mapped); }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
  };

  // An empty buffer with one page of capacity.
  Buffer() : Buffer(0, Tag{}) {}

  // Storage for at least n elements; count 0.
  static Buffer withCapacity(std::int64_t n) { return Buffer(n, Tag{}); }

  // n elements that all read as zero bytes (the mapping is fresh).
  static Buffer zeroed(std::int64_t n) {
    Buffer b(n, Tag{});
    b.storage_->count = n;
    return b;
  }

  // n elements copied bytewise from source.
  static Buffer copying(const void* source, std::int64_t n) {
    Buffer b(n, Tag{});
    if (n > 0) std::memcpy(b.storage_->base, source, static_cast<std::size_t>(n) * sizeof(Element));
    b.storage_->count = n;
    return b;
  }

  // The elements of a range, in order.
  template <std::ranges::input_range R>
  static Buffer from(R&& range) {
    std::int64_t hint = 0;
    if constexpr (std::ranges::sized_range<R>) hint = static_cast<std::int64_t>(std::ranges::size(range));
    Buffer b(hint, Tag{});
    b.append(std::forward<R>(range));
    return b;
  }
  static Buffer from(std::initializer_list<Element> list) {
    return from(std::span<const Element>(list.begin(), list.size()));
  }

  std::int64_t count() const { return storage_->count; }
  std::int64_t capacity() const { return storage_->capacity; }
  std::int64_t usedBytes() const { return storage_->count * static_cast<std::int64_t>(sizeof(Element)); }
  bool isEmpty() const { return storage_->count == 0; }
  std::int64_t startIndex() const { return 0; }
  std::int64_t endIndex() const { return storage_->count; }

  // The storage this buffer refers to; copies that share it compare equal.
  const Storage* storage() const { return storage_.get(); }

  Element& operator[](std::int64_t i) {
    assert(i >= 0 && i < storage_->count);
    return storage_->base[i];
  }
  const Element& operator[](std::int64_t i) const {
    assert(i >= 0 && i < storage_->count);
    return storage_->base[i];
  }

  Element* data() { return storage_->base; }
  const Element* data() const { return storage_->base; }
  Element* begin() { return storage_->base; }
  Element* end() { return storage_->base + storage_->count; }
  const Element* begin() const { return storage_->base; }
  const Element* end() const { return storage_->base + storage_->count; }

  void append(const Element& element) {
    Storage* s = storage_.get();
    if (s->count == s->capacity) [[unlikely]] {
      const Element copy = element;  // element may live in the old storage
      grow(s->count + 1);
      s = storage_.get();
      s->base[s->count++] = copy;
      return;
    }
    s->base[s->count++] = element;
  }

  // Appends k contiguous elements with one growth to exactly count + k when
  // doubling is not enough; other ranges are appended one by one.
  template <std::ranges::input_range R>
  void append(R&& range) {
    if constexpr (std::ranges::contiguous_range<R> && std::ranges::sized_range<R>) {
      const auto k = static_cast<std::int64_t>(std::ranges::size(range));
      if (k == 0) return;
      const Element* src = std::ranges::data(range);
      if (capacity() < count() + k) {
        // The source may be this buffer's own storage: keep it mapped.
        std::shared_ptr<Storage> keep = storage_;
        grow(count() + k);
        appendRaw(src, k);
        return;
      }
      appendRaw(src, k);
    } else {
      for (auto&& e : range) append(static_cast<Element>(e));
    }
  }

  // Appends k elements that read as zero bytes without writing them: no
  // element beyond count is ever written (count never shrinks), so the
  // mapping's pages there are still fresh and untouched.
  void appendZeroed(std::int64_t k) {
    if (capacity() < count() + k) grow(count() + k);
    storage_->count += k;
  }

  void reserveCapacity(std::int64_t n) {
    if (capacity() < n) grow(n);
  }

  template <typename Body>
  decltype(auto) withUnsafeBufferPointer(Body&& body) const {
    return body(std::span<const Element>(storage_->base, static_cast<std::size_t>(storage_->count)));
  }
  template <typename Body>
  decltype(auto) withUnsafeMutableBufferPointer(Body&& body) {
    return body(std::span<Element>(storage_->base, static_cast<std::size_t>(storage_->count)));
  }
  // Always available: the elements are contiguous.
  template <typename Body>
  auto withContiguousStorageIfAvailable(Body&& body) const
      -> std::optional<decltype(body(std::span<const Element>()))> {
    return withUnsafeBufferPointer(std::forward<Body>(body));
  }

  std::span<const Element> span() const { return {storage_->base, static_cast<std::size_t>(storage_->count)}; }
  std::span<Element> mutableSpan() { return {storage_->base, static_cast<std::size_t>(storage_->count)}; }

 private:
  struct Tag {};
  Buffer(std::int64_t n, Tag) : storage_(std::make_shared<Storage>(n)) {}

  void appendRaw(const Element* src, std::int64_t k) {
    Storage* s = storage_.get();
    std::memcpy(s->base + s->count, src, static_cast<std::size_t>(k) * sizeof(Element));
    s->count += k;
  }

  // Moves to a new mapping of at least max(m, 2 × capacity) elements.
  void grow(std::int64_t m) {
    const std::int64_t request = std::max(m, 2 * storage_->capacity);
    auto next = std::make_shared<Storage>(request);
    const std::int64_t n = storage_->count;
    if (n > 0) std::memcpy(next->base, storage_->base, static_cast<std::size_t>(n) * sizeof(Element));
    next->count = n;
    storage_ = std::move(next);
  }

  std::shared_ptr<Storage> storage_;
};

}  // namespace sorvenix::core
