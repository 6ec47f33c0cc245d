/*
 * Checks that a regular file opens as a view of its bytes, cut at the given bound, and that a
 * FIFO, a folder and a missing path yield no object.
 */
#include "Platform/Files/MappedFile.hpp"

#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace sorvenix::platform::files {
namespace {

using testing::TemporaryFolder;

TEST(MappedFile, MapsUpToTheBoundAndOnlyRegularFiles) {
  TemporaryFolder folder;
  const std::string path = folder.write("data", std::string(10000, 'a') + "tail");
  const std::optional<MappedFile> whole = MappedFile::open(path, 1 << 20);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->bytes().size(), 10004u);
  EXPECT_EQ(whole->bytes().substr(10000), "tail");

  std::optional<MappedFile> cut = MappedFile::open(path, 4096);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->bytes(), std::string(4096, 'a'));

  // mmap rejects a length of zero, so an empty file is a case of its own: it opens, with no bytes.
  const std::optional<MappedFile> empty = MappedFile::open(folder.write("empty", ""), 100);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->bytes().empty());

  const std::string fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(MappedFile::open(fifo, 100));  // refused at once, never waiting for a writer
  EXPECT_FALSE(MappedFile::open(folder.path(), 100));
  EXPECT_FALSE(MappedFile::open(folder / "missing", 100));

  // Moving hands the mapping over; the moved-from object holds nothing.
  MappedFile moved = std::move(*cut);
  EXPECT_EQ(moved.bytes().size(), 4096u);
  // The optional stays engaged after its content is moved out, so cut may still be dereferenced.
  EXPECT_TRUE(cut->bytes().empty());
}

}  // namespace
}  // namespace sorvenix::platform::files
