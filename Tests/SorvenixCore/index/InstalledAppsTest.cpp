/*
 * Checks which entries the index counts as installed applications and that its cache of them stays
 * right as the tree changes. An entry qualifies by its suffix and by lying in an application
 * folder or a plain subfolder of one; single paths outside these folders can be named as extras.
 * Each test sets the locations, extras and suffix, builds a tree and compares the paths listed.
 * The cache is brought up to date when it is asked for, so appends, deletions, compaction and
 * changed settings are checked by simply asking again.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "SorvenixCore/IndexFixtures.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/index/FileIndexOrdering.hpp"
#include "SorvenixCore/search/AppPromotion.hpp"

namespace sorvenix::core {
namespace {

// An index under "/" with the application settings of either the original
// platform (bundles ending in ".app") or this one (desktop entries).
class InstalledApps : public ::testing::Test {
 protected:
  // The order of these members matters: the tree builder refers to the index, and the lock holder
  // comes last so that it lets go before either is destroyed.
  FileIndex index{"/"};
  testing::TreeBuilder tree{index};
  std::unique_lock<IndexLock> held{index.lock};

  // Replaces the settings the index chose at creation. It may run after entries exist, since the
  // cache notices changed settings.
  void useBundleSettings() {
    index.appLocations = {"/Applications", "/System/Applications", "/Users/me/Applications",
                          "/System/Library/CoreServices/Applications"};
    index.appExtras = {"/System/Library/CoreServices/Finder.app"};
    index.appSuffix = ".app";
  }

  // Adds an absolute path (a folder when it ends in "/") and its missing parents.
  std::int32_t add(const std::string& path) { return tree.add(path); }

  std::vector<std::string> apps() { return index.installedAppPaths(); }
};

TEST_F(InstalledApps, FoundInApplicationFoldersAndTheirPlainSubfolders) {
  useBundleSettings();
  // The rules in one tree: a bundle inside another bundle does not count, a name that is nothing
  // but the suffix is no application, the suffix matches in either letter case, and a plain file
  // counts as well as a folder. "/Users/me/Elsewhere.app" is outside because only the Applications
  // folder below "/Users/me" is a location. Finder.app gets in as an extra.
  for (const char* p : {"/Applications/Safari.app/", "/Applications/Utilities/Tool.app/",
                        "/Applications/Xcode.app/Contents/Applications/Instruments.app/", "/Applications/.app/",
                        "/Applications/Shout.APP/", "/Applications/plain.app", "/Applications/notes.txt",
                        "/Users/me/Elsewhere.app/", "/System/Library/CoreServices/Finder.app/"}) {
    add(p);
  }
  EXPECT_EQ(apps(), (std::vector<std::string>{"/Applications/Safari.app", "/Applications/Utilities/Tool.app",
                                              "/Applications/Xcode.app", "/Applications/Shout.APP",
                                              "/Applications/plain.app", "/System/Library/CoreServices/Finder.app"}));
  const AppCache& cache = index.installedApps();
  EXPECT_EQ(cache.covered, index.count());
  // The state of an entry decides what its children can be: below a folder the suffix is tried,
  // while below an application or an outside entry nothing qualifies. That is why Xcode.app's
  // Contents is outside.
  EXPECT_EQ(cache.state[static_cast<std::size_t>(tree["/Applications"])], AppCache::folder);
  EXPECT_EQ(cache.state[static_cast<std::size_t>(tree["/Applications/Utilities"])], AppCache::folder);
  // Having failed as an application, ".app" is treated like any other plain subfolder.
  EXPECT_EQ(cache.state[static_cast<std::size_t>(tree["/Applications/.app"])], AppCache::folder);
  EXPECT_EQ(cache.state[static_cast<std::size_t>(tree["/Applications/Xcode.app/Contents"])], AppCache::outside);
  for (const std::int32_t id : cache.apps) EXPECT_EQ(cache.state[static_cast<std::size_t>(id)], AppCache::installed);
}

TEST_F(InstalledApps, FollowAppendsAndDeletions) {
  useBundleSettings();
  const std::int32_t safari = add("/Applications/Safari.app/");
  add("/System/Library/CoreServices/Finder.app/");
  // The first call scans the tree and puts the extras behind what the scan found. Later appends go
  // to the end of that list, so Mail.app follows Finder.app below.
  EXPECT_EQ(apps(), (std::vector<std::string>{"/Applications/Safari.app", "/System/Library/CoreServices/Finder.app"}));

  add("/Applications/Mail.app/");
  // Games is created on the way and arrives after the first scan, so it has to become an
  // application folder itself before Chess.app can qualify.
  add("/Applications/Games/Chess.app/");
  EXPECT_EQ(apps(), (std::vector<std::string>{"/Applications/Safari.app", "/System/Library/CoreServices/Finder.app",
                                              "/Applications/Mail.app", "/Applications/Games/Chess.app"}));

  const std::int32_t gone[] = {safari};
  index.markDeleted(gone, true);
  EXPECT_EQ(apps(), (std::vector<std::string>{"/System/Library/CoreServices/Finder.app", "/Applications/Mail.app",
                                              "/Applications/Games/Chess.app"}));
  // A deleted application leaves the list and also loses its state; the others keep their order.
  EXPECT_EQ(index.installedApps().state[static_cast<std::size_t>(safari)], AppCache::outside);

  // Compaction renumbers: the cache is rebuilt, the scan's applications first.
  const std::int64_t before = index.layoutVersion;
  index.compact();
  // Without a new layout version the cache could not tell that its ids now mean other entries.
  ASSERT_NE(index.layoutVersion, before);
  const AppCache& rebuilt = index.installedApps();
  EXPECT_TRUE(rebuilt.layout.fits(index.layoutVersion));
  // A rebuild starts over with scan first and extras last, so Finder.app moves behind the two that
  // had been appended after it.
  EXPECT_EQ(apps(), (std::vector<std::string>{"/Applications/Mail.app", "/Applications/Games/Chess.app",
                                              "/System/Library/CoreServices/Finder.app"}));
}

TEST_F(InstalledApps, ChangedSettingsRebuildTheCache) {
  useBundleSettings();
  add("/Applications/Safari.app/");
  add("/Opt/Tools/Lens.app/");
  EXPECT_EQ(apps(), (std::vector<std::string>{"/Applications/Safari.app"}));
  // No entry is added here. The cache has to compare the settings it was built with, since the
  // number of covered entries alone would still look current.
  index.appLocations.push_back("/Opt/Tools");
  EXPECT_EQ(apps(), (std::vector<std::string>{"/Applications/Safari.app", "/Opt/Tools/Lens.app"}));
  index.appSuffix = ".desktop";
  // With another suffix neither bundle qualifies, and the earlier list must not linger.
  EXPECT_EQ(apps(), (std::vector<std::string>{}));
}

TEST_F(InstalledApps, DesktopEntriesInTheXDGFolders) {
  index.appLocations = {"/home/me/.local/share/applications", "/usr/share/applications"};
  // These are the settings an index has from creation on this platform; the test fails early if
  // they differ, because its expectations rest on them.
  ASSERT_EQ(index.appSuffix, ".desktop");
  ASSERT_TRUE(index.appExtras.empty());
  for (const char* p : {"/usr/share/applications/firefox.desktop", "/usr/share/applications/kde/okular.desktop",
                        "/usr/share/applications/mimeinfo.cache", "/usr/share/applications/.desktop",
                        "/home/me/.local/share/applications/Tool.DESKTOP", "/home/me/Downloads/stray.desktop"}) {
    add(p);
  }
  // The list follows the order of the entries, not that of the locations: the home folder is named
  // first in the settings, but its entry was added later.
  EXPECT_EQ(apps(), (std::vector<std::string>{"/usr/share/applications/firefox.desktop",
                                              "/usr/share/applications/kde/okular.desktop",
                                              "/home/me/.local/share/applications/Tool.DESKTOP"}));
  const AppPlaces places = index.appPlaces();
  EXPECT_EQ(places.folders.size(), 2u);
  EXPECT_EQ(places.suffix, ".desktop");
}

// Membership must be decided by the true parent chain. Neither a similar path nor an id that
// agrees in its low bits may let an entry in.
TEST_F(InstalledApps, OnlyEntriesBelowTheApplicationFoldersCount) {
  index.appLocations = {"/usr/share/applications"};
  const std::int32_t location = add("/usr/share/applications/");
  add("/usr/share/applications/firefox.desktop");
  add("/opt/");
  // Filler, so that a folder elsewhere gets an id that shares the low bits
  // of the application folder's.
  for (int i = 0; index.count() % 4096 != location % 4096; ++i) add("/var/filler/" + std::to_string(i));
  const std::int32_t twin = add("/opt/twin/");
  ASSERT_EQ(twin % 4096, location % 4096);
  struct Case {
    const char* path;
    bool app;
  };
  // Cases marked false must stay out of the list, though a parent created on the way may enter it,
  // as bundle.desktop does.
  const Case cases[] = {
      {"/opt/twin/lookalike.desktop", false},  // its folder's id looks like the location's
      {"/opt/twin/sub/deeper.desktop", false},
      {"/usr/share/stray.desktop", false},                              // beside the location
      {"/usr/share/applications-old/old.desktop", false},               // a sibling with the same start
      {"/home/me/usr/share/applications/copy.desktop", false},          // the same names elsewhere
      {"/usr/share/applications/bundle.desktop/inner.desktop", false},  // inside an application
      {"/usr/share/applications/kde/okular.desktop", true},
      {"/usr/share/applications/a/b/c/deep.desktop", true},
  };
  std::vector<std::string> expected{"/usr/share/applications/firefox.desktop"};
  for (const Case& c : cases) {
    add(c.path);
    if (c.app) expected.push_back(c.path);
  }
  // The inner entry is rejected because the folder around it, bundle.desktop, is itself an
  // application. That folder was made before the two accepted cases, so it belongs right behind
  // firefox.desktop.
  expected.insert(expected.begin() + 1, "/usr/share/applications/bundle.desktop");
  EXPECT_EQ(apps(), expected);
}

// The cache is filled by a first search, before the application exists. A cache that was not
// extended afterwards would go on hiding it.
TEST_F(InstalledApps, ApplicationsAddedAfterTheFirstSearchAreFound) {
  index.appLocations = {"/usr/share/applications", "/home/me/.local/share/applications"};
  add("/usr/share/applications/firefox.desktop");
  add("/home/me/.local/share/applications/");
  add("/home/me/notes.txt");
  SearchResult first = index.search("terminal");
  // No name contains the term yet, so there is nothing to list and no application to promote.
  EXPECT_TRUE(listed(index, first, Query("terminal"), {}, {}).empty());
  EXPECT_EQ(apps(), (std::vector<std::string>{"/usr/share/applications/firefox.desktop"}));

  // As the watcher appends them: each new entry once, in the order added.
  for (const char* p : {"/home/me/.local/share/applications/Terminal.desktop", "/usr/share/applications/kde/",
                        "/usr/share/applications/kde/konsole.desktop", "/home/me/Downloads/terminal.desktop"}) {
    add(p);
  }
  EXPECT_EQ(apps(), (std::vector<std::string>{"/usr/share/applications/firefox.desktop",
                                              "/home/me/.local/share/applications/Terminal.desktop",
                                              "/usr/share/applications/kde/konsole.desktop"}));
  SearchResult second = index.search("terminal");
  // The listing is taken from sorted results, so the sort has to come first.
  sortResults(index, second);
  const std::vector<std::int32_t> order = listed(index, second, Query("terminal"), {}, {});
  ASSERT_FALSE(order.empty());
  // Two entries match the term equally by name, the desktop entry in Downloads and the installed
  // one. The installed one has to lead.
  EXPECT_EQ(index.path(order.front()), "/home/me/.local/share/applications/Terminal.desktop");
}

TEST_F(InstalledApps, AnIndexWithoutApplications) {
  add("/tmp/x");
  // None of the default application folders exists in this tree, which gives an empty list and not
  // an error.
  EXPECT_TRUE(apps().empty());
  const FileIndex fresh("/somewhere");
  EXPECT_FALSE(fresh.appLocations.empty());  // the XDG folders, read at creation
}

}  // namespace
}  // namespace sorvenix::core
