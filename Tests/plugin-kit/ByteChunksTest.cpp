/*
 * Checks the byte queue against a plain string that goes through the same appends and consumes.
 * After each step the size, the emptiness and the front bytes handed out by gather must match the
 * string; then the queue is drained the way a writer would do it. A second test covers swap,
 * release and clear, and that the queue can be filled again after the first two.
 */
#include "plugin-kit/ByteChunks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace sorvenix::kit {
namespace {

constexpr std::size_t chunk = ByteChunks::chunkBytes;

// What gather hands a writer, joined, taking as many entries as it gives.
std::string gathered(const ByteChunks& bytes) {
  // With four entries to fill, the result may be only the front part of a long queue, so callers
  // compare it with a prefix.
  std::string joined;
  iovec parts[4];
  const std::size_t n = bytes.gather(parts);
  for (std::size_t i = 0; i < n; ++i) joined.append(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
  return joined;
}

// Bytes that differ from position to position, so a byte out of place or
// repeated shows.
std::string pattern(std::size_t n, std::size_t seed) {
  std::string bytes(n, '\0');
  // The letters repeat every 23 bytes, and each seed shifts the start by 7: seed 1 begins at 'h',
  // seed 2 at 'o'. Successive appends therefore differ where they meet.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + (seed * 7 + i) % 23);
  return bytes;
}

struct Append {
  std::size_t bytes;
};
struct Consume {
  std::size_t bytes;
};
using Step = std::variant<Append, Consume>;

TEST(ByteChunks, HoldsWhatWasAppendedInOrderAcrossChunkBoundaries) {
  // No step consumes more than is held at that point. In "one byte past a chunk", consuming a
  // whole chunk leaves 1 byte, and the next append brings the size back to chunk + 1.
  const struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"small appends", {Append{3}, Append{70}, Consume{2}, Append{1}}},
      {"exactly one chunk, then all of it", {Append{chunk}, Consume{chunk}, Append{5}}},
      {"one byte past a chunk", {Append{chunk + 1}, Consume{chunk}, Append{chunk}}},
      {"a message longer than several chunks", {Append{10}, Append{3 * chunk + 17}, Consume{chunk + 3}}},
      {"consumed to a boundary, then refilled", {Append{chunk - 1}, Append{2}, Consume{chunk - 1}, Append{chunk}}},
      {"emptied and reused", {Append{100}, Consume{100}, Append{chunk + 50}, Consume{chunk + 50}, Append{7}}},
      {"nothing consumed of nothing", {Consume{0}, Append{0}, Consume{0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteChunks bytes;
    std::string model;
    std::size_t seed = 0;
    for (const Step& step : c.steps) {
      if (const auto* append = std::get_if<Append>(&step)) {
        const std::string added = pattern(append->bytes, ++seed);
        bytes.append(added);
        model += added;
      } else {
        const std::size_t n = std::get<Consume>(step).bytes;
        bytes.consume(n);
        model.erase(0, n);
      }
      ASSERT_EQ(bytes.size(), model.size());
      ASSERT_EQ(bytes.empty(), model.empty());
      // Four entries cover the front four chunks at most.
      ASSERT_EQ(gathered(bytes), model.substr(0, std::min(model.size(), gathered(bytes).size())));
      // The prefix check above would pass even if gather gave nothing, so this demands at least
      // one chunk's worth, or everything when less is held.
      ASSERT_GE(gathered(bytes).size(), std::min(model.size(), chunk));
    }
    // Consumed through gather the way a writer does, every byte comes out once.
    std::string written;
    while (!bytes.empty()) {
      const std::string front = gathered(bytes);
      written += front;
      bytes.consume(front.size());
    }
    EXPECT_EQ(written, model);
  }
}

TEST(ByteChunks, SwapAndReleaseLeaveBothSidesConsistent) {
  ByteChunks a, b;
  a.append(pattern(chunk + 9, 1));
  b.append("xyz");
  b.consume(3);  // b keeps an emptied chunk
  a.swap(b);
  EXPECT_TRUE(a.empty());
  // The emptied chunk that came over from b must not contribute any bytes.
  EXPECT_EQ(gathered(a), "");
  EXPECT_EQ(b.size(), chunk + 9);
  a.append("after swap");
  EXPECT_EQ(gathered(a), "after swap");
  b.release();
  EXPECT_TRUE(b.empty());
  b.append("again");
  EXPECT_EQ(gathered(b), "again");
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(gathered(b), "");
}

}  // namespace
}  // namespace sorvenix::kit
