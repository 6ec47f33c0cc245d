/*
 * Sizes the slot array and refills it when it grows, placing each stored value by its high 32
 * bits.
 */
#include "SorvenixCore/store/NameTable.hpp"

namespace sorvenix::core {

// Doubling from minimumSlots keeps the count a power of two, which place() needs for its mask: 600
// names need 1200 slots and get 2048.
std::int64_t NameTable::slotsFor(std::int64_t names) {
  std::int64_t slots = minimumSlots;
  while (slots < 2 * names) slots *= 2;
  return slots;
}

void NameTable::place(std::uint64_t value) {
  std::uint64_t* s = slots_.data();
  const std::uint64_t mask = static_cast<std::uint64_t>(slots_.count()) - 1;
  std::uint64_t slot = (value >> 32) & mask;
  while (s[slot] != 0) slot = (slot + 1) & mask;
  s[slot] = value;
}

void NameTable::grow(std::int64_t names) {
  const Buffer<std::uint64_t> old = slots_;
  slots_ = Buffer<std::uint64_t>::zeroed(slotsFor(names));
  for (const std::uint64_t value : old.span()) {
    if (value != 0) place(value);
  }
}

}  // namespace sorvenix::core
