#include "SorvenixCore/base/ScratchBytes.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "SorvenixCore/base/PageMapping.hpp"

namespace sorvenix::core {

namespace {

constexpr std::size_t kMaxKept = 4;

struct Mapping {
  std::uint8_t* bytes = nullptr;
  std::size_t mapped = 0;
};

std::size_t roundedUp(std::size_t n, std::size_t unit) {
  std::size_t rounded = 0;
  if (__builtin_add_overflow(n, unit - 1, &rounded)) return 0;
  return rounded - rounded % unit;
}

// A fresh mapping of at least n bytes (n > 0), its pages faulted in.
// Small pages only: a huge page is faster to fault in when the kernel has
// one free, but on a busy machine it may first compact memory for
// milliseconds.
Mapping mapped(std::size_t n) {
  const std::size_t bytes = roundedUp(n, pages::pageSize());
  if (bytes == 0) pages::outOfAddressSpace(n);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) pages::outOfAddressSpace(bytes);
  pages::prefault(p, bytes);
  return {static_cast<std::uint8_t*>(p), bytes};
}

// The mappings kept for later arrays.
class Kept {
 public:
  // The smallest kept mapping of at least n bytes, else a new one.
  Mapping take(std::size_t n) {
    {
      std::lock_guard lock(mutex_);
      auto best = mappings_.end();
      for (auto it = mappings_.begin(); it != mappings_.end(); ++it) {
        if (it->mapped >= n && (best == mappings_.end() || it->mapped < best->mapped)) best = it;
      }
      if (best != mappings_.end()) {
        const Mapping found = *best;
        mappings_.erase(best);
        return found;
      }
    }
    return mapped(n);
  }

  // Keeps m; when that makes too many, unmaps the smallest.
  void give(const Mapping& m) {
    Mapping dropped;
    {
      std::lock_guard lock(mutex_);
      mappings_.push_back(m);
      if (mappings_.size() <= kMaxKept) return;
      const auto smallest = std::min_element(mappings_.begin(), mappings_.end(),
                                             [](const Mapping& a, const Mapping& b) { return a.mapped < b.mapped; });
      dropped = *smallest;
      mappings_.erase(smallest);
    }
    munmap(dropped.bytes, dropped.mapped);
  }

  int count() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(mappings_.size());
  }

 private:
  std::mutex mutex_;
  std::vector<Mapping> mappings_;  // guarded by mutex_
};

Kept& kept() {
  // Never destroyed: arrays may be released while the process exits.
  static Kept* const mappings = new Kept();
  return *mappings;
}

}  // namespace

ScratchBytes::ScratchBytes(std::int64_t count, std::uint8_t fill) {
  assert(count >= 0);
  if (count <= 0) return;
  const auto n = static_cast<std::size_t>(count);
  const Mapping m = kept().take(n);
  bytes_ = m.bytes;
  size_ = n;
  mapped_ = m.mapped;
  std::memset(bytes_, fill, n);
}

ScratchBytes::ScratchBytes(ScratchBytes&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

ScratchBytes& ScratchBytes::operator=(ScratchBytes&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void ScratchBytes::release() {
  if (!bytes_) return;
  kept().give({bytes_, mapped_});
  bytes_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

int ScratchBytes::keptMappings() { return kept().count(); }

}  // namespace sorvenix::core
