#include "app/AppIndex.hpp"

#include <gtest/gtest.h>

#include "Platform/Files/FileIdentity.hpp"
#include "Support/Eventually.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::app {
namespace {

using platform::files::FileIdentity;
using sorvenix::testing::eventually;
using sorvenix::testing::TemporaryFolder;

std::int64_t liveEntries(core::FileIndex& index) {
  std::lock_guard<core::IndexLock> held(index.lock);
  return index.liveCount();
}

// The scan saves; after that, only changes enough to count save before the
// end, and only once the watcher has been quiet.
TEST(AppIndex, SavesWhatTheWatcherChangedOnceItIsEnough) {
  TemporaryFolder folder;
  const std::string tree = folder.folder("tree");
  folder.write("tree/a.txt", "");
  Options options;
  options.root = tree;
  options.indexURL = folder / "index.bin";
  const auto index = AppIndex::open(options, {.changes = 20, .quietSeconds = 0.2});
  EXPECT_FALSE(index->isReady());
  index->start();
  ASSERT_TRUE(eventually([&] { return index->isReady() && FileIdentity::of(options.indexURL).has_value(); }));
  const std::optional<FileIdentity> scanned = FileIdentity::of(options.indexURL);

  for (int i = 0; i < 30; ++i) folder.write("tree/new/f" + std::to_string(i), "");
  ASSERT_TRUE(eventually([&] { return liveEntries(*index->index()) == 33; }));  // root, a.txt, new, 30 files
  EXPECT_TRUE(eventually([&] { return FileIdentity::of(options.indexURL) != scanned; }));
  index->stop();
  const auto saved = core::FileIndex::load(options.indexURL);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->liveCount(), 33);
}

}  // namespace
}  // namespace sorvenix::app
