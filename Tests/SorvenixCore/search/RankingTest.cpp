/*
 * Checks what constructing a Ranking leaves behind: boosts and application aliases in the index,
 * its own map of application paths, and the shared default settings. Each test sets up a temporary
 * home and an index, constructs a Ranking and reads the results. The files and entries must be in
 * place before that, since no further call on the Ranking follows. add() only puts entries in the
 * index and folder.write() only makes files, so a test that needs both does both.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/ranking/QueryChoices.hpp"
#include "SorvenixCore/search/Ranking.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::core {
namespace {

namespace fs = std::filesystem;

// A home with an applications folder and a document, an index of it, and the
// environment pointing the settings suite and the recent-use record into it.
class RankingTest : public ::testing::Test {
 protected:
  // Declaration order matters: root is computed from folder, and index from root.
  sorvenix::testing::TemporaryFolder folder;
  std::string root = fs::canonical(folder.path()).string();
  sorvenix::testing::ScopedEnv env;
  // Copied before a test constructs a Ranking, which replaces the shared defaults; TearDown puts
  // this copy back.
  platform::Defaults savedDefaults = QueryChoices::defaults();
  FileIndex index{root};
  std::unordered_map<std::string, std::int32_t> ids;

  void SetUp() override {
    env.set("XDG_CONFIG_HOME", root + "/config");
    env.set("XDG_DATA_HOME", root + "/data");
    index.appLocations = {root + "/apps"};
  }
  void TearDown() override { QueryChoices::setDefaults(savedDefaults); }

  // Adds relative paths ("x/" for a folder) to the index.
  void add(std::initializer_list<std::string> paths) {
    std::lock_guard<IndexLock> held(index.lock);
    for (std::string path : paths) {
      const bool isDir = path.back() == '/';
      // With the slash left on, "docs/" would split into the parent "docs" and an empty name.
      if (isDir) path.pop_back();
      const std::size_t slash = path.rfind('/');
      // A folder must come before its contents, or at() throws. "docs/report.txt" looks up "docs"
      // and adds "report.txt"; "docs" has no slash and goes under entry 0, the root.
      const std::int32_t parent = slash == std::string::npos ? 0 : ids.at(path.substr(0, slash));
      NameBatch batch;
      batch.add(slash == std::string::npos ? path : path.substr(slash + 1), isDir, false);
      ids[path] = index.append(batch, parent);
    }
  }

  void useRecently(const std::string& relativePath) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    char date[32];
    // The Z suffix means UTC, hence gmtime and not localtime.
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&seconds));
    folder.write("data/recently-used.xbel",
                 "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n"
                 "<bookmark href=\"file://" +
                     root + "/" + relativePath + "\" visited=\"" + date +
                     "\"/>\n"
                     "<bookmark href=\"file://" +
                     root + "/not/indexed.txt\" visited=\"" + date + "\"/>\n</xbel>\n");
  }

  std::unordered_map<std::int32_t, double> boosts() {
    std::lock_guard<IndexLock> held(index.lock);
    return index.boost;
  }
};

TEST_F(RankingTest, RecentUseBecomesTheBoostTableOfIndexedFiles) {
  add({"docs/", "docs/report.txt", "docs/other.txt"});
  useRecently("docs/report.txt");
  {
    std::lock_guard<IndexLock> held(index.lock);
    index.setBoost({{ids.at("docs/other.txt"), 9.0}});  // replaced, not merged
  }
  Ranking ranking(index, "com.dravimo.sorvenix");
  const auto boost = boosts();
  // One entry shows both that the 9.0 set by hand is gone and that the bookmark outside the index
  // added nothing.
  ASSERT_EQ(boost.size(), 1u);
  EXPECT_NEAR(boost.at(ids.at("docs/report.txt")), 2.0, 1e-3);  // one use today
  EXPECT_EQ(QueryChoices::defaults().path(), root + "/config/com.dravimo.sorvenix.json");
}

TEST_F(RankingTest, LearnedRankingSwitchedOffEmptiesTheBoostTable) {
  add({"docs/", "docs/report.txt"});
  useRecently("docs/report.txt");
  folder.write("config/com.dravimo.sorvenix.json", R"({"rankRecentlyUsed": false})");
  {
    std::lock_guard<IndexLock> held(index.lock);
    // Filled beforehand, so that an empty table proves it was cleared and not just left alone.
    index.setBoost({{ids.at("docs/report.txt"), 1.0}});
  }
  Ranking ranking(index, "com.dravimo.sorvenix");
  EXPECT_TRUE(boosts().empty());
}

TEST_F(RankingTest, ApplicationsMapFromTheirResolvedPathsTheLastListedWinning) {
  folder.write("apps/alpha.desktop", "[Desktop Entry]\nType=Application\nName=Alpha\n");
  folder.write("apps/gamma.desktop", "[Desktop Entry]\nType=Application\nName=Gamma\n");
  // beta and alpha now resolve to one file, so they compete for one key; beta is added later and
  // wins.
  fs::create_symlink(root + "/apps/alpha.desktop", root + "/apps/beta.desktop");
  add({"apps/", "apps/alpha.desktop", "apps/beta.desktop", "apps/gamma.desktop"});
  Ranking ranking(index, "com.dravimo.sorvenix");
  EXPECT_EQ(ranking.appPathByBundle, (std::unordered_map<std::string, std::string>{
                                         {root + "/apps/alpha.desktop", root + "/apps/beta.desktop"},
                                         {root + "/apps/gamma.desktop", root + "/apps/gamma.desktop"},
                                     }));
  std::lock_guard<IndexLock> held(index.lock);
  // Aliases are keyed by the indexed path, not the resolved one, so the link keeps its own entry:
  // three here against two above.
  ASSERT_EQ(index.appAliases.size(), 3u);
  EXPECT_EQ(index.appAliases.at(root + "/apps/gamma.desktop"), (std::vector<std::string>{"gamma", "Gamma"}));
  // The first alias comes from the link's own file name, the second from the Name in the file it
  // points to.
  EXPECT_EQ(index.appAliases.at(root + "/apps/beta.desktop"), (std::vector<std::string>{"beta", "Alpha"}));
}

TEST_F(RankingTest, AnIndexWithoutApplicationsHasNoApplicationPaths) {
  add({"docs/", "docs/report.txt"});
  Ranking ranking(index, "com.dravimo.sorvenix");
  EXPECT_TRUE(ranking.appPathByBundle.empty());
  // No recent-use record was written, so there is nothing to boost either.
  EXPECT_TRUE(boosts().empty());
  std::lock_guard<IndexLock> held(index.lock);
  EXPECT_TRUE(index.appAliases.empty());
}

}  // namespace
}  // namespace sorvenix::core
