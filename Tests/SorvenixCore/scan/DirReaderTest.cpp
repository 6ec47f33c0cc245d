/*
 * Checks how DirReader lists one folder into a NameBatch and how its probe describes a single
 * path. Real folders are built in a temporary place, listed, and compared as a map from name to
 * its two flags. Mounts come from a table parsed out of text, so nothing has to be mounted. Errors
 * come from fake calls put in place of the system's, steered by counters at file level that a test
 * sets before it reads.
 */
#include "SorvenixCore/scan/DirReader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "Support/DeepTree.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::core {
namespace {

namespace dirlisting = platform::dirlisting;
using Listing = std::map<std::string, std::pair<bool, bool>>;  // name -> (isDir, isMount)

// The map sorts by name, so a comparison does not depend on the order in which the folder is read.
// A name listed twice would collapse into one entry, which is why the first test checks count() as
// well.
Listing listingOf(const NameBatch& batch) {
  Listing out;
  batch.forEach([&](std::int64_t i, std::string_view name) {
    out[std::string(name)] = {batch.isDir[static_cast<std::size_t>(i)] != 0,
                              batch.isMount[static_cast<std::size_t>(i)] != 0};
  });
  return out;
}

// mountinfo writes a space in a path as \040.
std::string escaped(const std::string& path) {
  std::string out;
  for (char c : path) out += c == ' ' ? std::string("\\040") : std::string(1, c);
  return out;
}

TEST(DirReader, ListsChildrenWithKindAndMountStatus) {
  sorvenix::testing::TemporaryFolder tmp;
  tmp.folder("dir/inner");
  tmp.folder("mnt");
  tmp.folder("empty");
  tmp.write("file", "");
  tmp.write("caf\xe9", "");
  tmp.link("link-to-dir", tmp / "dir");
  // A tmpfs on tmp/mnt, as the mount table would show it.
  auto mounts = std::make_shared<const dirlisting::MountTable>(dirlisting::MountTable::parse(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:40 / " + escaped(tmp / "mnt") + " rw - tmpfs none rw\n"));
  DirReader reader(dirlisting::systemCalls(), mounts);
  NameBatch batch;

  EXPECT_EQ(reader.read(tmp.path(), batch), 0);
  // The link is listed as no folder although its target is one, and the lone byte \xe9, which is
  // not valid UTF-8, comes back unchanged.
  const Listing expected = {{"dir", {true, false}},   {"mnt", {true, true}},       {"empty", {true, false}},
                            {"file", {false, false}}, {"caf\xe9", {false, false}}, {"link-to-dir", {false, false}}};
  EXPECT_EQ(listingOf(batch), expected);
  EXPECT_EQ(batch.count(), 6);

  // The batch is reset by every listing.
  EXPECT_EQ(reader.read(tmp / "empty", batch), 0);
  EXPECT_EQ(batch.count(), 0);
  EXPECT_TRUE(batch.names.empty());

  // A symbolic link given as the path is followed.
  EXPECT_EQ(reader.read(tmp / "link-to-dir", batch), 0);
  EXPECT_EQ(listingOf(batch), (Listing{{"inner", {true, false}}}));

  // The batch still holds inner from the listing above, so a count of 0 shows that a failed read
  // clears it too.
  EXPECT_EQ(reader.read(tmp / "file", batch), ENOTDIR);
  EXPECT_EQ(batch.count(), 0);
  EXPECT_EQ(reader.read(tmp / "missing", batch), ENOENT);
  EXPECT_EQ(batch.count(), 0);
}

// Injected failures: a static table of calls cannot capture, so the fakes
// keep their counts here.
std::atomic<int> openAttempts{0};
std::atomic<int> failuresLeft{0};
std::atomic<int> failWith{0};

// Counts each attempt, then fails with failWith as long as failuresLeft is not zero. With 4
// failures, attempts one to four return -1 and the fifth opens the folder.
int failingOpen(const char* path) {
  ++openAttempts;
  if (failuresLeft.load() != 0) {
    --failuresLeft;
    errno = failWith.load();
    return -1;
  }
  return dirlisting::systemCalls().openFolder(path);
}

DIR* refusedStream(const char*) {
  errno = EACCES;
  return nullptr;
}

TEST(DirReader, RetriesInterruptedListingsAndFallsBackWhenRefused) {
  sorvenix::testing::TemporaryFolder tmp;
  tmp.folder("sub");
  tmp.write("file", "");
  tmp.folder("mnt");
  auto mounts = std::make_shared<const dirlisting::MountTable>(
      dirlisting::MountTable::parse("2 1 0:40 / " + escaped(tmp / "mnt") + " rw - tmpfs none rw\n"));
  dirlisting::Calls calls = dirlisting::systemCalls();
  calls.openFolder = failingOpen;
  // The last read below expects a change made to calls after this point, so the reader has to
  // refer to this table, which must outlive it.
  DirReader reader(calls, mounts);
  NameBatch batch;

  struct Row {
    int error;
    int failures;
    int expectedResult;
    int expectedAttempts;
  };
  const Row rows[] = {
      {EINTR, 1000, EINTR, 5},                     // gives up after the fifth attempt
      {EINTR, 4, 0, 5},                            // the fifth attempt succeeds
      {EINTR, 1, 0, 2},        {EACCES, 1, 0, 1},  // the plain listing answers
      {ENOENT, 1, ENOENT, 1},                      // other errors are final
  };
  for (const Row& r : rows) {
    openAttempts = 0;
    failuresLeft = r.failures;
    failWith = r.error;
    EXPECT_EQ(reader.read(tmp.path(), batch), r.expectedResult) << r.error << " x" << r.failures;
    // The fallback listing goes through openStream, which failingOpen does not count, so the
    // EACCES row shows one attempt.
    EXPECT_EQ(openAttempts.load(), r.expectedAttempts) << r.error << " x" << r.failures;
    if (r.expectedResult == 0) {
      // The plain listing knows no mount points.
      const bool plain = r.error == EACCES;
      EXPECT_EQ(listingOf(batch), (Listing{{"sub", {true, false}}, {"file", {false, false}}, {"mnt", {true, !plain}}}));
    }
  }

  // Refused by both listings.
  calls.openStream = refusedStream;
  // One failure is enough, since a refusal is not retried but handed to the plain listing, which
  // now fails as well.
  failuresLeft = 1;
  failWith = EACCES;
  EXPECT_EQ(reader.read(tmp.path(), batch), EACCES);
  failuresLeft = 0;
}

TEST(DirReader, Probe) {
  sorvenix::testing::TemporaryFolder tmp;
  // A path of 8000 bytes is beyond Linux's PATH_MAX of 4096, so no single system call takes it
  // whole.
  const std::string deep = sorvenix::testing::makeDeepTree(tmp.folder("deep"), 8000);
  ASSERT_GE(deep.size(), 8000u);
  const std::string deepName = deep.substr(deep.rfind('/') + 1);
  const std::string dir = tmp.folder("dir");
  const std::string file = tmp.write("file", "");
  const std::string link = tmp.link("link", dir);
  // This link points to itself, so resolving a path through it ends in ELOOP.
  const std::string loop = tmp.link("loop", tmp / "loop");
  using P = DirReader::Probe;
  struct Row {
    std::string path;
    P expected;
  };
  const Row rows[] = {
      {dir, P::present("dir", true, false)},
      {file, P::present("file", false, false)},
      {link, P::present("link", false, false)},  // the link itself
      {tmp.write("\xff\xfe", ""), P::present("\xff\xfe", false, false)},
      {tmp / "missing", P::absent()},
      {file + "/below", P::absent()},                             // ENOTDIR
      {loop + "/x", P::unknown()},                                // ELOOP
      {tmp.path() + "/" + std::string(5000, 'x'), P::unknown()},  // ENAMETOOLONG: a name too long
      {deep, P::present(deepName, true, false)},                  // paths beyond PATH_MAX
      {deep + "/f", P::present("f", false, false)},
      {deep + "/missing", P::absent()},
  };
  // ENOENT and ENOTDIR prove that nothing is there, hence absent; ELOOP and ENAMETOOLONG settle
  // nothing, hence unknown.
  for (const Row& r : rows) EXPECT_EQ(DirReader::probe(r.path), r.expected) << r.path;
  EXPECT_FALSE(DirReader::isMountPoint(dir));
  EXPECT_FALSE(DirReader::isMountPoint(file));

  DirReader reader;
  NameBatch batch;
  EXPECT_EQ(reader.read(deep, batch), 0);
  EXPECT_EQ(listingOf(batch), (Listing{{"f", {false, false}}}));
  EXPECT_EQ(reader.read(deep.substr(0, deep.rfind('/')), batch), 0);
  EXPECT_EQ(listingOf(batch), (Listing{{"f", {false, false}}, {deepName, {true, false}}}));
}

}  // namespace
}  // namespace sorvenix::core
