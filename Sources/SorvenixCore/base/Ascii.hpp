// ASCII letter case: the A-Z lowering that folding gives pure-ASCII bytes and
// that readers apply on the fly to raw name bytes, which keep their case.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvenix::core {

// Whether the byte is one of a-z.
constexpr bool isLowerASCII(std::uint8_t b) { return static_cast<std::uint8_t>(b - 'a') < 26; }

// The byte with A-Z mapped to a-z; every other byte unchanged.
constexpr std::uint8_t lowerASCII(std::uint8_t b) {
  return static_cast<std::uint8_t>(b - 'A') < 26 ? static_cast<std::uint8_t>(b | 0x20) : b;
}
constexpr char lowerASCII(char c) { return static_cast<char>(lowerASCII(static_cast<std::uint8_t>(c))); }

// Appends the bytes with A-Z lowered.
inline void appendLoweredASCII(std::string_view bytes, std::string& into) {
  const std::size_t at = into.size();
  into.resize(at + bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) into[at + i] = lowerASCII(bytes[i]);
}

// The bytes with A-Z lowered.
inline std::string loweredASCII(std::string_view bytes) {
  std::string out;
  appendLoweredASCII(bytes, out);
  return out;
}

// Whether the m bytes at p, A-Z lowered, equal the m bytes at lowered.
inline bool equalsLoweredASCII(const std::uint8_t* p, const std::uint8_t* lowered, std::size_t m) {
  for (std::size_t i = 0; i < m; ++i) {
    if (lowerASCII(p[i]) != lowered[i]) return false;
  }
  return true;
}

// Whether bytes, A-Z lowered, equal `lowered`.
inline bool equalsLoweredASCII(std::string_view bytes, std::string_view lowered) {
  return bytes.size() == lowered.size() &&
         equalsLoweredASCII(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            reinterpret_cast<const std::uint8_t*>(lowered.data()), bytes.size());
}

// Whether a and b are equal once both have A-Z lowered.
inline bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
  }
  return true;
}

// Whether name is longer than suffix and ends in it, ASCII letters in either
// case. Requires: suffix in lower case.
inline bool endsInLoweredASCII(std::string_view name, std::string_view suffix) {
  return !suffix.empty() && name.size() > suffix.size() &&
         equalsLoweredASCII(name.substr(name.size() - suffix.size()), suffix);
}

}  // namespace sorvenix::core
