// NameBits: one bit per name id for one search, such as the names that hold a
// needle. A bit rather than a byte per name: the table is fresh memory in a
// process's first search, and an eighth of the pages fault in an eighth of
// the time. The bits live in ScratchBytes.
//
// Threads: set() may be called from several threads at once (an atomic or
// on the bit's word, so chunks whose names share a word never lose a bit);
// test() and words() once the setting threads are done (the loop that set
// them has returned).
#pragma once

#include <atomic>
#include <cstdint>

#include "SorvenixCore/base/ScratchBytes.hpp"

namespace sorvenix::core {

class NameBits {
 public:
  // No names.
  NameBits() = default;
  // count names, every bit clear. Requires: count >= 0.
  explicit NameBits(std::int64_t count) : bytes_(wordCount(count) * 8, 0) {}

  void set(std::uint32_t name) {
    std::atomic_ref<std::uint64_t>(words()[name >> 6])
        .fetch_or(std::uint64_t{1} << (name & 63), std::memory_order_relaxed);
  }
  bool test(std::uint32_t name) const { return test(words(), name); }
  // The same on words() kept in a local, which a loop keeps in a register.
  static bool test(const std::uint64_t* words, std::uint32_t name) { return (words[name >> 6] >> (name & 63)) & 1; }

  // Word w holds the bits of names 64w ..< 64w + 64, lowest bit first; null
  // for a table of no names.
  std::uint64_t* words() { return reinterpret_cast<std::uint64_t*>(bytes_.data()); }
  const std::uint64_t* words() const { return reinterpret_cast<const std::uint64_t*>(bytes_.data()); }
  // Words for count names.
  static std::int64_t wordCount(std::int64_t count) { return (count + 63) / 64; }

 private:
  ScratchBytes bytes_;  // page-aligned, so the words are aligned
};

}  // namespace sorvenix::core
