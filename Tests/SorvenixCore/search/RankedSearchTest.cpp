#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SorvenixCore/IndexFixtures.hpp"
#include "SorvenixCore/search/RankedSearch.hpp"

namespace sorvenix::core {
namespace {

// An index under "/" with one application and three other matches of
// "terminal": a folder and two files.
class RankedSearch : public ::testing::Test {
 protected:
  FileIndex index{"/"};

  RankedSearch() {
    index.appLocations = {"/apps"};
    std::lock_guard<IndexLock> held(index.lock);
    testing::TreeBuilder tree(index);
    for (const char* path : {"/apps/Terminal.desktop", "/docs/terminal notes.txt", "/docs/old/terminal.log",
                             "/docs/terminals/", "/docs/unrelated.txt"}) {
      tree.add(path);
    }
  }

  std::vector<std::string> paths(const std::vector<std::int32_t>& ids) const {
    std::vector<std::string> out;
    for (const std::int32_t id : ids) out.push_back(index.path(id));
    return out;
  }
};

TEST_F(RankedSearch, ListsChosenPathsThenApplicationsThenTheOrderedRest) {
  const RankingInputs inputs{{}, {"/docs/old/terminal.log", "/docs/unrelated.txt"}};
  const std::vector<std::string> listed = withRankedSearch(index, Query("terminal"), inputs, [&](const RankedResult& found) {
    // Shared: other searches run meanwhile.
    EXPECT_TRUE(index.lock.isReadByCurrentThread());
    EXPECT_FALSE(index.lock.isHeldByCurrentThread());
    EXPECT_TRUE(found.sorted);
    EXPECT_EQ(found.result.tiers.size(), found.result.ids.size());
    // The promoted application leads the ordered result; the chosen
    // path only moves up in the listing.
    EXPECT_EQ(paths(found.result.ids).front(), "/apps/Terminal.desktop");
    return paths(found.listed);
  });
  EXPECT_FALSE(index.lock.isHeld());
  // A chosen path that does not match stays out; the folder comes before
  // the file among the rest.
  EXPECT_EQ(listed, (std::vector<std::string>{"/docs/old/terminal.log", "/apps/Terminal.desktop", "/docs/terminals",
                                              "/docs/terminal notes.txt"}));
}

TEST_F(RankedSearch, BlankQueryListsNothing) {
  std::lock_guard<IndexLock> held(index.lock);
  const RankedResult found = rankedSearch(index, Query("  "), RankingInputs{{}, {"/docs/unrelated.txt"}});
  EXPECT_TRUE(found.listed.empty());
  EXPECT_TRUE(found.result.ids.empty());
}

}  // namespace
}  // namespace sorvenix::core
