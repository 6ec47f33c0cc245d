#include "SorvenixCore/spelling/HanScreen.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Platform/Dispatch/ProcessorCount.hpp"
#include "SorvenixCore/base/PoolScan.hpp"
#include "SorvenixCore/spelling/SpelledNames.hpp"
#include "Support/TextBytes.hpp"

namespace sorvenix::core {
namespace {

using sorvenix::testing::utf8;

bool hasLeadByte(std::string_view s) {
  for (const char c : s) {
    if (isHanLeadByte(static_cast<std::uint8_t>(c))) return true;
  }
  return false;
}

TEST(HanScreen, NextLeadByteAtEveryOffset) {
  // High bytes that are not lead bytes around the one that is, so that the
  // block screens see them too.
  const std::uint8_t others[] = {'a', 0, 0x80, 0xBF, 0xC3, 0xE2, 0xEA, 0xEF, 0xFF};
  for (std::size_t n = 0; n <= 150; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {
      // An exact-size buffer, so that a read past the end shows under AddressSanitizer.
      std::vector<std::uint8_t> bytes(n);
      for (std::size_t i = 0; i < n; ++i) bytes[i] = others[(i * 7 + n) % std::size(others)];
      if (at < n) bytes[at] = static_cast<std::uint8_t>(0xE3 + (at + n) % 7);
      for (const std::size_t from : {std::size_t{0}, std::size_t{1}, at, at + 1}) {
        if (from > n) continue;
        const std::size_t expected = from <= at ? at : n;
        ASSERT_EQ(nextHanLeadByte(bytes.data(), from, n), expected) << "n " << n << " at " << at << " from " << from;
      }
    }
  }
}

TEST(HanScreen, MayHoldHanOnTheBytesOfIdeographs) {
  struct Case {
    std::string name;
    bool may;
  };
  const Case cases[] = {
      {"", false},
      {"plain.txt", false},
      {"\xE3\x80\x80", false},  // U+3000 ideographic space
      {"あいう.txt", false},    // kana (E3 81...E3 83)
      {"ㄅㄚ1", false},         // Bopomofo (E3 84)
      {"\xE4\xB7\x80", false},  // U+4DC0, a Yijing hexagram
      {"\xEA\x80\x80", false},  // U+A000, Yi
      {"\xE5", false},          // a lead byte at the very end
      {"\xE3\x90\x80", true},   // U+3400, first of extension A
      {"\xE4\xB6\xBF", true},   // U+4DBF, last of extension A
      {"\xE4\xB8\x80", true},   // U+4E00
      {"\xE9\xBF\xBF", true},   // U+9FFF
      {"北京.txt", true},
      {"あ\xEF\xA4\x80", true},      // U+F900, composes to U+8C48
      {"あ\xF0\xAF\xA0\x80", true},  // U+2F800, composes to U+4E3D
  };
  for (const Case& c : cases) EXPECT_EQ(mayHoldHan(c.name), c.may) << c.name;
}

TEST(HanScreen, ANameItTurnsAwayHasNoSpelling) {
  // Every character whose UTF-8 form has a lead byte, alone and between
  // ASCII words: the screen lets every spelled one through.
  for (char32_t c = 0x3000; c < 0xA000; ++c) {
    const std::string alone = utf8(c);
    const std::string between = "a" + alone + "b";
    const bool han = (c >= 0x3400 && c <= 0x4DBF) || c >= 0x4E00;
    ASSERT_EQ(mayHoldHan(alone), han) << std::hex << static_cast<std::uint32_t>(c);
    if (han) continue;
    SpelledNames s;
    s.add(1, between);
    ASSERT_EQ(s.recordCount(), 0u) << std::hex << static_cast<std::uint32_t>(c);
  }
  // Compatibility ideographs are read after composition.
  SpelledNames s;
  s.add(1, "あ\xEF\xA4\x80");
  EXPECT_EQ(s.recordCount(), 1u);
}

struct ScreenedPool {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> starts;

  std::string_view name(std::size_t i) const {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
    return {reinterpret_cast<const char*>(bytes.data()) + starts[i], end - 1 - starts[i]};
  }
};

// The screen one name at a time.
std::vector<std::uint32_t> screenedOneByOne(const ScreenedPool& pool, std::size_t firstName) {
  std::vector<std::uint32_t> ids;
  for (std::size_t i = firstName; i < pool.starts.size(); ++i) {
    if (hasLeadByte(pool.name(i)) && mayHoldHan(pool.name(i))) ids.push_back(static_cast<std::uint32_t>(i));
  }
  return ids;
}

TEST(HanScreen, NamesToSpellAgreesAcrossChunkBoundaries) {
  // 3.25 MiB of 32-byte names: three chunks, whose boundaries fall on name starts.
  constexpr std::size_t width = 32;
  constexpr std::size_t count = (13u << 18) / width;
  ScreenedPool pool;
  for (std::size_t i = 0; i < count; ++i) {
    pool.starts.push_back(static_cast<std::uint32_t>(pool.bytes.size()));
    pool.bytes.insert(pool.bytes.end(), width - 1, static_cast<std::uint8_t>('a' + i % 26));
    pool.bytes.push_back(0);
  }
  const auto total = static_cast<std::int64_t>(pool.bytes.size());
  const std::vector<std::int64_t> bounds = poolChunkBoundaries(pool.bytes.data(), total, 8);
  ASSERT_EQ(bounds.size(), 4u);

  // Names that may and may not be spelled, at a varying offset inside their
  // name: on both sides of each chunk boundary, at the pool's ends, and
  // scattered.
  const std::string kinds[] = {"北京", "あい", "\xE4\xB7\x80", "ㄅ\xEF\xA4\x80", "\xE9\xBF\xBF"};
  std::mt19937 rng(11);
  std::vector<std::size_t> marked{count - 1, 3, 2, 1};
  for (std::size_t b = 1; b + 1 < bounds.size(); ++b) {
    const std::size_t at = static_cast<std::size_t>(bounds[b]) / width;
    ASSERT_EQ(pool.starts[at], bounds[b]);
    marked.insert(marked.end(), {at - 1, at});
  }
  for (int i = 0; i < 400; ++i) marked.push_back(1 + rng() % (count - 1));
  for (std::size_t next = 5'000; next < 5'040; ++next) marked.push_back(next);  // neighbours
  for (std::size_t k = 0; k < marked.size(); ++k) {
    const std::string& text = kinds[k % std::size(kinds)];
    const std::size_t offset = k % 3 == 0 ? 0 : (marked[k] * 5) % (width - text.size());
    std::copy(text.begin(), text.end(), pool.bytes.begin() + pool.starts[marked[k]] + offset);
  }

  for (const int processors : {1, 8}) {
    const platform::ScopedProcessorCount scoped(processors);
    for (const std::size_t first : {std::size_t{1}, static_cast<std::size_t>(bounds[1]) / width, count - 1}) {
      const std::vector<std::uint32_t> expected = screenedOneByOne(pool, first);
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(namesToSpell(pool.bytes.data(), total, pool.starts, static_cast<std::int64_t>(first)), expected)
          << processors << " processors, from name " << first;
    }
  }
}

}  // namespace
}  // namespace sorvenix::core
