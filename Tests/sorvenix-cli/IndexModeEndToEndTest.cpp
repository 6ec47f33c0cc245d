/*
 * Runs the built program as a child process over a small tree on disk and checks its exit status,
 * its answers on standard output and its progress and error lines on standard error. Queries and
 * commands starting with ":" go in as lines of standard input, and the run ends at the end of
 * input, at ":q" or at SIGINT. Runs within one test share the index file: the first scans and
 * saves, a later one loads what it left, which the tests on loading, damage and replay build on.
 * Runs are given --no-watch unless a test takes it out.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Support/DeepTree.hpp"
#include "Support/FindOracle.hpp"
#include "Support/FullDisk.hpp"
#include "Support/TemporaryFolder.hpp"
#include "sorvenix-cli/ProgramRun.hpp"

namespace sorvenix::cli {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using Lines = std::vector<std::string>;

// A final newline adds no empty line, while an empty line in the middle is kept: "a\n\nb\n" gives
// "a", "", "b". Text without a final newline keeps its last line, and empty text gives no lines.
Lines splitLines(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Lines of `text` that begin with `prefix`.
Lines linesStartingWith(const std::string& text, const std::string& prefix) {
  Lines found;
  for (const std::string& line : splitLines(text)) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  return found;
}

// A small tree with names that rank differently for "report", a name that is
// not UTF-8, and a hidden folder; the index file beside it.
class IndexModeTest : public ::testing::Test {
 protected:
  sorvenix::testing::TemporaryFolder folder;
  // Symbolic links in the temporary path are resolved, so that one spelling serves both the
  // arguments and the expected lines. The members below are built from this one and must stay
  // declared after it.
  std::string base = fs::canonical(folder.path()).string();
  std::string root = base + "/tree";
  std::string indexFile = base + "/cache/index.bin";
  // Settings, data and cache all point into the temporary folder, so a run depends on nothing in
  // the user's own folders and leaves nothing there.
  std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + base + "/config", "XDG_DATA_HOME=" + base + "/data",
                                          "XDG_CACHE_HOME=" + base + "/cache"};

  void SetUp() override {
    for (const char* file : {"docs/report.pdf", "docs/old_report.txt", "docs/report.tar.gz", "a/b/report",
                             "notes/reports/summary.md", "notes/file2.txt", "notes/file10.txt", "music/song one.mp3",
                             ".hidden/report.txt", "caf\xc3\xa9/men\xc3\xba.txt", "bytes/\xff\xfe.bin"}) {
      folder.write("tree/" + std::string(file), "x");
    }
    // No file leads to this folder, so it has to be created by itself; it counts as an entry and
    // as a folder in the totals.
    fs::create_directories(root + "/empty folder");
  }

  std::vector<std::string> arguments(std::initializer_list<std::string> extra = {}) const {
    // Extra arguments come after the fixed ones. The thread count is fixed because the "scanning"
    // line repeats it.
    std::vector<std::string> all{"--root", root, "--index", indexFile, "--no-watch", "--threads", "4"};
    all.insert(all.end(), extra);
    return all;
  }

  // Runs the program over `input` and returns its exit status.
  int runWith(const std::string& input, ProgramRun& run) {
    run.write(input);
    return run.finish();
  }
};

TEST_F(IndexModeTest, FirstRunScansAndSavesSecondLoadsRebuildScansAgain) {
  {
    ProgramRun run(arguments(), environment);
    // Empty input means no query at all: the run only starts, saves and ends.
    EXPECT_EQ(runWith("", run), 0);
    EXPECT_EQ(linesStartingWith(run.error, "scanning "), Lines{"scanning " + root + " with 4 threads..."});
    const Lines scanned = linesStartingWith(run.error, "scanned ");
    ASSERT_EQ(scanned.size(), 1u) << run.error;
    // The 11 files, the 10 folders below the root and the root itself make 22 entries; the root is
    // also the eleventh folder.
    EXPECT_TRUE(scanned[0].starts_with("scanned 22 entries in 11 dirs in ")) << scanned[0];
    EXPECT_EQ(scanned[0].find("unreadable"), std::string::npos);
    // Saved after the scan and again at the end of input.
    EXPECT_EQ(linesStartingWith(run.error, "saved " + indexFile + " in ").size(), 2u) << run.error;
    EXPECT_EQ(linesStartingWith(run.error, "entries: "), Lines{"entries: 22 (11 dirs, 0 tombstones)"});
    EXPECT_EQ(linesStartingWith(run.error, "last event id: ").size(), 1u);
    EXPECT_EQ(linesStartingWith(run.error, "allocated: names ").size(), 1u);
    EXPECT_EQ(run.output, "");
  }
  EXPECT_TRUE(fs::exists(indexFile));
  {
    ProgramRun run(arguments(), environment);
    EXPECT_EQ(runWith("", run), 0);
    EXPECT_TRUE(linesStartingWith(run.error, "scanning ").empty()) << run.error;
    const Lines loaded = linesStartingWith(run.error, "loaded ");
    ASSERT_EQ(loaded.size(), 1u) << run.error;
    EXPECT_TRUE(loaded[0].starts_with("loaded 22 entries from " + indexFile + " in ")) << loaded[0];
  }
  {
    // A good index from the runs before is there, and --rebuild must scan all the same.
    ProgramRun run(arguments({"--rebuild"}), environment);
    EXPECT_EQ(runWith("", run), 0);
    EXPECT_TRUE(linesStartingWith(run.error, "loaded ").empty()) << run.error;
    EXPECT_EQ(linesStartingWith(run.error, "scanning ").size(), 1u) << run.error;
  }
}

// A saved index that --no-watch leaves as it is says so (its age, and how
// to scan anew); a scan is current and says nothing of the kind.
TEST_F(IndexModeTest, ALoadedIndexLeftUnwatchedSaysSo) {
  // The age holds because the run just before this one has saved the index.
  const std::string line =
      "--no-watch: the loaded index dates from less than a minute ago and is not brought up to date (--rebuild "
      "scans anew)";
  {
    ProgramRun run(arguments(), environment);
    EXPECT_EQ(runWith("", run), 0);
    EXPECT_TRUE(linesStartingWith(run.error, "--no-watch").empty()) << run.error;
  }
  ProgramRun run(arguments(), environment);
  EXPECT_EQ(runWith("report\n", run), 0);
  EXPECT_EQ(linesStartingWith(run.error, "--no-watch"), Lines{line}) << run.error;
  // The notice belongs on standard error alone; the answer itself carries no mark.
  EXPECT_EQ(run.output.find("out of date"), std::string::npos) << run.output;
}

// Queries piped in at the start wait for the watcher's replay of what
// changed since the last save: the first answer holds a file made meanwhile.
TEST_F(IndexModeTest, AFileMadeSinceTheLastSaveIsInTheFirstAnswer) {
  std::vector<std::string> watching = arguments();
  // erase() needs a valid element, so this relies on arguments() always passing --no-watch.
  watching.erase(std::find(watching.begin(), watching.end(), "--no-watch"));
  {
    ProgramRun run(watching, environment);
    // Leaves the saved index that the second run has to load; without it that run would scan and
    // find the new file anyway.
    ASSERT_EQ(runWith("", run), 0);
  }
  // Written while no run is watching, so only the replay of missed changes can bring it into the
  // index.
  folder.write("tree/notes/qqqlater.txt", "made after the save");
  ProgramRun run(watching, environment);
  EXPECT_EQ(runWith("qqqlater\n", run), 0);
  // Loaded, not scanned: the answer below therefore owes the file to the replay.
  EXPECT_EQ(linesStartingWith(run.error, "loaded ").size(), 1u) << run.error;
  const Lines lines = splitLines(run.output);
  ASSERT_EQ(lines.size(), 2u) << run.output << run.error;
  EXPECT_TRUE(lines[0].starts_with("1 matches for \"qqqlater\" in ")) << lines[0];
  EXPECT_EQ(lines[0].find("out of date"), std::string::npos) << lines[0];
  // The extension is left out of the comparison, so "qqqlater.txt" is an exact match for
  // "qqqlater".
  EXPECT_EQ(lines[1], "  [exact ] " + root + "/notes/qqqlater.txt");
}

TEST_F(IndexModeTest, DamagedOrForeignIndexFilesAreScannedOver) {
  {
    ProgramRun run(arguments(), environment);
    ASSERT_EQ(runWith("", run), 0);
  }
  const std::string saved = sorvenix::testing::TemporaryFolder::read(indexFile);
  ASSERT_GT(saved.size(), 64u);
  std::string badMagic = saved;
  // Flipping one bit changes the byte whatever its value was.
  badMagic[1] = static_cast<char>(badMagic[1] ^ 0x20);
  std::string badParent = saved;  // the root's parent, the first -1 of the file, made 0
  // A 32-bit -1 is four bytes of 0xff, which is what the search looks for.
  const std::size_t parentAt = badParent.find(std::string(4, '\xff'));
  ASSERT_NE(parentAt, std::string::npos);
  badParent[parentAt] = 0;
  // After the two altered copies come a file cut to a third, an empty one and one of zero bytes
  // only.
  const std::string variants[] = {badMagic, badParent, saved.substr(0, saved.size() / 3), "", std::string(100, '\0')};
  for (const std::string& bytes : variants) {
    // Each run saves a good index over the damaged one, so the bytes are written anew for each
    // variant. The stream is a temporary that closes at the end of the statement, before the
    // program starts.
    std::ofstream(indexFile, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ProgramRun run(arguments(), environment);
    EXPECT_EQ(runWith("", run), 0);
    EXPECT_EQ(linesStartingWith(run.error, "damaged or unreadable index " + indexFile + ": scanning anew").size(), 1u)
        << run.error;
    EXPECT_EQ(linesStartingWith(run.error, "scanning ").size(), 1u) << run.error;
    EXPECT_TRUE(linesStartingWith(run.error, "loaded ").empty()) << run.error;
  }
  // The same file for another root is not used for this one; it is no damage.
  fs::create_directories(base + "/other");
  // The last run of the loop has left a good index of the first root in this file.
  ProgramRun run({"--root", base + "/other", "--index", indexFile, "--no-watch"}, environment);
  EXPECT_EQ(runWith("", run), 0);
  EXPECT_EQ(linesStartingWith(run.error, "scanning " + base + "/other ").size(), 1u) << run.error;
  EXPECT_TRUE(linesStartingWith(run.error, "damaged ").empty()) << run.error;
}

// A mistyped root ends the run before the saved index is touched.
TEST_F(IndexModeTest, ARootThatIsNoFolderIsAnErrorAndKeepsTheSavedIndex) {
  {
    ProgramRun run(arguments(), environment);
    ASSERT_EQ(runWith("", run), 0);
  }
  // The bytes as saved, to be compared after each failing run.
  const std::string saved = sorvenix::testing::TemporaryFolder::read(indexFile);
  const struct {
    std::string root, message;
  } cases[] = {
      {base + "/nonexistent", "No such file or directory"},
      {root + "/docs/report.pdf", "Not a directory"},
      {root + "/docs/report.pdf/x", "Not a directory"},
  };
  for (const auto& c : cases) {
    ProgramRun run({"--root", c.root, "--index", indexFile, "--no-watch"}, environment);
    EXPECT_EQ(runWith("", run), 2) << c.root;
    // The whole error output is compared, so a line about loading, scanning or saving would fail
    // the test as well.
    EXPECT_EQ(run.error, "error: --root " + c.root + ": " + c.message + "\n");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(sorvenix::testing::TemporaryFolder::read(indexFile), saved) << c.root;
  }
}

TEST_F(IndexModeTest, DumpEqualsFind) {
  // Paths longer than the kernel takes in one call are listed too.
  ASSERT_GE(sorvenix::testing::makeDeepTree(folder.folder("tree/deep"), 8000).size(), 8000u);
  // The dump lies beside the tree, not in it; otherwise it could turn up in the listing it is
  // compared with.
  const std::string dump = base + "/dump.txt";
  ProgramRun run(arguments(), environment);
  ASSERT_EQ(runWith(":dump " + dump + "\n", run), 0);
  Lines dumped = splitLines(sorvenix::testing::TemporaryFolder::read(dump));

  // The dump is written in id order, so it is sorted before the comparison.
  std::sort(dumped.begin(), dumped.end());
  EXPECT_EQ(dumped, sorvenix::testing::foundPaths(root));
  EXPECT_EQ(run.output, "");
}

TEST_F(IndexModeTest, ResultLinesEscapeControlCharactersAndTheDumpKeepsRawBytes) {
  folder.write("tree/odd/two\nlines\x1b.txt", "x");
  const std::string dump = base + "/dump.txt";
  ProgramRun run(arguments(), environment);
  // The escape byte can be typed into a query, but a newline would end the line, so the query
  // holds only the part of the name after it.
  ASSERT_EQ(runWith("lines\x1b\n:dump " + dump + "\n", run), 0);
  const Lines lines = splitLines(run.output);
  ASSERT_EQ(lines.size(), 2u) << run.output;
  EXPECT_TRUE(lines[0].starts_with("1 matches for ")) << lines[0];
  // The doubled backslashes stand for a visible backslash in the output, so that one result stays
  // on one line.
  EXPECT_EQ(lines[1], "  [infix ] " + root + "/odd/two\\nlines\\x1b.txt");
  // The name's own newline splits its entry in the dump; the newlines on both sides show that
  // nothing else is on those lines.
  EXPECT_NE(sorvenix::testing::TemporaryFolder::read(dump).find("\n" + root + "/odd/two\nlines\x1b.txt\n"),
            std::string::npos);
}

TEST_F(IndexModeTest, QueriesPrintRankedLinesWithTiersAndASummary) {
  ProgramRun run(arguments(), environment);
  ASSERT_EQ(runWith("report\n:limit 2\nreport\n:limit 0\nreport\nnothing-matches-this\n", run), 0);
  const Lines lines = splitLines(run.output);
  // Unlimited, the query takes a summary and 6 results, at limit 2 a summary, 2 results and the
  // rest line, at limit 0 a summary and the rest line, and the last query a summary: 7 + 4 + 2 + 1
  // = 14.
  ASSERT_EQ(lines.size(), 14u) << run.output;
  EXPECT_TRUE(lines[0].starts_with("6 matches for \"report\" in ")) << lines[0];
  EXPECT_NE(lines[0].find(", sorted in "), std::string::npos) << lines[0];
  // Tiers, folders first within a tier, natural name order; the hidden
  // folder's file last.
  const Lines ranked{"  [exact ] " + root + "/a/b/report",          "  [exact ] " + root + "/docs/report.pdf",
                     "  [prefix] " + root + "/notes/reports/",      "  [prefix] " + root + "/docs/report.tar.gz",
                     "  [infix ] " + root + "/docs/old_report.txt", "  [exact ] " + root + "/.hidden/report.txt"};
  // Only the last extension is left out for the exact tier: report.pdf becomes "report", but
  // report.tar.gz keeps ".tar" and is a prefix match.
  EXPECT_EQ(Lines(lines.begin() + 1, lines.begin() + 7), ranked);
  // :limit 2: the first two, and the number not listed.
  EXPECT_TRUE(lines[7].starts_with("6 matches for \"report\" in ")) << lines[7];
  EXPECT_EQ(Lines(lines.begin() + 8, lines.begin() + 10), Lines(ranked.begin(), ranked.begin() + 2));
  EXPECT_EQ(lines[10], "  ... 4 more");
  // :limit 0: the summary and the count only.
  EXPECT_TRUE(lines[11].starts_with("6 matches for \"report\" in ")) << lines[11];
  EXPECT_EQ(lines[12], "  ... 6 more");
  EXPECT_TRUE(lines[13].starts_with("0 matches for \"nothing-matches-this\" in ")) << lines[13];
}

// A query beyond what one search may cost is refused with the bound it
// broke, and the next one is answered.
TEST_F(IndexModeTest, AQueryBeyondItsBoundsIsRefusedByName) {
  std::string alternatives;
  // Builds "w0|w1|...|w4999", with the bar before each term but the first.
  for (int n = 0; n < 5000; ++n) alternatives += (n ? "|" : "") + ("w" + std::to_string(n));
  ProgramRun run(arguments(), environment);
  ASSERT_EQ(runWith(alternatives + "\nreport\n", run), 0);
  const Lines lines = splitLines(run.output);
  // One line of refusal, then the summary and six results of the second query.
  ASSERT_EQ(lines.size(), 8u) << run.output.substr(0, 500);
  EXPECT_EQ(lines[0], "too many alternatives in the query: 5000 (at most 32)");
  EXPECT_TRUE(lines[1].starts_with("6 matches for \"report\" in ")) << lines[1];
}

TEST_F(IndexModeTest, CommandsAndTheirFallThroughToQueries) {
  ProgramRun run(arguments(), environment);
  // A command with a bad or missing argument, or in the wrong case, is searched for as text.
  // ":sleep 0.01" is obeyed and prints nothing, and the empty and the blank line are skipped, so
  // five summaries come before the three subtree lines.
  ASSERT_EQ(runWith(":limit abc\n:sleep x\n:sleep 0.01\n:sleep inf\n:checksearch\n:Q\n\n   \n:subtree name:notes " +
                        root + "/docs " + root + "/docs/report.pdf\n  :q  \nreport\n",
                    run),
            0);
  const Lines lines = splitLines(run.output);
  ASSERT_EQ(lines.size(), 8u) << run.output;
  EXPECT_TRUE(lines[0].starts_with("0 matches for \":limit abc\" in ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("0 matches for \":sleep x\" in ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("0 matches for \":sleep inf\" in ")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("0 matches for \":checksearch\" in ")) << lines[3];
  EXPECT_TRUE(lines[4].starts_with("0 matches for \":Q\" in ")) << lines[4];
  // Two specifications, two lines; a file has no subtree; ":q" quits before "report".
  EXPECT_EQ(lines[5], "4\t1\tname:notes");
  EXPECT_EQ(lines[6], "3\t1\t" + root + "/docs");
  EXPECT_EQ(lines[7], "0\t0\t" + root + "/docs/report.pdf");
}

TEST_F(IndexModeTest, ChosenPathsComeFirstWithTheirTiers) {
  // The second chosen path has the higher number but is not in the index; it must neither be
  // listed nor raise the count of 6 matches.
  folder.write("config/com.dravimo.sorvenix.json", R"({"queryChoices": {"report": {"paths": {")" + root +
                                                       R"(/docs/old_report.txt": 2, ")" + root +
                                                       R"(/not/indexed": 3}, "used": 0}}})");
  ProgramRun run(arguments({"--limit", "1"}), environment);
  ASSERT_EQ(runWith("report\n:limit 3\nREPORT\n", run), 0);
  const Lines lines = splitLines(run.output);
  // At limit 1 a summary, one result and the rest line; at limit 3 a summary, three results and
  // the rest line: 3 + 5 = 8.
  ASSERT_EQ(lines.size(), 8u) << run.output;
  EXPECT_TRUE(lines[0].starts_with("6 matches for \"report\" in ")) << lines[0];
  // The choice moves the file to the front but does not change its tier: it is still shown as
  // infix, ahead of exact matches.
  EXPECT_EQ(lines[1], "  [infix ] " + root + "/docs/old_report.txt");
  EXPECT_EQ(lines[2], "  ... 5 more");
  // The learned choices are looked up by the trimmed, lower-cased query.
  EXPECT_EQ(lines[4], "  [infix ] " + root + "/docs/old_report.txt");
  EXPECT_EQ(lines[5], "  [exact ] " + root + "/a/b/report");
  EXPECT_EQ(lines[6], "  [exact ] " + root + "/docs/report.pdf");
  EXPECT_EQ(lines[7], "  ... 3 more");
}

TEST_F(IndexModeTest, LimitsBeyondTheRangeOfLinesAreClamped) {
  ProgramRun run(arguments({"--limit", "-5"}), environment);
  ASSERT_EQ(
      runWith("report\n:limit 9223372036854775807\nreport\n:dump " + base + "/missing/dump.txt\nreport.pdf\n", run), 0);
  const Lines lines = splitLines(run.output);
  // The negative limit gives 2 lines, the huge one a summary and all 6 results without a rest
  // line, and the last query 2 lines; the failed dump writes nothing here: 2 + 7 + 2 = 11.
  ASSERT_EQ(lines.size(), 11u) << run.output;
  EXPECT_EQ(lines[1], "  ... 6 more");  // a negative limit lists nothing
  EXPECT_TRUE(lines[2].starts_with("6 matches for \"report\" in ")) << lines[2];
  EXPECT_EQ(lines[8], "  [exact ] " + root + "/.hidden/report.txt");
  // A dump that cannot be written is reported, and the session goes on.
  EXPECT_TRUE(lines[9].starts_with("1 matches for \"report.pdf\" in ")) << lines[9];
  EXPECT_EQ(linesStartingWith(run.error, "dump failed: " + base + "/missing/dump.txt: ").size(), 1u) << run.error;
}

TEST_F(IndexModeTest, CheckCommandsMatch) {
  ProgramRun run(arguments(), environment);
  ASSERT_EQ(runWith(":checksearch report\n:checksearch e\n:checklookup\n:checkall\n:checksort *\n:checksort report\n"
                    ":checksort e\n",
                    run),
            0);
  const Lines lines = splitLines(run.output);
  ASSERT_EQ(lines.size(), 7u) << run.output;
  // Each of the seven commands gives one line, whose verdict comes last; the counts and timings
  // before it are left unchecked.
  for (const std::string& line : lines) EXPECT_TRUE(line.ends_with(": MATCH")) << line;
}

TEST_F(IndexModeTest, SigintWhileIdleSavesAndExitsWithZero) {
  ProgramRun run(arguments(), environment);
  // Once a query is answered, the REPL runs and SIGINT is served.
  run.write("report\n");
  ASSERT_TRUE(run.waitForOutput(" matches for \"report\""));
  // The save after the scan writes the same kind of line, so only text from here on counts as the
  // save made at SIGINT.
  const std::size_t before = run.error.size();
  run.signal(SIGINT);
  // wait() and not finish(), so that the signal ends the run and not the end of input.
  EXPECT_EQ(run.wait(), 0);
  EXPECT_NE(run.error.find("saved " + indexFile + " in ", before), std::string::npos) << run.error;
}

// A save onto a full disk names the index file and says that the disk is
// full; the run exits 1 when its last save failed, whether it ends at the
// end of input or at SIGINT, and 0 when room was made before that save.
TEST_F(IndexModeTest, AFullDiskIsToldWithTheFileAndFailsTheRun) {
  const std::string cache = base + "/cache";
  fs::create_directories(cache);
  const std::string failed =
      "save failed: cannot write the index file " + indexFile + ": the disk is full (No space left on device)";
  const struct {
    const char* what;
    bool makeRoom;
    bool interrupt;
    int status;
    // A run saves twice, after the scan and at its end, so each case expects two lines; the exit
    // status follows the second.
    Lines saves;
  } cases[] = {
      {"full to the end", false, false, 1, {failed, failed}},
      {"full at SIGINT", false, true, 1, {failed, failed}},
      {"room made before the last save", true, false, 0, {failed, "saved " + indexFile}},
  };
  for (const auto& c : cases) {
    // The block reports what it saw as one string, the status on the first line and the save lines
    // after it, and the comparison is made outside.
    const sorvenix::testing::NamespaceRun inside = sorvenix::testing::runInMountNamespace([&](int pipe) {
      sorvenix::testing::mountFullDisk(pipe, cache);
      ProgramRun run(arguments(), environment);
      run.write("report\n");
      if (!run.waitForOutput(" matches for \"report\"")) return "no answer\n" + run.error;
      // Room is made only after the answer, so that the first save has met the full disk and just
      // the last one finds space.
      if (c.makeRoom) fs::remove(sorvenix::testing::fullDiskFiller(cache));
      if (c.interrupt) run.signal(SIGINT);
      const int status = c.interrupt ? run.wait() : run.finish();
      std::string said = std::to_string(status) + "\n";
      for (const std::string& line : splitLines(run.error)) {
        if (line.starts_with("save failed: ")) said += line + "\n";
        // The time taken differs from run to run, so the line is cut at its last " in "; failure
        // lines carry no time and are kept whole.
        if (line.starts_with("saved ")) said += line.substr(0, line.rfind(" in ")) + "\n";
      }
      return said;
    });
    // Where such a namespace cannot be set up, the test is skipped with the reason and does not
    // fail.
    if (!inside.ran) GTEST_SKIP() << inside.output;
    std::string expected = std::to_string(c.status) + "\n";
    for (const std::string& line : c.saves) expected += line + "\n";
    EXPECT_EQ(inside.output, expected) << c.what;
  }
}

TEST_F(IndexModeTest, TheWatcherAddsFilesCreatedAfterTheStart) {
  std::vector<std::string> watching = arguments();
  watching.erase(std::find(watching.begin(), watching.end(), "--no-watch"));
  ProgramRun run(watching, environment);
  run.write("qqqfresh\n");
  // The file is created only after this answer, which proves that it was not in the index at the
  // start.
  ASSERT_TRUE(run.waitForOutput("0 matches for \"qqqfresh\""));
  folder.write("tree/notes/qqqfresh.txt", "new");
  // The watcher gathers events for about a second; ask until it is there.
  bool found = false;
  // At a quarter of a second for each attempt, this allows about 30 seconds before giving up.
  for (int attempt = 0; attempt < 120 && !found; ++attempt) {
    // Earlier answers contain the same text, so both the wait and the search below look only at
    // output from this point on.
    const std::size_t from = run.output.size();
    run.write(":sleep 0.25\nqqqfresh\n");
    ASSERT_TRUE(run.waitForOutput(" matches for \"qqqfresh\"", from));
    found = run.output.find("  [exact ] " + root + "/notes/qqqfresh.txt", from) != std::string::npos;
  }
  EXPECT_TRUE(found) << run.output << run.error;
  EXPECT_EQ(run.finish(), 0);
  // The saved index holds the new file.
  ProgramRun again(arguments(), environment);
  again.write("qqqfresh\n");
  EXPECT_EQ(again.finish(), 0);
  EXPECT_NE(again.output.find("1 matches for \"qqqfresh\""), std::string::npos) << again.output;
  EXPECT_EQ(linesStartingWith(again.error, "loaded ").size(), 1u) << again.error;
}

}  // namespace
}  // namespace sorvenix::cli
