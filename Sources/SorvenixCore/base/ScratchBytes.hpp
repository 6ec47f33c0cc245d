// ScratchBytes: a byte array that lives for one search, such as its per-name
// tables (NameBits, MatchedNames), every byte set to one value when made.
//
// Fresh heap memory costs a page fault per 4 KiB when first touched, and on
// some machines those faults, not the work, make up much of a process's first
// search. So the bytes come from whole anonymous mappings whose pages are
// faulted in with one madvise(MADV_POPULATE_WRITE) call (kernels without it
// fault them one by one), and an array's mapping is kept when the array goes,
// for the next array that fits in it: up to four mappings are kept, the
// smallest dropped first; their pages stay resident.
//
// Ownership and threads: an array belongs to its owner alone (move-only);
// several threads may write different bytes of it at once. The kept
// mappings are shared by the process behind one mutex, taken once when an
// array is made and once when it goes, never per byte. A mapping that cannot
// be made stops the process with "out of address space (N bytes)".
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace sorvenix::core {

class ScratchBytes {
 public:
  // No bytes.
  ScratchBytes() = default;
  // count bytes, each equal to fill. No mapping is made for count 0.
  // Requires: count >= 0.
  ScratchBytes(std::int64_t count, std::uint8_t fill);
  ~ScratchBytes() { release(); }

  ScratchBytes(ScratchBytes&& other) noexcept;
  ScratchBytes& operator=(ScratchBytes&& other) noexcept;
  ScratchBytes(const ScratchBytes&) = delete;
  ScratchBytes& operator=(const ScratchBytes&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Null when empty; else page-aligned.
  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_; }
  std::uint8_t& operator[](std::size_t i) {
    assert(i < size_);
    return bytes_[i];
  }
  std::uint8_t operator[](std::size_t i) const {
    assert(i < size_);
    return bytes_[i];
  }

  // Gives the mapping back to the kept ones; the array is empty afterwards.
  void release();

  // Mappings kept for later arrays now (for tests).
  static int keptMappings();

 private:
  std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes of the mapping
};

}  // namespace sorvenix::core
