/*
 * Checks temporaries made for a destination file: each is locked against other processes while its
 * descriptor is open, and a sweep removes only those nobody holds. The test makes two for one
 * destination, closes their descriptors one after the other, and sweeps after each close.
 */
#include "Platform/Files/HeldTemporary.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Support/TemporaryFolder.hpp"

namespace sorvenix::platform::files {
namespace {

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether another process finds the file locked (util-linux flock exits
// with 42 then).
bool lockedForOthers(const std::string& path) {
  // With -n the command gives up at once if the lock is taken; without it the test would hang on a
  // held file. The path must contain no single quote.
  const int status = std::system(("flock -n -E 42 '" + path + "' true").c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 42;
}

TEST(HeldTemporary, AWriterHoldsItsTemporaryUntilItLetsGo) {
  sorvenix::testing::TemporaryFolder tmp;
  const std::string destination = tmp / "index.bin";
  HeldTemporary live, dead;
  ASSERT_EQ(makeHeldTemporary(destination, live), 0);
  ASSERT_EQ(makeHeldTemporary(destination, dead), 0);
  EXPECT_NE(live.path, dead.path);
  const std::string name = live.path.substr(tmp.path().size() + 1);
  // 26 characters in all: the 14 of the prefix and 12 more.
  EXPECT_EQ(name.size(), std::string("index.bin.tmp-").size() + 12) << name;
  EXPECT_TRUE(name.starts_with("index.bin.tmp-")) << name;
  EXPECT_TRUE(lockedForOthers(live.path));

  close(dead.fd);  // its writer died
  EXPECT_FALSE(lockedForOthers(dead.path));
  EXPECT_EQ(removeStaleTemporaries(destination), 1);
  EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{name});

  close(live.fd);
  EXPECT_EQ(removeStaleTemporaries(destination), 1);
  EXPECT_TRUE(namesIn(tmp.path()).empty());
  EXPECT_EQ(removeStaleTemporaries(tmp / "missing/index.bin"), 0);
}

}  // namespace
}  // namespace sorvenix::platform::files
