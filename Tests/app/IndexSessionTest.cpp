/*
 * Drives an index session through opening, saving and statistics, and judges it mostly by the
 * lines it logs to standard error. The fixture provides a small tree and an index file outside it,
 * and open() runs one session under capture and returns its lines with the durations cut off. Most
 * tests open once to create the file, then alter the file, the options or the live index and check
 * what the next open or save does. The index is changed under its lock. The last test checks the
 * progress lines directly, without a session.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Platform/FileEvents/EventIds.hpp"
#include "Support/FindOracle.hpp"
#include "Support/TemporaryFolder.hpp"
#include "app/CapturedError.hpp"
#include "app/IndexSession.hpp"

namespace sorvenix::app {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A newline at the end adds no empty last line, but empty lines inside are kept: "a\n\nb\n" gives
// "a", "" and "b", and empty text gives no lines.
Lines linesOf(const std::string& text) {
  Lines lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The lines of `lines` with everything from " in " on cut off, so that
// durations do not matter.
Lines withoutDurations(const Lines& lines) {
  Lines cut;
  // Searching from the right keeps an earlier " in ": "scanned 7 entries in 4 dirs in 3.00 ms"
  // becomes "scanned 7 entries in 4 dirs". When nothing is found, rfind gives npos and substr
  // keeps the whole line.
  for (const std::string& line : lines) cut.push_back(line.substr(0, line.rfind(" in ")));
  return cut;
}

class IndexSessionTest : public ::testing::Test {
 protected:
  sorvenix::testing::TemporaryFolder folder;
  std::string base = fs::canonical(folder.path()).string();
  std::string root = base + "/tree";
  // Beside the tree and not in it, so that saving the index does not change the number of entries
  // a scan finds.
  std::string indexFile = base + "/cache/index.bin";

  // With the folders written along the way this makes 7 entries: the root, a, a/b, c and the three
  // files. Four of them are folders, hence the "7 entries in 4 dirs" expected below.
  void SetUp() override {
    for (const char* file : {"a/one.txt", "a/b/two.txt", "c/three.txt"}) folder.write("tree/" + std::string(file), "x");
  }

  // An empty forRoot stands for the fixture's tree. The thread count is fixed because it appears
  // in the "scanning" line.
  Options options(bool rebuild = false, std::string forRoot = {}) const {
    Options o;
    o.root = forRoot.empty() ? root : forRoot;
    o.indexURL = indexFile;
    o.rebuild = rebuild;
    o.threads = 3;
    return o;
  }

  // Opens a session and returns its log lines without durations.
  Lines open(const Options& o, std::unique_ptr<IndexSession>* kept = nullptr) {
    // Set up before the session is opened, so that its first line is caught. The text is read
    // before an unkept session is destroyed, so nothing written by its destructor would be among
    // the returned lines.
    testing::CapturedError captured;
    std::unique_ptr<IndexSession> session = IndexSession::open(o);
    if (kept) *kept = std::move(session);
    return withoutDurations(linesOf(captured.text()));
  }
};

TEST_F(IndexSessionTest, ScansOnceThenLoadsUnlessRebuildOrAnotherRootOrHistory) {
  const Lines scanned{"scanning " + root + " with 3 threads...", "scanned 7 entries in 4 dirs", "saved " + indexFile,
                      "built name order for 7 entries"};
  EXPECT_EQ(open(options()), scanned);
  // The file was saved before the name order was built.
  EXPECT_EQ(open(options()), (Lines{"loaded 7 entries from " + indexFile, "built name order for 7 entries"}));
  {
    std::unique_ptr<IndexSession> session;
    // This session has built its name order by now, so saving it puts the order into the file, and
    // the next open has nothing left to build.
    open(options(), &session);
    testing::CapturedError captured;
    session->save();
  }
  EXPECT_EQ(open(options()), Lines{"loaded 7 entries from " + indexFile});
  EXPECT_EQ(open(options(true)), scanned);

  // The same file asked for with another root: scanned, and saved for that root.
  fs::create_directories(base + "/other/x");
  EXPECT_EQ(open(options(false, base + "/other")),
            (Lines{"index " + indexFile + " is of " + root + ": scanning " + base + "/other anew",
                   "scanning " + base + "/other with 3 threads...", "scanned 2 entries in 2 dirs", "saved " + indexFile,
                   "built name order for 2 entries"}));

  // A file made against another volume history.
  std::unique_ptr<core::FileIndex> index = core::FileIndex::load(indexFile);
  ASSERT_TRUE(index);
  {
    // The file now belongs to base + "/other", the root asked for below, so the changed history is
    // the only reason left to scan. That also explains why no "is of" line comes first.
    std::lock_guard<core::IndexLock> held(index->lock);
    index->historyId = "another-volume";
    index->save(indexFile);
  }
  EXPECT_EQ(open(options(false, base + "/other")).front(), "scanning " + base + "/other with 3 threads...");
}

// Saves killed part-way leave their temporary files; a start removes those
// that no live writer holds, whether it loads the index or scans.
TEST_F(IndexSessionTest, AStartRemovesTemporariesThatKilledSavesLeft) {
  // Leaves a good index behind, so that the first pass of the loop loads and the second, with
  // rebuild set, scans.
  open(options());
  for (const bool rebuild : {false, true}) {
    for (const char* name : {"index.bin.tmp-0123456789ab", "index.bin.tmp-ba9876543210"}) {
      folder.write("cache/" + std::string(name), "partial");
    }
    const Lines lines = open(options(rebuild));
    EXPECT_EQ(lines.front(), "removed 2 temporary files left beside " + indexFile + " by interrupted saves");
    EXPECT_EQ(sorvenix::testing::foundPaths(base + "/cache"), Lines{indexFile});
  }
}

TEST_F(IndexSessionTest, DamagedIndexFilesAreScannedOver) {
  open(options());
  const std::string saved = sorvenix::testing::TemporaryFolder::read(indexFile);
  ASSERT_GT(saved.size(), 64u);
  std::string badMagic = saved;
  badMagic[0] = 'X';
  std::string badParent = saved;  // the root's parent is the first element of its section: -1
  // Finds the first run of four 0xff bytes in the file, which is how the -1 is stored. This relies
  // on no such run coming earlier.
  const std::size_t parentAt = badParent.find(std::string(4, '\xff'));
  ASSERT_NE(parentAt, std::string::npos);
  badParent[parentAt] = 0;
  for (const std::string& bytes :
       {badMagic, badParent, saved.substr(0, saved.size() * 2 / 3), std::string(), std::string(100, '\0')}) {
    // Each pass overwrites the good index that the scan of the pass before has saved, so the
    // damages do not add up.
    std::ofstream(indexFile, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const Lines lines = open(options());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "damaged or unreadable index " + indexFile + ": scanning anew");
    EXPECT_EQ(lines[1], "scanning " + root + " with 3 threads...");
  }
}

// With --no-watch nothing brings a loaded index up to date: the load says
// how old it is (from its last event id) and how to scan anew. A scan, or a
// watched run, has nothing to say.
TEST_F(IndexSessionTest, ALoadWithoutWatchingSaysHowOldTheIndexIs) {
  Options unwatched = options();
  unwatched.watch = false;
  // There is no index file yet, so even an unwatched run scans here and has no age to report.
  EXPECT_EQ(open(unwatched)[0], "scanning " + root + " with 3 threads...");
  const std::string fresh =
      "--no-watch: the loaded index dates from less than a minute ago and is not brought up to date (--rebuild "
      "scans anew)";
  EXPECT_EQ(open(unwatched), (Lines{"loaded 7 entries from " + indexFile, fresh, "built name order for 7 entries"}));

  std::unique_ptr<core::FileIndex> index = core::FileIndex::load(indexFile);
  ASSERT_TRUE(index);
  {
    std::lock_guard<core::IndexLock> held(index->lock);
    // The id is moved back by 3 days and 60 seconds in nanoseconds. Ages round down, so the spare
    // minute keeps the text at "3 days" without coming near the next one.
    index->lastEventId = platform::fileevents::currentEventId() - (3 * 86'400ull + 60) * 1'000'000'000ull;
    index->save(indexFile);
  }
  EXPECT_EQ(open(unwatched)[1],
            "--no-watch: the loaded index dates from 3 days ago and is not brought up to date (--rebuild scans anew)");
  EXPECT_EQ(open(options())[1], "built name order for 7 entries");
  unwatched.rebuild = true;
  for (const std::string& line : open(unwatched)) EXPECT_FALSE(line.starts_with("--no-watch")) << line;
}

// The daemon opens, serves, and scans later: the wait before the scan is no
// part of its figure, which lies within the time finishOpening() took.
TEST_F(IndexSessionTest, TheScannedLineTimesTheScanAlone) {
  testing::CapturedError captured;
  std::unique_ptr<IndexSession> session = IndexSession::openDeferringScan(options());
  ASSERT_TRUE(session->scanPending());
  // Far longer than seven entries need, so a figure that included the wait would exceed the time
  // measured around finishOpening().
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto started = std::chrono::steady_clock::now();
  session->finishOpening();
  const std::chrono::duration<double> finishing = std::chrono::steady_clock::now() - started;
  const Lines lines = linesOf(captured.text());
  ASSERT_GE(lines.size(), 2u);
  std::smatch figure;
  ASSERT_TRUE(std::regex_match(lines[1], figure, std::regex(R"(scanned 7 entries in 4 dirs in ([\d.]+) (ms|s))")))
      << lines[1];
  const double seconds = std::stod(figure[1]) / (figure[2] == "ms" ? 1000 : 1);
  // The logged figure is rounded to two decimals. In milliseconds that adds at most 0.005 ms,
  // which the allowance of 0.0001 s covers.
  EXPECT_LE(seconds, finishing.count() + 0.0001) << lines[1];
}

TEST_F(IndexSessionTest, StatisticsCountTombstonesUntilTheNextSave) {
  std::unique_ptr<IndexSession> session;
  open(options(), &session);
  // Each call has a capture of its own, so the result holds only the lines of that one stats()
  // call.
  auto stats = [&] {
    testing::CapturedError captured;
    session->stats();
    return linesOf(captured.text());
  };
  Lines lines = stats();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "entries: 7 (4 dirs, 0 tombstones)");
  EXPECT_TRUE(lines[1].starts_with("names: 0.0 MB + 0 Unicode-folded (0.0 MB), process footprint: ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(" MB")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("last event id: ")) << lines[2];
  EXPECT_GT(std::stoull(lines[2].substr(18)), 0u);
  EXPECT_TRUE(lines[3].starts_with("allocated: names 0.0 MB, nameStart 0.0 MB, ")) << lines[3];

  core::FileIndex& index = session->index();
  {
    std::lock_guard<core::IndexLock> held(index.lock);
    const std::vector<std::string> paths{root + "/a"};
    const std::int32_t gone[] = {index.lookupDirs(paths).at(root + "/a")};
    // Only the id of a is passed, but its contents go with it: a, one.txt, b and two.txt become 4
    // tombstones, leaving 3 entries, of which the root and c are folders.
    index.markDeleted(gone, true);
  }
  EXPECT_EQ(stats()[0], "entries: 3 (2 dirs, 4 tombstones)");
  {
    testing::CapturedError captured;
    session->save();
    EXPECT_EQ(withoutDurations(linesOf(captured.text())), Lines{"saved " + indexFile});
  }
  // Four tombstones among seven entries are enough for the save to compact, so none are left while
  // the live count stays the same.
  EXPECT_EQ(stats()[0], "entries: 3 (2 dirs, 0 tombstones)");
  EXPECT_GT(residentBytes(), 0);
}

TEST_F(IndexSessionTest, AnUnchangedIndexIsNotWrittenAgain) {
  {
    // The first save comes before the name order; this one holds it.
    std::unique_ptr<IndexSession> session;
    open(options(), &session);
    testing::CapturedError captured;
    session->save();
  }
  using platform::files::FileIdentity;
  struct Case {
    const char* what;
    std::function<void(IndexSession&)> change;
    bool writes;
  };
  // The cases run in order on one file, and each loads what the one before saved: three.txt stays
  // gone after the second case. The last two leave the index itself alone and change only its
  // file.
  const std::vector<Case> cases{
      {"nothing", [](IndexSession&) {}, false},
      {"an entry gone",
       [&](IndexSession& session) {
         core::FileIndex& index = session.index();
         std::lock_guard<core::IndexLock> held(index.lock);
         const std::int32_t gone[] = {index.lookupPaths(Lines{root + "/c/three.txt"}).at(root + "/c/three.txt")};
         index.markDeleted(gone, true);
       },
       true},
      {"a later event id",
       [](IndexSession& session) {
         std::lock_guard<core::IndexLock> held(session.index().lock);
         ++session.index().lastEventId;
       },
       true},
      {"the file removed", [&](IndexSession&) { fs::remove(indexFile); }, true},
      {"the file replaced", [&](IndexSession&) { folder.write("cache/index.bin", "not an index"); }, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<IndexSession> session;
    ASSERT_TRUE(open(options(), &session).front().starts_with("loaded ")) << c.what;
    c.change(*session);
    // Taken after the change, so that only the save can make a difference. For the removed file it
    // is empty, and any file written then counts as a change.
    const std::optional<FileIdentity> before = FileIdentity::of(indexFile);
    {
      testing::CapturedError captured;
      session->save();
      // The line is the same whether or not the file was written, which is why the file's identity
      // has to be compared as well.
      EXPECT_EQ(withoutDurations(linesOf(captured.text())), Lines{"saved " + indexFile}) << c.what;
    }
    EXPECT_EQ(FileIdentity::of(indexFile) != before, c.writes) << c.what;
    std::unique_ptr<core::FileIndex> saved = core::FileIndex::load(indexFile);
    ASSERT_TRUE(saved) << c.what;
    std::lock_guard<core::IndexLock> held(session->index().lock);
    EXPECT_EQ(saved->count(), session->index().count()) << c.what;
    EXPECT_EQ(saved->lastEventId, session->index().lastEventId) << c.what;
  }
}

// Compaction stops searches for as long as it renumbers the index: a save
// leaves a few tombstones in the file and drops them once they are many.
TEST_F(IndexSessionTest, ASaveCompactsOnlyOnceTombstonesAreAnEighthOfTheEntries) {
  // Adds the folder many and its 40 files, which makes 48 entries, an eighth of which is 6.
  for (int i = 0; i < 40; ++i) folder.write("tree/many/f" + std::to_string(i), "x");
  std::unique_ptr<IndexSession> session;
  open(options(), &session);
  core::FileIndex& index = session->index();
  struct Step {
    int removed;  // files f<from> ..< f<from + removed> tombstoned before the save
    int from;
    std::int64_t tombstonesAfter;
  };
  // The first save meets 1 tombstone and keeps it. The second meets that one and 8 more, 9 in all,
  // and drops them, leaving 0.
  for (const Step& step : {Step{1, 0, 1}, Step{8, 1, 0}}) {
    {
      std::lock_guard<core::IndexLock> held(index.lock);
      Lines paths;
      for (int i = step.from; i < step.from + step.removed; ++i) paths.push_back(root + "/many/f" + std::to_string(i));
      std::vector<std::int32_t> gone;
      for (const auto& [path, id] : index.lookupPaths(paths)) gone.push_back(id);
      index.markDeleted(gone, true);
    }
    {
      testing::CapturedError captured;
      session->save();
    }
    std::unique_ptr<core::FileIndex> saved = core::FileIndex::load(indexFile);
    ASSERT_TRUE(saved);
    std::lock_guard<core::IndexLock> held(index.lock);
    std::lock_guard<core::IndexLock> heldSaved(saved->lock);
    EXPECT_EQ(index.deletedCount, step.tombstonesAfter) << step.removed;
    EXPECT_EQ(saved->liveCount(), index.liveCount()) << step.removed;
    // Holds after the first step too, when the tombstone of f0 is still in the file: a lookup by
    // path does not return deleted entries.
    EXPECT_EQ(saved->lookupPaths(Lines{root + "/many/f0"}).size(), 0u) << step.removed;
  }
}

// A plain file stands where the index's folder should be, so the index cannot be created. The
// failure takes the place of the "saved" line, and the name order is still built after it.
TEST_F(IndexSessionTest, AFailedSaveIsLoggedAndTheRunGoesOn) {
  Options o = options();
  o.indexURL = base + "/file/index.bin";
  folder.write("file", "not a folder");
  const Lines lines = open(o);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[2].starts_with("save failed: ")) << lines[2];
  EXPECT_EQ(lines[3], "built name order for 7 entries");
}

// With error 0 the message is left out and two spaces remain before the path. The counts of
// unreadable folders do not come out in the order given: ENOENT is listed before EACCES.
TEST(ProgressLines, SlowFoldersAndUnreadableFolders) {
  EXPECT_EQ(slowFolderLine("/x/y", 0, 0.754), "slow folder 0.75 s  /x/y");
  EXPECT_EQ(slowFolderLine("/x/y", EACCES, 1.5),
            "slow folder 1.50 s " + std::generic_category().message(EACCES) + " /x/y");
  EXPECT_EQ(scannedLine(10, 4, 0.25, {}), "scanned 10 entries in 4 dirs in 250.00 ms");
  EXPECT_EQ(scannedLine(10, 4, 2, {{EACCES, 3}, {ENOENT, 1}}),
            "scanned 10 entries in 4 dirs in 2.00 s \xe2\x80\x94 unreadable dirs: " +
                std::generic_category().message(ENOENT) + ": 1, " + std::generic_category().message(EACCES) + ": 3");
}

}  // namespace
}  // namespace sorvenix::app
