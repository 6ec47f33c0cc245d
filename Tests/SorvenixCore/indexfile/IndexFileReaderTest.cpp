#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "Support/TemporaryFolder.hpp"
#include "SorvenixCore/indexfile/IndexFileReader.hpp"

namespace sorvenix::core {
namespace {

using sorvenix::testing::TemporaryFolder;

template <typename T>
void appendSection(std::string& file, const std::vector<T>& elements) {
  const auto n = static_cast<std::int64_t>(elements.size());
  file.append(reinterpret_cast<const char*>(&n), sizeof n);
  file.append(reinterpret_cast<const char*>(elements.data()), elements.size() * sizeof(T));
}

// A file of three sections: 9 MiB of bytes (more than two read pieces, not
// a whole number of pages), 3 MiB of 32-bit words at an odd offset, and a
// small section.
struct ThreeSections {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> words;
  std::vector<std::uint32_t> tail{7, 8, 9};
  std::string file;

  ThreeSections() {
    bytes.resize((9 << 20) + 5);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 4099);
    words.resize((3 << 20) / 4);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint32_t>(i * 2654435761u);
    appendSection(file, bytes);
    appendSection(file, words);
    appendSection(file, tail);
  }
};

class IndexFileReaderTest : public ::testing::Test {
 protected:
  TemporaryFolder tmp;
  ThreeSections sections;

  int openWritten(const std::string& bytes) {
    const int fd = open(tmp.write("sections.bin", bytes).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
  }
};

TEST_F(IndexFileReaderTest, LargeSectionsArriveWholeAlsoWhenTheCallerDropsOne) {
  const int fd = openWritten(sections.file);
  IndexFileReader reader(fd, static_cast<std::int64_t>(sections.file.size()));
  auto bytes = reader.buffer<std::uint8_t>();
  ASSERT_TRUE(bytes);
  // Dropped before the read: the reader must not write into freed memory.
  ASSERT_TRUE(reader.buffer<std::uint32_t>());
  auto tail = reader.array<std::vector<std::uint32_t>>();
  ASSERT_TRUE(tail);
  ASSERT_TRUE(reader.finish());
  close(fd);
  ASSERT_EQ(bytes->count(), static_cast<std::int64_t>(sections.bytes.size()));
  EXPECT_EQ(std::memcmp(bytes->data(), sections.bytes.data(), sections.bytes.size()), 0);
  EXPECT_EQ(*tail, sections.tail);

  // The same words read again, kept this time.
  const int again = openWritten(sections.file);
  IndexFileReader second(again, static_cast<std::int64_t>(sections.file.size()));
  second.setPosition(8 + static_cast<std::int64_t>(sections.bytes.size()));
  auto words = second.buffer<std::uint32_t>();
  ASSERT_TRUE(words);
  ASSERT_TRUE(second.finish());
  close(again);
  ASSERT_EQ(words->count(), static_cast<std::int64_t>(sections.words.size()));
  EXPECT_EQ(std::memcmp(words->data(), sections.words.data(), sections.words.size() * 4), 0);
}

// Every piece of a checked section is checked once, as read; a check that
// waits for another section sees all of it; a check that says no fails the
// reading.
TEST_F(IndexFileReaderTest, PieceChecksSeeWhatTheyWaitFor) {
  for (const bool refuse : {false, true}) {
    const int fd = openWritten(sections.file);
    IndexFileReader reader(fd, static_cast<std::int64_t>(sections.file.size()));
    auto bytes = reader.buffer<std::uint8_t>();
    auto words = reader.buffer<std::uint32_t>();
    ASSERT_TRUE(bytes && words);
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> byteRanges;
    std::int64_t wordPieces = 0;
    reader.checkPieces(
        0,
        [&](std::int64_t first, std::int64_t end) {
          const bool wordsRead = std::memcmp(words->data(), sections.words.data(), sections.words.size() * 4) == 0;
          const bool piecesRead = std::memcmp(bytes->data() + first, sections.bytes.data() + first,
                                              static_cast<std::size_t>(end - first)) == 0;
          std::lock_guard lock(mutex);
          byteRanges.emplace_back(first, end);
          return wordsRead && piecesRead && !(refuse && first > 0);
        },
        1);
    reader.checkPieces(1, [&](std::int64_t first, std::int64_t end) {
      std::lock_guard lock(mutex);
      ++wordPieces;
      return first % (IndexFileReader::pieceBytes / 4) == 0 && end <= static_cast<std::int64_t>(sections.words.size());
    });
    EXPECT_EQ(reader.finish(), !refuse);
    close(fd);
    if (refuse) continue;
    std::sort(byteRanges.begin(), byteRanges.end());
    std::int64_t covered = 0;
    for (const auto& [first, end] : byteRanges) {
      EXPECT_EQ(first, covered);
      covered = end;
    }
    EXPECT_EQ(covered, static_cast<std::int64_t>(sections.bytes.size()));
    EXPECT_EQ(byteRanges.size(), 5u);
    EXPECT_EQ(wordPieces, 2);
  }
}

TEST_F(IndexFileReaderTest, CountsBeyondTheFileAndShrunkFilesFail) {
  // The file as the reader was told it is, then cut short before the read.
  const int fd = openWritten(sections.file);
  IndexFileReader reader(fd, static_cast<std::int64_t>(sections.file.size()));
  ASSERT_TRUE(reader.buffer<std::uint8_t>());
  ASSERT_EQ(truncate((tmp / "sections.bin").c_str(), 1 << 20), 0);
  EXPECT_FALSE(reader.finish());
  close(fd);

  // A count claiming one byte more than the file holds.
  std::string claims = sections.file.substr(0, 8 + sections.bytes.size() - 1);
  const int cut = openWritten(claims);
  IndexFileReader refusing(cut, static_cast<std::int64_t>(claims.size()));
  EXPECT_FALSE(refusing.buffer<std::uint8_t>());
  EXPECT_TRUE(refusing.finish());  // nothing was queued
  close(cut);
}

}  // namespace
}  // namespace sorvenix::core
