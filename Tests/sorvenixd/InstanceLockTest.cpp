#include "sorvenixd/InstanceLock.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/TemporaryFolder.hpp"

namespace sorvenix::daemon {
namespace {

using sorvenix::testing::TemporaryFolder;

// flock locks belong to an open file, so a second take in this process
// meets the first as another process would.
TEST(InstanceLock, OneHolderAtATimeNamedByItsProcessId) {
  TemporaryFolder folder;
  const std::string path = folder / "data/App/sorvenixd.lock";
  auto first = InstanceLock::take(path);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(first));
  struct stat info {};
  ASSERT_EQ(::stat((folder / "data/App").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto second = InstanceLock::take(path);
  ASSERT_TRUE(std::holds_alternative<InstanceLock::Held>(second));
  EXPECT_EQ(std::get<InstanceLock::Held>(second).owner, std::to_string(::getpid()));

  first = InstanceLock::Failed{};  // lets go of the lock
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(InstanceLock::take(path)));
}

// At a normal stop the id goes before the lock does: nothing read from the
// file afterwards names a process that has ended.
TEST(InstanceLock, ClearingTheOwnerEmptiesTheFileAndKeepsTheLock) {
  TemporaryFolder folder;
  const std::string path = folder / "sorvenixd.lock";
  auto taken = InstanceLock::take(path);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(taken));
  EXPECT_EQ(std::get<InstanceLock>(taken).clearOwner(), 0);
  EXPECT_EQ(TemporaryFolder::read(path), "");
  const auto second = InstanceLock::take(path);
  ASSERT_TRUE(std::holds_alternative<InstanceLock::Held>(second));
  EXPECT_EQ(std::get<InstanceLock::Held>(second).owner, "");
}

TEST(InstanceLock, ALockFileLeftBehindBlocksNothing) {
  TemporaryFolder folder;
  // What a killed holder leaves: the file with its process id, no lock.
  const std::string path = folder.write("sorvenixd.lock", "999999\nleft over");
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(InstanceLock::take(path)));
  EXPECT_EQ(TemporaryFolder::read(path), std::to_string(::getpid()) + "\n");
}

TEST(InstanceLock, AFileThatCannotBeMadeIsAFailureThatSaysWhere) {
  TemporaryFolder folder;
  const std::string blocked = folder.write("file", "");
  const auto taken = InstanceLock::take(blocked + "/sorvenixd.lock");
  ASSERT_TRUE(std::holds_alternative<InstanceLock::Failed>(taken));
  EXPECT_NE(std::get<InstanceLock::Failed>(taken).why.find(blocked + "/sorvenixd.lock"), std::string::npos);
}

}  // namespace
}  // namespace sorvenix::daemon
