// Real kernel events in a temporary tree, through both sources: fanotify
// (skipped where the process or the file system cannot use it) and inotify.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/FileEvents/EventStream.hpp"
#include "Platform/FileEvents/FolderWalk.hpp"
#include "Platform/FileEventsSupport.hpp"
#include "Support/ScopedEnv.hpp"

namespace sorvenix::platform::fileevents {
namespace {

using namespace eventflag;
using sorvenix::testing::Collector;
using sorvenix::testing::makeFile;
using sorvenix::testing::makeFolders;
using sorvenix::testing::TempTree;

// Makes file changes in a temporary tree under a started EventStream and compares the paths,
// flags, ids and batches that reach a handler with what the changes should cause. The
// parameterised tests run once for each source: options() asks for it, start() checks which one
// the stream got, and START_OR_SKIP leaves the test on a mismatch. Delivery is asynchronous, so a
// test changes something, waits on its Collector and only then goes on. To show that something is
// not reported, a test waits for a later sentinel file and then searches the events so far.
class EventStreamTest : public ::testing::TestWithParam<EventStream::Source> {
 protected:
  EventStream::Options options(const std::string& root) {
    EventStream::Options o;
    o.root = root;
    o.latency = 0.02;
    // Only inotify can be forced. For fanotify the stream is left to choose, which is why start()
    // has to compare source() with the parameter afterwards.
    o.forceInotify = GetParam() == EventStream::Source::inotify;
    // The history tests compare exact folder lists against a saved moment, so no slack may widen
    // the span they ask about.
    o.historySlackNanoseconds = 0;
    return o;
  }

  // Starts a stream; false (and the test skipped) when fanotify is wanted
  // but not usable here.
  bool start(EventStream::Options o, Collector& collector) {
    stream_ = std::make_unique<EventStream>(std::move(o), collector.handler());
    const int rc = stream_->start();
    // EXPECT and not ASSERT, since ASSERT returns void and cannot be used in a function returning
    // bool. The recorded failure is what HasFailure() finds in the callers.
    EXPECT_EQ(rc, 0) << strerror(rc);
    if (rc != 0) return false;
    // The stream started, but on another source than the parameter names. It is dropped here, or a
    // run labelled fanotify would test inotify a second time.
    if (stream_->source() != GetParam()) {
      stream_.reset();
      return false;
    }
    return true;
  }

  // Collectors outlive the streams that deliver to them.
  Collector& newCollector() { return *collectors_.emplace_back(std::make_unique<Collector>()); }

  // Members are destroyed in reverse order, so stream_ goes before the collectors whose address
  // its handler holds. The unique_ptr keeps each Collector in place when the vector grows.
  std::vector<std::unique_ptr<Collector>> collectors_;
  std::unique_ptr<EventStream> stream_;
};

// A macro, because both GTEST_SKIP and return have to leave the test body itself. After a failed
// start() it returns without skipping, so the test still counts as failed.
#define START_OR_SKIP(options, collector)                                                \
  if (!start(options, collector)) {                                                      \
    if (!HasFailure()) GTEST_SKIP() << "fanotify is not available to this process here"; \
    return;                                                                              \
  }

// True for an empty list as well, so callers wait for an event first.
bool allBelow(const std::vector<FileEvent>& events, const std::string& root) {
  return std::all_of(events.begin(), events.end(),
                     [&](const FileEvent& e) { return fileevents::isAtOrBelow(e.path, root); });
}

TEST_P(EventStreamTest, ReportsCreatesRemovesAndRenamesAcrossFolders) {
  TempTree tree;
  Collector& got = newCollector();
  START_OR_SKIP(options(tree.root), got);

  makeFolders(tree / "a");
  makeFolders(tree / "b");
  // Both folders are reported before anything is put into them, so the next step does not depend
  // on how quickly the stream takes up a new folder.
  ASSERT_TRUE(got.waitForEvent(tree / "a", itemCreated | itemIsDir));
  ASSERT_TRUE(got.waitForEvent(tree / "b", itemCreated | itemIsDir));
  makeFile(tree / "a/f");
  ASSERT_EQ(symlink("f", (tree / "a/link").c_str()), 0);
  makeFolders(tree / "a/sub");
  ASSERT_TRUE(got.waitForEvent(tree / "a/f", itemCreated | itemIsFile));
  ASSERT_TRUE(got.waitForEvent(tree / "a/link", itemCreated | itemIsSymlink));
  ASSERT_TRUE(got.waitForEvent(tree / "a/sub", itemCreated | itemIsDir));

  // One rename is expected as two reports, one at the old path and one at the new, each with
  // itemRenamed and the kind: a/f and b/g for the file, a/sub and b/sub2 for the folder.
  ASSERT_EQ(rename((tree / "a/f").c_str(), (tree / "b/g").c_str()), 0);
  ASSERT_EQ(rename((tree / "a/sub").c_str(), (tree / "b/sub2").c_str()), 0);
  EXPECT_TRUE(got.waitForEvent(tree / "a/f", itemRenamed | itemIsFile));
  EXPECT_TRUE(got.waitForEvent(tree / "b/g", itemRenamed | itemIsFile));
  EXPECT_TRUE(got.waitForEvent(tree / "a/sub", itemRenamed | itemIsDir));
  EXPECT_TRUE(got.waitForEvent(tree / "b/sub2", itemRenamed | itemIsDir));

  // The renamed folder is followed at its new place.
  makeFile(tree / "b/sub2/z");
  EXPECT_TRUE(got.waitForEvent(tree / "b/sub2/z", itemCreated | itemIsFile));

  // rmdir needs an empty folder, so z has to go before sub2.
  ASSERT_EQ(unlink((tree / "b/g").c_str()), 0);
  ASSERT_EQ(unlink((tree / "b/sub2/z").c_str()), 0);
  ASSERT_EQ(rmdir((tree / "b/sub2").c_str()), 0);
  EXPECT_TRUE(got.waitForEvent(tree / "b/g", itemRemoved | itemIsFile));
  EXPECT_TRUE(got.waitForEvent(tree / "b/sub2/z", itemRemoved | itemIsFile));
  EXPECT_TRUE(got.waitForEvent(tree / "b/sub2", itemRemoved | itemIsDir));

  const std::vector<FileEvent> events = got.events();
  EXPECT_TRUE(allBelow(events, tree.root));
  // Plain live changes must not carry stream-level flags: no history was asked for, nothing may be
  // lost and the root stays where it is.
  for (const FileEvent& e : events) {
    EXPECT_EQ(e.flags & (historyDone | kernelDropped | userDropped | rootChanged), 0u) << e.path;
  }
}

TEST_P(EventStreamTest, FolderMadeWithContentsIsWatchedThroughout) {
  TempTree tree;
  Collector& got = newCollector();
  START_OR_SKIP(options(tree.root), got);

  // The inner folders may exist before the stream hears of the outer one.
  makeFolders(tree / "p/q/r");
  ASSERT_TRUE(got.waitForEvent(tree / "p", itemCreated | itemIsDir));
  // Events are handled in order: once this one is in, so are those of the
  // folders, and their watches are set.
  makeFile(tree / "sentinel");
  ASSERT_TRUE(got.waitForEvent(tree / "sentinel", itemCreated));
  // A report for the deepest file shows that r itself is covered, even if q and r came into being
  // too early for events of their own.
  makeFile(tree / "p/q/r/deep");
  EXPECT_TRUE(got.waitForEvent(tree / "p/q/r/deep", itemCreated | itemIsFile));
}

TEST_P(EventStreamTest, FolderMovedInFromOutsideIsWatched) {
  TempTree tree;
  // Made before the stream starts and outside its root, so the stream can first learn of both
  // folders through the move.
  makeFolders(tree.outside + "/in/deep");
  Collector& got = newCollector();
  START_OR_SKIP(options(tree.root), got);
  // A busy folder outside, whose changes the source may stop hearing of.
  for (int i = 0; i < 100; ++i) {
    const std::string busy = tree.outside + "/in/busy" + std::to_string(i);
    makeFile(busy);
    unlink(busy.c_str());
  }
  makeFile(tree / "sentinel");
  ASSERT_TRUE(got.waitForEvent(tree / "sentinel", itemCreated));

  // Only the destination lies in the tree, yet the arrival is expected as itemRenamed and not as
  // itemCreated.
  ASSERT_EQ(rename((tree.outside + "/in").c_str(), (tree / "in").c_str()), 0);
  ASSERT_TRUE(got.waitForEvent(tree / "in", itemRenamed | itemIsDir));
  // Two depths: in is named by the move, while deep came along with no event of its own and has to
  // be found by looking inside.
  makeFile(tree / "in/x");
  makeFile(tree / "in/deep/x");
  EXPECT_TRUE(got.waitForEvent(tree / "in/x", itemCreated | itemIsFile));
  EXPECT_TRUE(got.waitForEvent(tree / "in/deep/x", itemCreated | itemIsFile));
  EXPECT_TRUE(allBelow(got.events(), tree.root));
}

TEST_P(EventStreamTest, FolderMovedOutAndOutsideChangesAreNotReported) {
  TempTree tree;
  makeFolders(tree / "leaving/inner");
  Collector& got = newCollector();
  START_OR_SKIP(options(tree.root), got);

  ASSERT_EQ(rename((tree / "leaving").c_str(), (tree.outside + "/left").c_str()), 0);
  ASSERT_TRUE(got.waitForEvent(tree / "leaving", itemRenamed | itemIsDir));
  // These go into folders that were in the tree a moment ago. An inotify watch belongs to the
  // folder and not to its path, so one left in place would still report them.
  makeFile(tree.outside + "/left/y");
  makeFile(tree.outside + "/left/inner/y");
  makeFile(tree.outside + "/z");
  // Changes are delivered in order: once this one is in, the others would be.
  makeFile(tree / "sentinel");
  ASSERT_TRUE(got.waitForEvent(tree / "sentinel", itemCreated));

  const std::vector<FileEvent> events = got.events();
  EXPECT_TRUE(allBelow(events, tree.root));
  for (const FileEvent& e : events) {
    // A leftover watch would give the old name, such as leaving/y, which lies below the root and
    // passes allBelow(). Searching for /y catches that spelling too, while z is left to
    // allBelow().
    EXPECT_EQ(e.path.find("/y"), std::string::npos) << e.path;
  }
}

TEST_P(EventStreamTest, FileReplacedByFolder) {
  TempTree tree;
  makeFile(tree / "x");
  Collector& got = newCollector();
  START_OR_SKIP(options(tree.root), got);

  ASSERT_EQ(unlink((tree / "x").c_str()), 0);
  ASSERT_EQ(mkdir((tree / "x").c_str(), 0755), 0);
  ASSERT_TRUE(got.waitForEvent(tree / "x", itemCreated | itemIsDir));
  // Looked for without a kind bit. Removal and creation share one path and may arrive merged in
  // one event, which waitForEvent() accepts because it asks only that the given bits be present.
  EXPECT_TRUE(got.waitForEvent(tree / "x", itemRemoved));
  // The name stood for a file when the stream started, so this shows that the new folder behind it
  // is followed.
  makeFile(tree / "x/inside");
  EXPECT_TRUE(got.waitForEvent(tree / "x/inside", itemCreated | itemIsFile));
}

TEST_P(EventStreamTest, RootMovedOrDeletedReportsRootChanged) {
  for (const bool deleteIt : {false, true}) {
    SCOPED_TRACE(deleteIt ? "deleted" : "moved");
    TempTree tree;
    Collector& got = newCollector();
    START_OR_SKIP(options(tree.root), got);
    if (deleteIt) {
      ASSERT_EQ(rmdir(tree.root.c_str()), 0);
    } else {
      ASSERT_EQ(rename(tree.root.c_str(), (tree.outside + "/moved").c_str()), 0);
    }
    // The report names the root by the path the stream was given, although nothing is left there
    // in either case.
    EXPECT_TRUE(got.waitForEvent(tree.root, rootChanged));
    // Stops the stream while tree still exists, since the end of this round deletes the temporary
    // folder.
    stream_.reset();
  }
}

TEST_P(EventStreamTest, RootUnmountedReportsRootChanged) {
  TempTree tree;
  // Gives the root a file system of its own that can be taken away under the stream. Mounting
  // needs privileges, so a refusal skips the test.
  if (::mount("tmpfs", tree.root.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount here: " << strerror(errno);
  }
  Collector& got = newCollector();
  // Written out instead of START_OR_SKIP, because the mount must be detached before leaving or the
  // temporary folder could not be removed.
  if (!start(options(tree.root), got)) {
    umount2(tree.root.c_str(), MNT_DETACH);
    if (!HasFailure()) GTEST_SKIP() << "fanotify does not serve this file system here";
    return;
  }
  makeFile(tree / "f");
  EXPECT_TRUE(got.waitForEvent(tree / "f", itemCreated));
  // A plain umount fails with EBUSY while a file or folder of the mount is held open, so its
  // success also shows that the running stream holds none.
  ASSERT_EQ(umount(tree.root.c_str()), 0) << strerror(errno);
  // Both bits have to be in the same event.
  EXPECT_TRUE(got.waitForEvent(tree.root, rootChanged | unmount));
}

TEST_P(EventStreamTest, RootSpelledThroughALink) {
  TempTree tree;
  const std::string link = tree.base() + "/link";
  ASSERT_EQ(symlink(tree.root.c_str(), link.c_str()), 0);
  makeFolders(tree / "d");
  Collector& got = newCollector();
  // The stream is given the link and not the folder behind it. Events must keep that spelling, so
  // a change at root/d/f is expected as link/d/f.
  START_OR_SKIP(options(link), got);

  makeFile(tree / "d/f");
  EXPECT_TRUE(got.waitForEvent(link + "/d/f", itemCreated | itemIsFile));
  EXPECT_TRUE(allBelow(got.events(), link));
}

TEST_P(EventStreamTest, EventIdsRiseThroughBatchesAndFollowTheChange) {
  TempTree tree;
  Collector& got = newCollector();
  START_OR_SKIP(options(tree.root), got);

  // Taken ahead of the first change, so each event's id must be greater.
  const EventId before = currentEventId();
  for (int i = 0; i < 20; ++i) {
    makeFile(tree / ("f" + std::to_string(i)));
    // Waiting at 0, 5, 10 and 15 splits the run: f0 has been delivered before f1 exists, so the
    // two cannot share a batch and there must be more than one.
    if (i % 5 == 0) {
      ASSERT_TRUE(got.waitForEvent(tree / ("f" + std::to_string(i)), itemCreated));
    }
  }
  ASSERT_TRUE(got.waitForEvent(tree / "f19", itemCreated));
  const std::vector<FileEvent> events = got.events();
  EXPECT_GT(got.batches().size(), 1u);
  EventId last = before;
  // events() joins the batches in order of delivery, so this also compares the last id of one
  // batch with the first of the next.
  for (const FileEvent& e : events) {
    EXPECT_GT(e.id, last) << e.path;
    last = e.id;
  }
  EXPECT_LT(last, currentEventId());
}

// --- history ---------------------------------------------------------------

struct HistoryResult {
  std::vector<std::string> folders;  // folder-level events before historyDone
  // Set only if the first batch ends with an event whose flags are historyDone and nothing else.
  bool historyDoneLast = false;
};

// Waits for the historyDone marker, then takes the first batch apart: its last event should be the
// marker and the ones before it the changed folders. The folders are sorted, so callers can
// compare them without relying on the order of the walk.
HistoryResult historyOf(Collector& got) {
  HistoryResult result;
  EXPECT_TRUE(got.waitFor([](const std::vector<FileEvent>& events) {
    return std::any_of(events.begin(), events.end(), [](const FileEvent& e) { return (e.flags & historyDone) != 0; });
  }));
  const std::vector<std::vector<FileEvent>> batches = got.batches();
  if (batches.empty()) return result;
  const std::vector<FileEvent>& first = batches.front();
  result.historyDoneLast = !first.empty() && first.back().flags == historyDone;
  // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
  // batch.
  for (std::size_t i = 0; i + 1 < first.size(); ++i) {
    EXPECT_EQ(first[i].flags, none) << first[i].path;
    result.folders.push_back(first[i].path);
  }
  std::sort(result.folders.begin(), result.folders.end());
  return result;
}

TEST_P(EventStreamTest, HistoryWalkReportsFoldersChangedWhileNoStreamRan) {
  TempTree tree;
  for (const char* f : {"a", "b", "c/d", "e/f/g"}) makeFolders(tree / f);
  const EventId saved = currentEventId();
  // The probe file is made in outside, since making it in the tree would change the very folder
  // times the history looks at.
  ASSERT_TRUE(sorvenix::testing::waitForTimestampsPast(saved, tree.outside));
  makeFile(tree / "a/new");
  makeFile(tree / "c/d/new");
  // Removing b changes the root's list of entries, so tree.root is expected in the history while
  // b, now gone, is not.
  ASSERT_EQ(rmdir((tree / "b").c_str()), 0);
  makeFolders(tree / "e/f/g/h");

  Collector& got = newCollector();
  EventStream::Options o = options(tree.root);
  o.since = saved;
  START_OR_SKIP(o, got);
  const HistoryResult history = historyOf(got);
  EXPECT_TRUE(history.historyDoneLast);
  // h is new, so its own status changed too.
  const std::vector<std::string> expected{tree.root, tree / "a", tree / "c/d", tree / "e/f/g", tree / "e/f/g/h"};
  // c, e and e/f are absent: a new entry changes only the folder that directly holds it, so
  // c/d/new marks c/d and not c.
  EXPECT_EQ(history.folders, expected);

  // Live events follow, also in the folder made while no stream ran.
  makeFile(tree / "e/f/g/h/live");
  EXPECT_TRUE(got.waitForEvent(tree / "e/f/g/h/live", itemCreated));
  EXPECT_GE(got.batches().size(), 2u);
}

TEST_P(EventStreamTest, HistoryFromKnownFoldersStatsThemOnly) {
  TempTree tree;
  for (const char* f : {"a", "b", "c/d", "e/f"}) makeFolders(tree / f);
  std::vector<std::string> known;
  // Lists every folder below the root, intermediate ones included, as they were at the saved
  // moment.
  for (const char* f : {"a", "b", "c", "c/d", "e", "e/f"}) known.push_back(tree / f);
  const EventId saved = currentEventId();
  ASSERT_TRUE(sorvenix::testing::waitForTimestampsPast(saved, tree.outside));
  std::filesystem::remove_all(tree / "e");                                // gone: its parent
  ASSERT_EQ(rename((tree / "c/d").c_str(), (tree / "c/d2").c_str()), 0);  // c changed
  makeFolders(tree / "a/n/m");                                            // unknown folders

  Collector& got = newCollector();
  EventStream::Options o = options(tree.root);
  o.since = saved;
  o.knownFolders = known;
  START_OR_SKIP(o, got);
  // Made after start() returned: delivered after the history.
  makeFile(tree / "a/n/m/live");

  const HistoryResult history = historyOf(got);
  EXPECT_TRUE(history.historyDoneLast);
  // The root lost e, a gained n, and c had an entry renamed. The new folders a/n and a/n/m are not
  // expected, unlike h in the full walk, because only known folders are looked at.
  const std::vector<std::string> expected{tree.root, tree / "a", tree / "c"};
  EXPECT_EQ(history.folders, expected);
  // Live events must reach a folder that the known list never named.
  EXPECT_TRUE(got.waitForEvent(tree / "a/n/m/live", itemCreated | itemIsFile));
  const std::vector<FileEvent> events = got.events();
  const auto done =
      std::find_if(events.begin(), events.end(), [](const FileEvent& e) { return e.flags & historyDone; });
  const auto live =
      std::find_if(events.begin(), events.end(), [&](const FileEvent& e) { return e.path == tree / "a/n/m/live"; });
  EXPECT_LT(done - events.begin(), live - events.begin());
}

TEST_P(EventStreamTest, HistoryDoneOnlyWhenAskedFor) {
  TempTree tree;
  makeFolders(tree / "a");
  struct Case {
    const char* name;
    EventId since;
    bool historyDoneExpected;
    std::vector<std::string> history;
  };
  // The added 3'600'000'000'000 nanoseconds are one hour, far enough ahead that the moment cannot
  // arrive during the test.
  const Case cases[] = {
      {"since now", sinceNow, false, {}},
      // A moment that has not come names nothing seen: all of the history.
      {"since a later moment", currentEventId() + 3'600'000'000'000, true, {tree.root, tree / "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collector& got = newCollector();
    EventStream::Options o = options(tree.root);
    o.since = c.since;
    START_OR_SKIP(o, got);
    // The name differs per case so that the second round creates a file instead of opening the
    // first one's. The file left by the first round adds no folder to the expected history.
    makeFile(tree / (std::string("sentinel-") + (c.historyDoneExpected ? "1" : "0")));
    // History comes before live events, so once a creation is in, a missing historyDone is missing
    // for good.
    ASSERT_TRUE(got.waitFor([](const std::vector<FileEvent>& events) {
      return std::any_of(events.begin(), events.end(), [](const FileEvent& e) { return e.flags & itemCreated; });
    }));
    const std::vector<FileEvent> events = got.events();
    const bool sawDone =
        std::any_of(events.begin(), events.end(), [](const FileEvent& e) { return e.flags & historyDone; });
    EXPECT_EQ(sawDone, c.historyDoneExpected);
    if (c.historyDoneExpected) {
      const HistoryResult history = historyOf(got);
      EXPECT_TRUE(history.historyDoneLast);
      EXPECT_EQ(history.folders, c.history);
    }
    stream_.reset();
  }
}

// --- delivery --------------------------------------------------------------

TEST_P(EventStreamTest, DeliversOnTheQueueAndStopsThere) {
  TempTree tree;
  auto queue = std::make_shared<platform::SerialQueue>("sorvenix.test.events");
  Collector got;
  std::atomic<bool> offQueue{false};
  std::atomic<int> afterStop{0};
  std::atomic<bool> stopped{false};
  EventStream::Options o = options(tree.root);
  o.queue = queue;
  // Declared after everything the handler captures by reference, so the stream is destroyed first,
  // also when the test returns early.
  std::unique_ptr<EventStream> stream;
  stream = std::make_unique<EventStream>(std::move(o), [&](std::vector<FileEvent> batch) {
    if (!queue->isCurrent()) offQueue = true;
    if (stopped) ++afterStop;
    got.add(std::move(batch));
  });
  ASSERT_EQ(stream->start(), 0);
  if (stream->source() != GetParam()) GTEST_SKIP() << "fanotify is not available to this process here";

  makeFile(tree / "one");
  ASSERT_TRUE(got.waitForEvent(tree / "one", itemCreated));
  // The block occupies the serial queue, so no batch can be handled while it runs. One holding two
  // may already be waiting behind it, and stop() must keep that from the handler.
  queue->sync([&] {
    // Files made now are read by the stream while its owner stops it.
    makeFile(tree / "two");
    stream->stop();
    stopped = true;
  });
  // Returns only after whatever was queued earlier has run, so a late batch would be counted
  // before the checks below.
  queue->sync([] {});
  EXPECT_FALSE(offQueue);
  EXPECT_EQ(afterStop, 0);
}

TEST_P(EventStreamTest, HandlerMayStopItsOwnStream) {
  TempTree tree;
  std::atomic<int> calls{0};
  Collector got;
  std::unique_ptr<EventStream> stream;
  EventStream::Options o = options(tree.root);
  stream = std::make_unique<EventStream>(std::move(o), [&](std::vector<FileEvent> batch) {
    ++calls;
    // Called from within a delivery, so stop() must not wait for the running handler to finish,
    // which would never happen.
    stream->stop();
    // Added after stop(), so the wait for one below ends only when stop() has returned.
    got.add(std::move(batch));
  });
  ASSERT_EQ(stream->start(), 0);
  if (stream->source() != GetParam()) GTEST_SKIP() << "fanotify is not available to this process here";
  makeFile(tree / "one");
  ASSERT_TRUE(got.waitForEvent(tree / "one", itemCreated));
  makeFile(tree / "two");
  // Ends the stream before calls is read, so no later call can change the count.
  stream.reset();
  EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Sources, EventStreamTest,
                         ::testing::Values(EventStream::Source::fanotify, EventStream::Source::inotify),
                         [](const auto& info) {
                           // Names the runs by source instead of by index, as in
                           // Sources/EventStreamTest.FileReplacedByFolder/inotify.
                           return info.param == EventStream::Source::fanotify ? "fanotify" : "inotify";
                         });

// --- inotify only ------------------------------------------------------------

TEST(InotifyStream, RefusedWatchesAreReportedAsDroppedEvents) {
  TempTree tree;
  for (const char* f : {"a", "b", "c", "d"}) makeFolders(tree / f);
  Collector got;
  std::vector<std::string> lines;
  std::mutex linesMutex;
  EventStream::Options o;
  o.root = tree.root;
  o.latency = 0.02;
  o.forceInotify = true;
  // The root and its four folders need five watches, so two are refused. That is the 2 in the log
  // line expected below.
  o.inotifyWatchLimit = 3;
  o.log = [&](const std::string& line) {
    std::lock_guard lock(linesMutex);
    lines.push_back(line);
  };
  EventStream stream(std::move(o), got.handler());
  ASSERT_EQ(stream.start(), 0);
  EXPECT_TRUE(got.waitForEvent(tree.root, kernelDropped));
  // Declared after stream and therefore released before the stream is destroyed, whose log
  // callback takes the same mutex.
  std::lock_guard lock(linesMutex);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind("[watch] inotify watch limit reached: 2 folders", 0), 0u) << lines.front();
}

TEST(InotifyStream, EnvironmentChoosesInotify) {
  TempTree tree;
  sorvenix::testing::ScopedEnv env;
  // Set before the stream is made. forceInotify is left alone, so the variable alone asks for
  // inotify.
  env.set("SORVENIX_FILE_EVENTS", "inotify");
  Collector got;
  EventStream::Options o;
  o.root = tree.root;
  EventStream stream(std::move(o), got.handler());
  EXPECT_EQ(stream.start(), 0);
  EXPECT_EQ(stream.source(), EventStream::Source::inotify);
}

TEST(EventStreamStart, MissingRootIsAnError) {
  TempTree tree;
  for (const bool inotify : {false, true}) {
    Collector got;
    EventStream::Options o;
    o.root = tree / "missing";
    o.forceInotify = inotify;
    EventStream stream(std::move(o), got.handler());
    // start() returns the errno value itself. No skip is needed, as a missing root must give the
    // same answer whichever source is used.
    EXPECT_EQ(stream.start(), ENOENT);
  }
}

}  // namespace
}  // namespace sorvenix::platform::fileevents
