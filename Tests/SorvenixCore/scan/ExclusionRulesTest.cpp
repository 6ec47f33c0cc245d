/*
 * Checks which folders ExclusionRules leaves out, and how a set of rules is turned into real paths
 * or index entries. The first two tests work on path strings alone; the next two create folders in
 * a TempDir, because expanding a glob and splitting a folder read the disk; the last builds a
 * FileIndex in memory and looks its entries up by path and by name. Rules are built from a set of
 * paths, where a component * stands for one name, and a set of folder names.
 */
#include "SorvenixCore/scan/ExclusionRules.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/scan/FileIndexFolders.hpp"
#include "SorvenixCore/IndexFixtures.hpp"

namespace sorvenix::core {
namespace {

using testing::TreeBuilder;
namespace fs = std::filesystem;

// A temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X in place, so it needs this writable string, and the result is
    // copied into path_ before the string goes away.
    std::string pattern = (fs::temp_directory_path() / "sorvenix-rules-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  void folder(const std::string& rel) const { fs::create_directories(path_ + "/" + rel); }
  // The parent folder must exist: a stream that cannot be opened drops the text without an error.
  void file(const std::string& rel) const { std::ofstream(path_ + "/" + rel) << "x"; }

 private:
  std::string path_;
};

// For results that follow the order of the disk; it also hides duplicates, so a count that matters
// is checked on the vector.
std::set<std::string> asSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

TEST(ExclusionRules, ExcludesAndInsideTable) {
  // excludes is true for the excluded folder itself, inside for what lies below it; no case has
  // both. A trailing slash already counts as below: /a/b is excluded, /a/b/ is inside.
  struct Case {
    const char* path;
    bool excludes;
    bool inside;
  };
  struct Table {
    ExclusionRules rules;
    std::vector<Case> cases;
  };
  const Table tables[] = {
      {ExclusionRules(),
       {{"/", false, false}, {"/a", false, false}, {"/a/b", false, false}, {"node_modules", false, false}}},
      {ExclusionRules({}, {"node_modules"}),
       {{"/p/node_modules", true, false},
        {"/p/node_modules/x", false, true},
        {"/p/node_modules/x/y", false, true},
        {"node_modules", false, false},  // no "/": never by name
        {"/p/Node_modules", false, false},
        {"/p/node_modules/", false, true}}},
      {ExclusionRules({"/Users/*/Library/Caches"}, {}),
       {{"/Users/ann/Library/Caches", true, false},
        {"/Users/ann/x/Library/Caches", false, false},  // one component too many
        {"/Users/ann/Library/Caches/y", false, true},
        {"/Users/ann/Library", false, false},
        {"/Users//ann/Library/Caches", true, false}}},
      {ExclusionRules({"/U*/x"}, {}), {{"/U/x", false, false}, {"/U*/x", true, false}, {"/Ux/x", false, false}}},
      {ExclusionRules({"/a/b"}, {}),
       {{"/a/b", true, false}, {"/a/b/", false, true}, {"/a/b/c", false, true}, {"/a", false, false}}},
      {ExclusionRules({"/"}, {}), {{"/", true, false}, {"/a", false, false}, {"/a/b", false, false}}},
      // Canonically equivalent spellings are equal; letter case is not folded.
      {ExclusionRules({"/d/Cafe\xcc\x81"}, {"\xc3\xa9t\xc3\xa9"}),
       {{"/d/Caf\xc3\xa9", true, false},
        {"/d/caf\xc3\xa9", false, false},
        {"/x/e\xcc\x81te\xcc\x81", true, false},
        {"/d/Caf\xc3\xa9/x", false, true}}},
  };
  for (const Table& t : tables) {
    for (const Case& c : t.cases) {
      EXPECT_EQ(t.rules.excludesDir(c.path), c.excludes) << c.path;
      EXPECT_EQ(t.rules.isInsideExcluded(c.path), c.inside) << c.path;
    }
  }
}

TEST(ExclusionRules, SetsAndDerivedForms) {
  const ExclusionRules rules({"/a", "/g/*/c"}, {"n"});
  EXPECT_EQ(rules.paths(), (ExclusionRules::StringSet{"/a", "/g/*/c"}));  // the glob stays in paths
  EXPECT_EQ(rules.names(), (ExclusionRules::StringSet{"n"}));
  EXPECT_FALSE(rules.isEmpty());
  EXPECT_TRUE(ExclusionRules().isEmpty());
  EXPECT_TRUE(ExclusionRules({}, {}).isEmpty());

  const ExclusionRules other({"/b", "/a"}, {"m"});
  const ExclusionRules both = rules.unionWith(other);
  EXPECT_EQ(both.paths(), (ExclusionRules::StringSet{"/a", "/b", "/g/*/c"}));
  EXPECT_EQ(both.names(), (ExclusionRules::StringSet{"n", "m"}));
  EXPECT_TRUE(both.excludesDir("/b"));
  EXPECT_TRUE(both.excludesDir("/g/x/c"));
  // /a came from both sides, and the union does not remember that, so subtracting other removes it
  // although rules had it first.
  const ExclusionRules less = both.subtracting(other);
  EXPECT_EQ(less.paths(), (ExclusionRules::StringSet{"/g/*/c"}));
  EXPECT_EQ(less.names(), (ExclusionRules::StringSet{"n"}));
  EXPECT_FALSE(less.excludesDir("/a"));

  EXPECT_EQ(rules, ExclusionRules({"/g/*/c", "/a"}, {"n"}));
  EXPECT_FALSE(rules == ExclusionRules({"/a"}, {"n"}));
  EXPECT_FALSE(rules == ExclusionRules({"/a", "/g/*/c"}, {}));
  // Both spellings of the accented e, one code point or e with a combining accent, make the same
  // rule.
  EXPECT_EQ(ExclusionRules({"/Caf\xc3\xa9"}, {}), ExclusionRules({"/Cafe\xcc\x81"}, {}));

  EXPECT_EQ(ExclusionRules::systemApps(),
            (std::vector<std::string>{"/System/Applications", "/System/Library/CoreServices/Applications",
                                      "/System/Library/CoreServices/Finder.app"}));
}

TEST(ExclusionRules, ExpandedPathsListsLiteralsThenExistingGlobMatches) {
  TempDir t;
  t.folder("Users/ann/Library/Caches");
  t.folder("Users/bob/Library/Caches");
  t.folder("Users/.hidden/Library/Caches");
  t.folder("Users/eve/Library");  // no Caches
  t.file("Users/file");
  t.folder("real/Library/Caches");
  // The glob goes through this link: the match is listed as Users/link/Library/Caches, not under
  // real.
  fs::create_directory_symlink(t / "real", t / "Users/link");

  EXPECT_TRUE(ExclusionRules().expandedPaths().empty());
  const ExclusionRules rules({t / "Users/*/Library/Caches", "/literal/not/checked"}, {"names-ignored"});
  const std::vector<std::string> expanded = rules.expandedPaths();
  ASSERT_FALSE(expanded.empty());
  EXPECT_EQ(expanded.front(), "/literal/not/checked");
  EXPECT_EQ(asSet(expanded), (std::set<std::string>{"/literal/not/checked", t / "Users/ann/Library/Caches",
                                                    t / "Users/bob/Library/Caches", t / "Users/.hidden/Library/Caches",
                                                    t / "Users/link/Library/Caches"}));

  // A glob without a leading "/" still expands to absolute paths.
  const std::string relativeGlob = t.path().substr(1) + "/Users/*";
  const std::vector<std::string> fromRelative = ExclusionRules({relativeGlob}, {}).expandedPaths();
  EXPECT_EQ(asSet(fromRelative), (std::set<std::string>{t / "Users/ann", t / "Users/bob", t / "Users/.hidden",
                                                        t / "Users/eve", t / "Users/link"}));
  // A literal named by a glob as well is listed twice.
  EXPECT_EQ(ExclusionRules({t / "Users/ann", t / "Users/a*"}, {}).expandedPaths().size(), 1u);
  // One literal plus five matches of the star: ann again, bob, .hidden, eve and link.
  EXPECT_EQ(ExclusionRules({t / "Users/ann", t / "Users/*"}, {}).expandedPaths().size(), 6u);
}

TEST(ExclusionRules, FoldersInExceptSplitsAroundExceptions) {
  TempDir t;
  t.folder("S/A/x");
  t.folder("S/A/y");
  t.folder("S/B");
  t.file("S/f");
  t.file("S/A/g");
  const std::string s = t / "S";
  // A is split because an exception lies below it, leaving y; B has none below it and is returned
  // whole. The files f and g are not listed.
  EXPECT_EQ(asSet(ExclusionRules::folders(s, {s + "/A/x"})), (std::set<std::string>{s + "/A/y", s + "/B"}));
  EXPECT_EQ(ExclusionRules::folders(s, {s + "/A"}), (std::vector<std::string>{s + "/B"}));
  // Without exceptions the result is still the children, not S itself.
  EXPECT_EQ(asSet(ExclusionRules::folders(s, {})), (std::set<std::string>{s + "/A", s + "/B"}));
  // A folder that cannot be listed stands for itself.
  EXPECT_EQ(ExclusionRules::folders(t / "missing", {}), (std::vector<std::string>{t / "missing"}));
}

TEST(ExclusionRules, FoldersMatchingAndCountItemsInAnIndex) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  TreeBuilder tree(index);
  const std::int32_t build1 = tree.add("p/build/");
  tree.add("p/build/1");
  tree.add("p/build/2");
  tree.add("p/build/sub/");
  tree.add("p/build/sub/3");
  tree.add("p/Build/");
  const std::int32_t build2 = tree.add("q/build/");
  const std::int32_t deadBuild = tree.add("r/build/");
  tree.add("q/file-named-build/build");  // a file, not a folder
  index.markDeleted(std::vector<std::int32_t>{deadBuild}, true);

  EXPECT_TRUE(folders(index, ExclusionRules()).empty());
  EXPECT_EQ(countItems(index, ExclusionRules()), 0);

  const ExclusionRules byName({}, {"build"});
  EXPECT_EQ(folders(index, byName), (std::vector<std::int32_t>{build1, build2}));
  EXPECT_EQ(countItems(index, byName), 4);  // 1, 2, sub, sub/3

  // Paths first (only those found as folders), then names; root never by name.
  const ExclusionRules mixed({"/q/build", "/missing", "/p/build/1"}, {"build", "/"});
  const std::vector<std::int32_t> found = folders(index, mixed);
  // /missing is not in the index and /p/build/1 is a file, so the paths yield only q/build. The
  // name then finds both folders, and q/build appears a second time.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], build2);
  EXPECT_EQ((std::vector<std::int32_t>{found[1], found[2]}), (std::vector<std::int32_t>{build1, build2}));

  const std::int32_t sub = tree["p/build/sub"];
  index.markDeleted(std::vector<std::int32_t>{tree["p/build/1"]}, true);
  // 2, sub and sub/3 are left.
  EXPECT_EQ(countItems(index, byName), 3);
  // A found folder below another found one is counted once, as an item.
  EXPECT_EQ(countItems(index, ExclusionRules({"/p/build", "/p/build/sub"}, {})), 3);
  (void)sub;
}

}  // namespace
}  // namespace sorvenix::core
