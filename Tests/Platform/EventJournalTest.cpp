// The journal over real kernel events, through both sources: contents and
// attribute changes, flags gathered per path, exclusions, and what a reader
// gets from an id (the present, the past, and the past the journal no
// longer reaches).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "Platform/FileEvents/EventJournal.hpp"
#include "Platform/FileEvents/FolderWalk.hpp"
#include "Platform/FileEventsSupport.hpp"

namespace sorvenix::platform::fileevents {
namespace {

using namespace eventflag;
using sorvenix::testing::makeFile;
using sorvenix::testing::makeFolders;
using sorvenix::testing::TempTree;

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::app);
  out << text;
}

class EventJournalTest : public ::testing::TestWithParam<EventStream::Source> {
 protected:
  // Opens a journal; false (and the test skipped) when fanotify is wanted
  // but not usable here.
  bool open(EventJournal::Options o) {
    o.forceInotify = GetParam() == EventStream::Source::inotify;
    int error = 0;
    journal_ = EventJournal::open(std::move(o), &error);
    EXPECT_TRUE(journal_) << strerror(error);
    if (!journal_) return false;
    if (journal_->source() != GetParam()) {
      journal_.reset();
      return false;
    }
    journal_->setListener([this] {
      std::lock_guard lock(mutex_);
      ++recorded_;
      changed_.notify_all();
    });
    return true;
  }

  // The flags gathered for path after `since`, once they hold every bit of
  // `flags` (or after 10 s, whatever they are then).
  EventFlags waitForFlags(EventId since, const std::string& path, EventFlags flags) {
    EventFlags seen = 0;
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      seen = 0;
      for (const FileEvent& e : journal_->after(since).events) {
        if (e.path == path) seen = e.flags;
      }
      return (seen & flags) == flags;
    });
    return seen;
  }

  static EventJournal::Options options(const std::string& root) {
    EventJournal::Options o;
    o.root = root;
    return o;
  }

  std::shared_ptr<EventJournal> journal_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int recorded_ = 0;
};

#define OPEN_OR_SKIP(options)                                                            \
  if (!open(options)) {                                                                  \
    if (!HasFailure()) GTEST_SKIP() << "fanotify is not available to this process here"; \
    return;                                                                              \
  }

TEST_P(EventJournalTest, ReportsWritesAndAttributeChangesGatheredPerPath) {
  TempTree tree;
  makeFolders(tree / "sub");
  makeFile(tree / "sub/written.txt");
  makeFile(tree / "sub/chmodded.txt");
  OPEN_OR_SKIP(options(tree.root));
  const EventId since = currentEventId();

  struct Case {
    std::string path;
    std::function<void()> act;
    EventFlags expected;
  };
  const std::vector<Case> cases{
      {tree / "sub/written.txt", [&] { writeText(tree / "sub/written.txt", "more"); }, itemModified | itemIsFile},
      {tree / "sub/chmodded.txt", [&] { chmod((tree / "sub/chmodded.txt").c_str(), 0600); },
       itemInodeMetaMod | itemIsFile},
      {tree / "brief.txt",
       [&] {
         makeFile(tree / "brief.txt");
         unlink((tree / "brief.txt").c_str());
       },
       itemCreated | itemRemoved | itemIsFile},
      {tree / "made.txt", [&] { writeText(tree / "made.txt", "x"); }, itemCreated | itemModified | itemIsFile},
  };
  for (const Case& c : cases) c.act();
  for (const Case& c : cases) EXPECT_EQ(waitForFlags(since, c.path, c.expected) & c.expected, c.expected) << c.path;
}

TEST_P(EventJournalTest, ExcludedFoldersReportNothing) {
  TempTree tree;
  makeFolders(tree / "skip/deep");
  EventJournal::Options o = options(tree.root);
  o.excluded = {tree / "skip"};
  OPEN_OR_SKIP(o);
  const EventId since = currentEventId();
  makeFile(tree / "skip/deep/hidden.txt");
  makeFile(tree / "skip/hidden.txt");
  makeFile(tree / "seen.txt");
  ASSERT_NE(waitForFlags(since, tree / "seen.txt", itemCreated), 0u);
  for (const FileEvent& e : journal_->after(since).events)
    EXPECT_FALSE(fileevents::isAtOrBelow(e.path, tree / "skip")) << e.path;
}

TEST_P(EventJournalTest, ReaderTakesUpAfterItsIdAndLosesTrackBeforeTheJournal) {
  TempTree tree;
  EventJournal::Options o = options(tree.root);
  o.capacity = 8;
  OPEN_OR_SKIP(o);
  const EventId start = currentEventId();
  makeFile(tree / "a.txt");
  ASSERT_NE(waitForFlags(start, tree / "a.txt", itemCreated), 0u);
  const EventJournal::Reading first = journal_->after(start);
  ASSERT_FALSE(first.lost);

  makeFile(tree / "b.txt");
  ASSERT_NE(waitForFlags(first.last, tree / "b.txt", itemCreated), 0u);
  const EventJournal::Reading second = journal_->after(first.last);
  EXPECT_FALSE(second.lost);
  // Only what came after the first reading: a.txt may be reported again
  // (its write can follow its creation in a batch of its own), never its
  // earlier records.
  for (const FileEvent& e : second.events) EXPECT_GT(e.id, first.last) << e.path;
  EXPECT_TRUE(std::any_of(second.events.begin(), second.events.end(),
                          [&](const FileEvent& e) { return e.path == tree / "b.txt"; }));
  EXPECT_GT(second.last, first.last);

  // Nothing new: nothing read, and the id stays.
  const EventJournal::Reading idle = journal_->after(journal_->after(start).last);
  EXPECT_TRUE(idle.events.empty());

  // From before the journal opened: lost.
  EXPECT_TRUE(journal_->after(journal_->opened() - 1).lost);

  // Past the capacity the oldest records go, and so does the track of a
  // reader that had not read them.
  for (int i = 0; i < 12; ++i) makeFile(tree / ("n" + std::to_string(i)));
  {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(10), [&] { return journal_->after(second.last).lost; }));
  }
  const EventJournal::Reading late = journal_->after(start);
  EXPECT_TRUE(late.lost);
  EXPECT_TRUE(late.events.empty());
  EXPECT_GT(late.last, second.last);
  EXPECT_FALSE(journal_->after(late.last).lost);
}

TEST_P(EventJournalTest, FullWatchTableIsRecordedAsALoss) {
  if (GetParam() != EventStream::Source::inotify) GTEST_SKIP() << "inotify only";
  TempTree tree;
  EventJournal::Options o = options(tree.root);
  o.inotifyWatchLimit = 2;
  OPEN_OR_SKIP(o);
  const EventId since = currentEventId();
  makeFolders(tree / "a/b/c");
  EXPECT_NE(waitForFlags(since, tree.root, kernelDropped), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sources, EventJournalTest,
                         ::testing::Values(EventStream::Source::fanotify, EventStream::Source::inotify),
                         [](const auto& info) {
                           return info.param == EventStream::Source::fanotify ? "fanotify" : "inotify";
                         });

}  // namespace
}  // namespace sorvenix::platform::fileevents
