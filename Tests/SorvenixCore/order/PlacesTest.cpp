/*
 * Checks how entries of an index are judged out of the way, or far, first from the name alone
 * through Places::kind, then for whole paths against lists of far and near folders. The table
 * tests build a small tree, set the lists and compare one answer per path. The index keeps answers
 * once given, so the lists are set before the first question unless the test is about that cache.
 * The threaded tests take reference answers from a separate index holding the same tree, and
 * compare by id what several readers at once, or a cache with too little room, answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/IndexFixtures.hpp"
#include "Support/ScopedEnv.hpp"

namespace sorvenix::core {
namespace {

using sorvenix::core::testing::TreeBuilder;

// The lists of a system with a Library folder and application bundles: they
// exercise every rule, the ".app" near folders included.
const std::vector<std::string> kBundleFarFolders = {"/System",  "/Library", "/usr",   "/bin",     "/sbin",
                                                    "/private", "/opt",     "/cores", "~/Library"};
const std::vector<std::string> kBundleNearFolders = {
    "~/Library/Mobile Documents", "~/Library/CloudStorage", "/System/Applications",
    "/System/Library/CoreServices/Applications", "/System/Library/CoreServices/Finder.app"};

// Kind 1 is an ordinary name, 2 a name that is far by itself, because it starts with a dot or is
// one of the far names, and 3 a package, recognised by its last extension in any letter case. The
// rows pin the order of the checks too: ".app" gives 2, not 3.
TEST(PlacesKind, Table) {
  struct Case {
    std::string name;
    std::uint8_t kind;
  };
  const std::string longBase(252, 'x');
  const std::vector<Case> cases = {
      {"", 1},
      {"notes.txt", 1},
      {".", 2},
      {".git", 2},
      {".app", 2},  // hidden before it is a package
      {"node_modules", 2},
      {"Node_Modules", 1},  // far names match letter case
      {"Caches", 2},
      {"caches", 1},
      {"Code Cache", 2},
      {"a.app", 3},
      {"Photos.APP", 3},
      {"Pane.prefPane", 3},
      {"Pane.PREFPANE", 3},
      {"Foo.photoslibrary", 3},
      {"x.app.zip", 1},  // only the last extension counts
      {"app", 1},
      {"a.ap", 1},
      {longBase + ".app", 1},            // 256 bytes: never a package
      {longBase.substr(1) + ".app", 3},  // 255 bytes
  };
  for (const Case& c : cases) EXPECT_EQ(Places::kind(c.name), c.kind) << '"' << c.name << '"';
  // The sizes are pinned so that a name added to or dropped from either list fails here, a prompt
  // to look at the rows above as well.
  EXPECT_EQ(Places::farNames().size(), 10u);
  EXPECT_EQ(Places::packages().size(), 16u);
}

class OutOfTheWay : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, so the lock is taken on a finished index
  // and is held before the builder exists. HOME is set before any entry is classified, which lets
  // "~/Library" stand for /Users/me/Library in the tables.
  OutOfTheWay() : guard(index.lock), tree(index) {
    env.set("HOME", "/Users/me");
    index.farFolders = kBundleFarFolders;
    index.nearFolders = kBundleNearFolders;
  }

  void expectFar(const std::vector<std::pair<std::string, bool>>& table) {
    for (const auto& [path, far] : table) {
      EXPECT_EQ(index.isOutOfTheWay(tree[path]), far) << path;
    }
  }

  sorvenix::testing::ScopedEnv env;
  FileIndex index{"/"};
  std::lock_guard<IndexLock> guard;
  TreeBuilder tree;
};

TEST_F(OutOfTheWay, BundleSystemTable) {
  const std::string longFolder = std::string(252, 'y') + ".app";
  // Mostly leaves are added, while the table below also asks about folders above them, such as
  // "System"; the builder creates those on the way. Paths are relative to the root and have no
  // leading slash.
  for (const std::string& p : {std::string("System/Library/CoreServices/Finder.app/Contents/MacOS/Finder"),
                               std::string("System/Applications/Notes.app/Contents/Info.plist"),
                               std::string("usr/bin/ls"),
                               std::string("Users/me/.zshrc"),
                               std::string("Users/me/project/.git/config"),
                               std::string("Users/me/project/node_modules/pkg/index.js"),
                               std::string("Users/me/project/Node_Modules/x"),
                               std::string("Users/me/project/src/main.c"),
                               std::string("Users/me/Apps/Notes.app/Contents/Info.plist"),
                               std::string("Users/me/Photos.APP/Contents/x"),
                               std::string("Users/me/a.app"),
                               std::string("Users/me/.app"),
                               "Users/me/" + longFolder + "/inner",
                               std::string("Users/me/Library/Mobile Documents/doc.txt"),
                               std::string("Users/me/Library/Mobile Documents/Caches/x"),
                               std::string("Users/me/Library/Preferences/p.plist"),
                               std::string("opt/tool"),
                               std::string(".hidden"),
                               std::string("Caches/c"),
                               std::string("Tool.app/Contents")}) {
    tree.add(p);
  }
  // Far passes down from a folder to what lies in it, until a near folder ends it: Library is far,
  // Library/Mobile Documents is not. Names count again below that, so Caches inside Mobile
  // Documents is far. A package is judged by where it stands but its contents are far, so a.app in
  // the home folder is near while Notes.app/Contents is far, even under the near folder
  // System/Applications. The folder of 256 bytes is no package, so its inner file stays near.
  expectFar({
      {"System", true},
      {"System/Library/CoreServices/Finder.app", false},  // near through its ".app" path
      {"System/Library/CoreServices/Finder.app/Contents", true},
      {"System/Applications", false},
      {"System/Applications/Notes.app", false},
      {"System/Applications/Notes.app/Contents/Info.plist", true},
      {"usr/bin/ls", true},
      {"Users", false},
      {"Users/me/.zshrc", true},
      {"Users/me/project/.git", true},
      {"Users/me/project/.git/config", true},
      {"Users/me/project/node_modules", true},
      {"Users/me/project/node_modules/pkg/index.js", true},
      {"Users/me/project/Node_Modules/x", false},
      {"Users/me/project/src/main.c", false},
      {"Users/me/Apps/Notes.app", false},
      {"Users/me/Apps/Notes.app/Contents", true},
      {"Users/me/Apps/Notes.app/Contents/Info.plist", true},
      {"Users/me/Photos.APP", false},
      {"Users/me/Photos.APP/Contents/x", true},
      {"Users/me/a.app", false},
      {"Users/me/.app", true},
      {"Users/me/" + longFolder + "/inner", false},
      {"Users/me/Library", true},
      {"Users/me/Library/Preferences/p.plist", true},
      {"Users/me/Library/Mobile Documents", false},
      {"Users/me/Library/Mobile Documents/doc.txt", false},
      {"Users/me/Library/Mobile Documents/Caches", true},
      {"Users/me/Library/Mobile Documents/Caches/x", true},
      {"opt/tool", true},
      {".hidden", true},  // children of the root: their own names decide
      {"Caches", true},
      {"Caches/c", true},
      {"Tool.app", false},
      {"Tool.app/Contents", true},
  });
  EXPECT_FALSE(index.isOutOfTheWay(0));
}

TEST_F(OutOfTheWay, NearWinsOverFarAndOtherFarFoldersStillApply) {
  tree.add("usr/bin/ls");
  tree.add("opt/tool");
  // "/usr" is now on both lists. Near wins for the folder and for what lies below it, while
  // "/opt", on the far list alone, is still far.
  index.nearFolders.push_back("/usr");
  expectFar({{"usr", false}, {"usr/bin", false}, {"usr/bin/ls", false}, {"opt/tool", true}});
}

TEST_F(OutOfTheWay, EntriesAppendedLaterAndBoostedEntries) {
  tree.add("usr/bin/ls");
  tree.add("home/notes.txt");
  expectFar({{"usr/bin/ls", true}, {"home/notes.txt", false}});
  // Classified by the next preparation, under their parents' status.
  tree.add("usr/share/doc/README");
  tree.add("home/.config/x");
  expectFar({{"usr/share/doc/README", true}, {"home/.config/x", true}, {"home/notes.txt", false}});
  // A score does not change the place of an entry. Letting a boosted far entry rank among the near
  // ones is left to the sort.
  index.setBoost({{tree["usr/bin/ls"], 5.0}});
  EXPECT_TRUE(index.isOutOfTheWay(tree["usr/bin/ls"]));
}

TEST_F(OutOfTheWay, NewListsTakeEffectAfterTheLayoutChanges) {
  tree.add("usr/bin/ls");
  tree.add("projects/file");
  tree.add("gone");
  expectFar({{"usr/bin/ls", true}, {"projects/file", false}});
  index.farFolders = {"/projects"};
  expectFar({{"usr/bin/ls", true}, {"projects/file", false}});  // same layout: cache kept
  // Deleting and compacting changes the layout, which drops the kept answers, and the next
  // question uses the new far list. Entries may have new ids afterwards, so they are looked up by
  // path again instead of through the builder. "gone" exists only to give the compaction something
  // to remove.
  index.markDeleted(std::vector<std::int32_t>{tree["gone"]}, true);
  index.compact();
  const auto found = index.lookupPaths(std::vector<std::string>{"/usr/bin/ls", "/projects/file"});
  EXPECT_FALSE(index.isOutOfTheWay(found.at("/usr/bin/ls")));
  EXPECT_TRUE(index.isOutOfTheWay(found.at("/projects/file")));
}

TEST(OutOfTheWayRoot, AFarFolderThatIsTheRootIsIgnored) {
  FileIndex index("/data");
  std::lock_guard guard(index.lock);
  TreeBuilder tree(index);
  tree.add("a/b");
  // If the root itself counted as a far folder, far would pass down to the whole index and the
  // split would mean nothing.
  index.farFolders = {"/data"};
  index.nearFolders = {};
  EXPECT_FALSE(index.isOutOfTheWay(tree["a"]));
  EXPECT_FALSE(index.isOutOfTheWay(tree["a/b"]));
}

TEST(OutOfTheWayDefaults, SystemFoldersFarApplicationFoldersNear) {
  const testing::PlainHome home;
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  TreeBuilder tree(index);
  for (const char* p :
       {"etc/passwd", "var/log/syslog", "usr/share/applications/editor.desktop", "usr/share/doc/x",
        "home/u/.local/share/applications/mine.desktop", "home/u/Documents/a", "home/u/.cache/thumbs/t.png",
        "proc/1/status", "tmp/build-1/report.txt", "var/tmp/x", "srv/www/index.html"}) {
    tree.add(p);
  }
  // The lists are left as the constructor made them. A near folder also ends a far that came from
  // a name: ".local" is hidden, yet its share/applications is near. "srv/www" is near because
  // neither a list nor a name makes it far.
  for (const auto& [path, far] : std::vector<std::pair<std::string, bool>>{
           {"etc/passwd", true},
           {"var/log/syslog", true},
           {"tmp", true},
           {"tmp/build-1/report.txt", true},
           {"var/tmp/x", true},
           {"srv/www/index.html", false},
           {"usr/share/doc/x", true},
           {"usr/share/applications", false},
           {"usr/share/applications/editor.desktop", false},
           {"home/u/.local/share/applications/mine.desktop", false},
           {"home/u/Documents/a", false},
           {"home/u/.cache/thumbs/t.png", true},
           {"proc/1/status", true},
       }) {
    EXPECT_EQ(index.isOutOfTheWay(tree[path]), far) << path;
  }
}

// A tree with every kind of place, a few thousand entries deep enough that
// answers share words of the cache with undecided neighbours.
void addMixedTree(TreeBuilder& tree) {
  // The 600 rounds add 7 files each, 4,200 in all, plus their folders. Going through the seven
  // places in turn puts far and near entries at neighbouring ids. Nothing here is random, so two
  // trees built by this function give the same path the same id, which the comparisons by id rely
  // on.
  for (int i = 0; i < 600; ++i) {
    const std::string n = std::to_string(i);
    for (const std::string& p :
         {"home/u/p" + std::to_string(i % 7) + "/.git/objects/o" + n,
          "home/u/App" + std::to_string(i % 5) + ".app/Contents/f" + n,
          "home/u/d" + std::to_string(i % 13) + "/node_modules/m" + n + "/index.js",
          "home/u/Documents/d" + std::to_string(i % 11) + "/report" + n + ".txt",
          "usr/share/doc/pkg" + std::to_string(i % 17) + "/README" + n, "usr/share/applications/a" + n + ".desktop",
          "tmp/t" + std::to_string(i % 3) + "/f" + n}) {
      tree.add(p);
    }
  }
}

// What each entry's answer is, asked of a fresh index one entry at a time.
std::vector<bool> answersAlone() {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  TreeBuilder tree(index);
  addMixedTree(tree);
  std::vector<bool> far;
  for (std::int32_t id = 0; id < index.count(); ++id) far.push_back(index.isOutOfTheWay(id));
  return far;
}

// The mixed tree in an index with the places prepared, held by the test,
// and the answers one reader gives alone.
class OutOfTheWayThreads : public ::testing::Test {
 protected:
  OutOfTheWayThreads() {
    addMixedTree(tree);
    // The tests below ask index.places directly, not through the index, so the preparation is done
    // by hand. Both it and the view come after the last entry is added; an entry added later would
    // be missing from the view.
    index.preparePlaces();
    view = index.withEntryView([](const EntryView& v) { return v; });
  }

  const testing::PlainHome home;
  // Declared after home, so the reference answers are computed under the same home as the index
  // below, and with the same starting lists.
  const std::vector<bool> expected = answersAlone();
  FileIndex index{"/"};
  std::lock_guard<IndexLock> guard{index.lock};
  TreeBuilder tree{index};
  EntryView view;  // of the whole tree
};

TEST_F(OutOfTheWayThreads, ReadersDecidingAtOnceAgreeWithOneReader) {
  // Without both answers in the tree, a reader that gave one constant answer could pass. The equal
  // count guards the comparison by id.
  ASSERT_NE(std::count(expected.begin(), expected.end(), true), 0);
  ASSERT_NE(std::count(expected.begin(), expected.end(), false), 0);
  ASSERT_EQ(index.count(), static_cast<std::int64_t>(expected.size()));

  // Readers of the index while its holder waits, as searches that share the
  // lock are; each walks the ids in an order of its own.
  const auto n = static_cast<std::int32_t>(index.count());
  constexpr int kReaders = 4;
  std::vector<std::vector<std::int32_t>> orders(kReaders, std::vector<std::int32_t>(static_cast<std::size_t>(n)));
  std::mt19937 random(7);
  for (int r = 0; r < kReaders; ++r) {
    std::iota(orders[r].begin(), orders[r].end(), 0);
    // Reader 0 goes up through the ids, reader 1 down, and the others in shuffled orders. Going
    // down asks about entries before the folders that hold them, so their parents may still be
    // undecided.
    if (r == 1) std::reverse(orders[r].begin(), orders[r].end());
    if (r >= 2) std::shuffle(orders[r].begin(), orders[r].end(), random);
  }
  // Each reader writes to a vector of its own. A vector<bool> packs its elements into shared
  // words, so threads writing to different elements of a single one would race.
  std::vector<std::vector<bool>> answers(kReaders, std::vector<bool>(expected.size()));
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    // The reader number is captured by value because the loop changes r while the threads run. The
    // test's thread keeps the index lock throughout and only waits, so nothing modifies the tree
    // meanwhile.
    readers.emplace_back([&, r] {
      for (const std::int32_t id : orders[r]) answers[r][id] = index.places.isOutOfTheWay(id, view);
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (int r = 0; r < kReaders; ++r) EXPECT_EQ(answers[r], expected) << "reader " << r;
  // The answers kept are the ones given.
  for (std::int32_t id = 0; id < n; ++id) ASSERT_EQ(index.isOutOfTheWay(id), expected[id]) << index.path(id);
}

TEST_F(OutOfTheWayThreads, EntriesBeyondTheRoomMadeAreAnsweredAlike) {
  // A second Places with an empty cache takes over the roots that the fixture's preparation worked
  // out, so it follows the same lists.
  Places places;
  places.farRoots = index.places.farRoots;
  places.nearRoots = index.places.nearRoots;
  // Room for the first hundred entries only: the rest are decided every time.
  places.makeRoom(100);
  // The second pass meets kept answers for the entries that have room and decides the others
  // afresh; both must agree with the reference. Counting down starts with the entries beyond the
  // room.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int32_t id = static_cast<std::int32_t>(index.count()) - 1; id >= 0; --id) {
      ASSERT_EQ(places.isOutOfTheWay(id, view), expected[id]) << index.path(id) << " pass " << pass;
    }
  }
}

}  // namespace
}  // namespace sorvenix::core
