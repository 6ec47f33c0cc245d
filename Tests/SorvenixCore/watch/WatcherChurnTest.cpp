// The watcher under churn: seeded random changes of every kind the watcher
// must follow (creates, renames, renames over files, removals, folders made
// and filled, folders taken away, changed and brought back, items replaced
// by the other kind), each batch's real kernel events handed to the
// watcher, and the index compared with a fresh scan after every batch. A
// failure names the seed and the few steps it shrank to.
#include <gtest/gtest.h>

#include "SorvenixCore/ChurnReplay.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::core {
namespace {

using Source = platform::fileevents::EventStream::Source;

class WatcherChurn : public ::testing::TestWithParam<Source> {
 protected:
  sorvenix::testing::TemporaryFolder tmp;
};

TEST_P(WatcherChurn, EveryBatchLeavesWhatAFreshScanFinds) {
  testing::ChurnReplay replay(tmp.path(), GetParam());
  if (!replay.available()) GTEST_SKIP() << "fanotify is not available to this process here";
  for (const std::uint64_t seed : {1, 2, 3, 4}) {
    const std::optional<testing::ChurnFailure> failure = replay.check(seed, 25, 4);
    ASSERT_FALSE(failure) << failure->text();
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, WatcherChurn, ::testing::Values(Source::inotify, Source::fanotify),
                         [](const auto& info) { return info.param == Source::inotify ? "inotify" : "fanotify"; });

}  // namespace
}  // namespace sorvenix::core
