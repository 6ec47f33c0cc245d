/*
 * Checks that a folder listing gives raw names and a folder flag, through a table of replaceable
 * system calls. A fixture with a folder, a file, links and a non-UTF-8 name is listed with the
 * real calls, then with substitutes that hide entry types or fail. Results are gathered in a map
 * from name to flag, so order doesn't matter. A separate test checks an extended attribute that
 * marks a folder.
 */
#include "Platform/DirListing/DirListing.hpp"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Platform/DirListing/FileProviderAttribute.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::platform::dirlisting {
namespace {

using Listing = std::map<std::string, bool>;  // name -> isDir

// A folder with one child of every kind that matters to a listing.
struct Fixture {
  sorvenix::testing::TemporaryFolder tmp;
  Fixture() {
    tmp.folder("dir");
    tmp.write("file", "");
    tmp.link("link-to-dir", tmp / "dir");
    tmp.link("dangling", tmp / "missing");
    tmp.write("caf\xe9", "");  // Latin-1, not UTF-8
  }
  // Links are not folders here, not even the one that points to a folder.
  static Listing expected() {
    return {{"dir", true}, {"file", false}, {"link-to-dir", false}, {"dangling", false}, {"caf\xe9", false}};
  }
};

int readFolder(const Calls& calls, const std::string& path, Listing& out, std::size_t bufferSize = 262144) {
  const int fd = calls.openFolder(path.c_str());
  if (fd < 0) return errno;
  // Made of 64-bit words so the buffer has the 8-byte alignment of the records that are read in
  // place; the size is expected to be a multiple of 8.
  std::vector<std::uint64_t> buffer(bufferSize / 8);
  const int err = readAll(calls, fd, buffer.data(), bufferSize, [&](std::string_view name, bool isDir) {
    // emplace refuses a name already present, so an entry reported twice fails here instead of
    // vanishing in the map.
    EXPECT_TRUE(out.emplace(std::string(name), isDir).second) << "listed twice: " << name;
  });
  close(fd);
  return err;
}

// getdents64 with every record's type erased, as file systems without d_type
// report them.
long readEntriesUnknownType(int fd, void* buffer, std::size_t size) {
  const long n = getdents64(fd, buffer, size);
  // At the end of the folder (0) or on failure (-1) the loop is skipped and the result passes
  // through unchanged.
  for (long at = 0; at < n;) {
    auto* record = reinterpret_cast<struct dirent64*>(static_cast<char*>(buffer) + at);
    record->d_type = DT_UNKNOWN;
    // Records vary in length with their names, so each one tells where the next begins.
    at += record->d_reclen;
  }
  return n;
}

TEST(DirListing, ReportsRawNamesAndFolderKindWithoutFollowingLinks) {
  Fixture f;
  Listing got;
  EXPECT_EQ(readFolder(systemCalls(), f.tmp.path(), got), 0);
  EXPECT_EQ(got, Fixture::expected());

  // When the file system gives no type, fstatat without following links decides.
  Calls unknownTypes = systemCalls();
  unknownTypes.readEntries = readEntriesUnknownType;
  Listing resolved;
  EXPECT_EQ(readFolder(unknownTypes, f.tmp.path(), resolved), 0);
  EXPECT_EQ(resolved, Fixture::expected());
}

TEST(DirListing, LargeFolderTakesSeveralReadsThroughASmallBuffer) {
  sorvenix::testing::TemporaryFolder tmp;
  Listing expected;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "entry-with-a-longish-name-" + std::to_string(i);
    if (i % 7 == 0)
      tmp.folder(name);
    else
      tmp.write(name, "");
    expected[name] = i % 7 == 0;
  }
  Listing got;
  // A name with a three-digit number takes 19 header bytes, 29 characters and a NUL: 49, padded to
  // 56. About 18 such records fit in 1024 bytes, so 300 entries need many reads.
  EXPECT_EQ(readFolder(systemCalls(), tmp.path(), got, 1024), 0);
  EXPECT_EQ(got, expected);
}

TEST(DirListing, FailedReadReturnsItsErrno) {
  Fixture f;
  // A static needs no capture, so the lambda stays convertible to a plain function pointer. It is
  // reset below because it outlives a repeated run.
  static int calls;
  calls = 0;
  Calls failing = systemCalls();
  failing.readEntries = [](int, void*, std::size_t) -> long {
    ++calls;
    errno = EIO;
    return -1;
  };
  Listing got;
  EXPECT_EQ(readFolder(failing, f.tmp.path(), got), EIO);
  // One call only: the error ends the listing and is not retried.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(got.empty());
}

TEST(DirListing, PlainListingCountsOnlyDtDirAsFolder) {
  Fixture f;
  Listing got;
  EXPECT_EQ(readNames(systemCalls(), f.tmp.path().c_str(),
                      [&](std::string_view name, bool isDir) { got.emplace(std::string(name), isDir); }),
            0);
  EXPECT_EQ(got, Fixture::expected());
  EXPECT_EQ(readNames(systemCalls(), (f.tmp / "missing").c_str(), [](std::string_view, bool) {}), ENOENT);
  EXPECT_EQ(readNames(systemCalls(), (f.tmp / "file").c_str(), [](std::string_view, bool) {}), ENOTDIR);
}

TEST(FileProviderAttribute, FoundOnlyWhereSet) {
  sorvenix::testing::TemporaryFolder tmp;
  const std::string domain = tmp.folder("Cloud");
  const std::string inner = tmp.folder("Cloud/inner");
  if (lsetxattr(domain.c_str(), kFileProviderDomainAttribute, "id", 2, 0) != 0) {
    GTEST_SKIP() << "user extended attributes are not supported here: " << std::strerror(errno);
  }
  EXPECT_TRUE(hasFileProviderDomainAttribute(domain));
  // The mark belongs to the folder that carries it; folders inside do not inherit it.
  EXPECT_FALSE(hasFileProviderDomainAttribute(inner));
  EXPECT_FALSE(hasFileProviderDomainAttribute(tmp / "missing"));
  // A link to the domain is not the domain.
  EXPECT_FALSE(hasFileProviderDomainAttribute(tmp.link("link", domain)));
}

}  // namespace
}  // namespace sorvenix::platform::dirlisting
