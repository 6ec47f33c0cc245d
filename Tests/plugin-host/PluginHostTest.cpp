// The host object: bundle listing, executable identity, the private-folder
// rule, creation on a folder, and the state file.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include <climits>
#include <csignal>
#include <fstream>
#include <regex>

#include "HostFixtures.hpp"
#include "Support/JsonNumbers.hpp"

namespace sorvenix::host::testing {
namespace {

using PluginHostStaticTest = ::testing::Test;

// The extension is compared with regard to case, so "a.sorvenixPlugin" is left out, and it must
// end the name, which rules out ".bak". Names starting with a dot count, and sort first because
// '.' comes before the letters. A missing folder gives an empty list, not an error.
TEST(PluginHostStaticTest, BundlesAreSortedPluginFoldersWithTheExactExtension) {
  TemporaryFolder folder;
  for (const char* name : {"c.sorvenixplugin", "b.sorvenixplugin", "a.sorvenixPlugin", "d.zip", ".h.sorvenixplugin",
                           "e.sorvenixplugin.bak"}) {
    folder.folder(name);
  }
  EXPECT_EQ(PluginHost::bundles(folder.path()),
            (std::vector<std::string>{folder / ".h.sorvenixplugin", folder / "b.sorvenixplugin",
                                      folder / "c.sorvenixplugin"}));
  EXPECT_TRUE(PluginHost::bundles(folder / "missing").empty());
}

TEST(PluginHostStaticTest, IdentityFollowsTheFileThroughRewriteReplacementDeletionAndLinks) {
  TemporaryFolder folder;
  const std::string file = folder.write("exe", "one");
  const std::string first = PluginHost::identity(file);
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  // The identity is inode, size and modification time, with 3 the length of "one". The nanoseconds
  // are not padded: inode 42 changed at 100 s and 5 ns reads "42 3 100.5". That is enough for
  // telling files apart, but the last part is not a decimal fraction.
  EXPECT_EQ(first, std::to_string(status.st_ino) + " 3 " + std::to_string(status.st_mtim.tv_sec) + "." +
                       std::to_string(status.st_mtim.tv_nsec));

  folder.write("exe", "three");  // rewritten in place: same inode, new size
  const std::string rewritten = PluginHost::identity(file);
  EXPECT_NE(rewritten, first);

  // Has the same text as the rewritten file, so size can't tell them apart. It is created while
  // exe still exists, so its inode is certain to differ.
  const std::string other = folder.write("other", "three");
  ASSERT_EQ(rename(other.c_str(), file.c_str()), 0);  // replaced: new inode
  const std::string replaced = PluginHost::identity(file);
  EXPECT_NE(replaced, rewritten);

  // The link's identity is that of its target, so starting through a link or directly makes no
  // difference.
  EXPECT_EQ(PluginHost::identity(folder.link("link", file)), replaced);
  ASSERT_EQ(unlink(file.c_str()), 0);
  EXPECT_EQ(PluginHost::identity(file), "missing");
}

// A folder covers itself and everything below it, but the match has to stop at a path separator:
// "x.y" must not hide "x.yz/a", although the text is a prefix.
TEST(PluginHostStaticTest, PrivateFoldersHideThemselvesAndWhatIsBelowThem) {
  const std::vector<std::string> folders{"/Users/u/Library/Containers/x.y"};
  const struct {
    std::string path;
    bool hidden;
  } cases[] = {
      {"/Users/u/Library/Containers/x.y", true},
      {"/Users/u/Library/Containers/x.y/Data/a", true},
      {"/Users/u/Library/Containers/x.yz/a", false},
      {"/Users/u/Library/Containers", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PluginHost::isPrivate(folders, c.path), c.hidden) << c.path;
  // Folders that already end in a slash. Simply adding another before comparing would look for
  // "//" or "/a//" and match nothing.
  EXPECT_TRUE(PluginHost::isPrivate({"/"}, "/anything/at/all"));
  EXPECT_TRUE(PluginHost::isPrivate({"/a/"}, "/a/b"));
}

using PluginHostCreationTest = HostTest;

// Starts with a half-finished download in .incoming. Creating the host clears it away, and with no
// plug-ins found and nothing changed, no state file is written.
TEST_F(PluginHostCreationTest, AnEmptyFolderGetsNoStateFileAndLosesItsIncomingFolder) {
  folder_.write("Plugins/.incoming/download/part.sorplugin", "half");
  const auto host = create();
  EXPECT_TRUE(host->plugins()->empty());
  EXPECT_FALSE(std::filesystem::exists(stateFile()));
  EXPECT_FALSE(std::filesystem::exists(plugins_ + "/.incoming"));
}

TEST_F(PluginHostCreationTest, ThePluginsFolderAndEveryContainerArePrivate) {
  bundle("W.sorvenixplugin", pluginJSON("com.example.w"));
  const auto host = create();
  const auto& files = host->files();
  // Resolved first, so that the path asked about has the same form as the stored one even where
  // the temporary folder is reached through a link.
  EXPECT_TRUE(files->isExcluded(PluginFileAccess::resolvePath(plugins_) + "/W.sorvenixplugin/plugin.json"));
  const std::string container = PluginFileAccess::resolvePath(folder_ / "data") + "/sorvenix/Containers/com.example.w";
  EXPECT_TRUE(files->isExcluded(container + "/Data/notes.txt"));
  // A sibling under the same data folder, which shows that only the containers are closed off and
  // not the whole of it.
  EXPECT_FALSE(files->isExcluded(folder_ / "data/elsewhere.txt"));
}

using HostStateTest = HostTest;

std::set<std::string> keysOf(const std::string& json) {
  std::set<std::string> keys;
  const boost::json::value parsed = boost::json::parse(json);
  for (const auto& member : parsed.as_object()) keys.emplace(member.key());
  return keys;
}

// The sets are compared whole, so a key added to the state file fails here just as a missing one
// does. A new key has to be added to this list.
TEST_F(HostStateTest, TheFirstSaveWritesAllTenKeysPrivately) {
  const auto host = create();
  host->setEnabled("com.example.gone", false);  // recorded although not installed
  // Read straight after the call, so setEnabled must have saved before it returns.
  const std::string json = TemporaryFolder::read(stateFile());
  EXPECT_EQ(keysOf(json),
            (std::set<std::string>{"disabled", "settings", "initialized", "shared", "decided", "enabledBuiltIns",
                                   "lastRefresh", "filesOff", "addedFolders", "keywords"}));
  EXPECT_EQ(boost::json::parse(json).at("disabled"), boost::json::parse(R"(["com.example.gone"])"));
  struct stat status {};
  ASSERT_EQ(stat(stateFile().c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// The names in the plug-ins folder that a damaged state file was kept under.
std::vector<std::string> keptAside(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.starts_with("state.json.damaged-")) names.push_back(name);
  }
  return names;
}

// A file that cannot be read is kept beside the new one, never saved over.
TEST_F(HostStateTest, ADamagedFileIsKeptAsideAndLogged) {
  std::vector<std::string> damaged = {
      R"({"disabled":["com.example.a"],"keywords":{"com.example.a":"x"}})",  // "settings" missing
      R"({"disabled":["com.example.a"],"settings":{"com.exa)",               // cut short
      R"({"disabled":"com.example.a","settings":{}})",                       // mistyped
      "",
  };
  // A time no double holds: read, no later save could write it again.
  for (const std::string& number : sorvenix::testing::numbersBeyondDouble()) {
    // The added text closes lastRefresh and then the whole object, so the JSON is well formed and
    // only the number makes it unusable.
    damaged.push_back(R"({"disabled":["com.example.a"],"settings":{},"lastRefresh":{"com.example.a":)" + number + "}}");
  }
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    // Each round starts from an empty folder. A file kept aside in an earlier round would break
    // the count of one, and within the same second would give the new name a "-2" that the pattern
    // below doesn't accept.
    std::filesystem::remove_all(plugins_);
    folder_.write("Plugins/state.json", text);
    LogLines log;
    const auto host = PluginHost::create(plugins_, std::nullopt, nullptr, nullptr, "1.2.0", "en", log.sink());
    // Several of the texts name com.example.a as disabled, yet none of it is taken over: a damaged
    // file counts as a whole, not for the parts that can be made out.
    EXPECT_TRUE(host->state().disabled.empty());
    const std::vector<std::string> aside = keptAside(plugins_);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(std::regex_match(aside.front(), std::regex(R"(state\.json\.damaged-\d{8}T\d{6}Z)"))) << aside.front();
    EXPECT_EQ(TemporaryFolder::read(plugins_ + "/" + aside.front()), text);
    EXPECT_TRUE(log.contains("state.json can't be read: kept as " + aside.front() + " beside it"));

    // The first save after the move writes a new, readable state.json holding only this change,
    // while the file kept aside stays byte for byte as it was.
    host->setEnabled("com.example.b", false);
    const SavedHostState saved = readHostState(plugins_);
    ASSERT_EQ(saved.kind, SavedHostState::Kind::read);
    EXPECT_EQ(saved.state.disabled, (std::set<std::string>{"com.example.b"}));
    EXPECT_EQ(TemporaryFolder::read(plugins_ + "/" + aside.front()), text);
  }
}

// Where the damaged file cannot be moved, nothing is saved over it until a
// reload finds the file usable, or gone. Here the folder's path leaves room
// for the names state.json and its temporary file, not for the longer name
// the damaged file would get.
TEST_F(HostStateTest, ADamagedFileThatCannotBeMovedHoldsTheSaves) {
  // PATH_MAX counts the closing zero byte, so with the usual 4096 a path may have 4095 characters.
  // The long suffix has 36, which makes the folder 4060: together 4096, one too many. With
  // "/state.json" it comes to 4071, leaving 24 characters for a temporary name.
  constexpr std::size_t folderLength =
      PATH_MAX - 1 - std::string_view("/state.json.damaged-20240101T000000Z").size() + 1;
  std::string deep = folder_.path();
  while (deep.size() + 201 < folderLength) deep += "/" + std::string(200, 'd');
  // The loop adds 201 characters at a time and stops with at most 201 to go, so this last name
  // fills the exact remainder with no more than 200 characters, below the usual limit of 255 for
  // one name.
  deep += "/" + std::string(folderLength - deep.size() - 1, 'p');
  ASSERT_EQ(deep.size(), folderLength);
  std::filesystem::create_directories(deep);
  const std::string text = R"({"disabled":["com.example.a"],"settings":{"com.example.a":{"k":)";
  std::ofstream(deep + "/state.json") << text;
  LogLines log;
  const auto host = PluginHost::create(deep, std::nullopt, nullptr, nullptr, "1.2.0", "en", log.sink());
  EXPECT_TRUE(
      log.contains("state.json can't be read, nor moved aside (File name too long): changes to plugins "
                   "aren't saved"));
  // The change is kept in memory only; the damaged text on disk must stay as it is.
  host->setEnabled("com.example.b", false);
  EXPECT_EQ(TemporaryFolder::read(deep + "/state.json"), text);

  std::filesystem::remove(deep + "/state.json");
  // The reload finds the file gone, which lifts the hold on saves. It must not drop what is in
  // memory either: com.example.b, set during the hold, is written together with com.example.c.
  host->reload();
  host->setEnabled("com.example.c", false);
  EXPECT_EQ(readHostState(deep).state.disabled, (std::set<std::string>{"com.example.b", "com.example.c"}));
}

// Two damaged files in one second keep both.
TEST(HostStateFile, SettingAsideNeverReplacesAnEarlierDamagedFile) {
  TemporaryFolder folder;
  // This many seconds after the epoch is 2023-11-14 22:13:20 UTC, the stamp in the names below.
  // Passing the same time twice forces the clash that a real clock would rarely give.
  const auto now = std::chrono::system_clock::from_time_t(1700000000);
  folder.write("state.json", "first");
  EXPECT_EQ(setAsideDamagedHostState(folder.path(), now), "state.json.damaged-20231114T221320Z");
  folder.write("state.json", "second");
  EXPECT_EQ(setAsideDamagedHostState(folder.path(), now), "state.json.damaged-20231114T221320Z-2");
  EXPECT_EQ(TemporaryFolder::read(folder / "state.json.damaged-20231114T221320Z"), "first");
  // The second call moved state.json away, so there is no source file and the result is empty.
  EXPECT_FALSE(setAsideDamagedHostState(folder.path(), now)) << "nothing left to move";
  EXPECT_EQ(readHostState(folder.path()).kind, SavedHostState::Kind::missing);
}

// Only "disabled" and "settings" are needed for a file to load. Optional keys that are absent stay
// unset, which keeps "never recorded" apart from "recorded as empty".
TEST_F(HostStateTest, TheRequiredKeysAloneLoadAndRepeatsCollapse) {
  folder_.write("Plugins/state.json", R"({"disabled":["a","a","b"],"settings":{}})");
  const auto host = create();
  const HostState state = host->state();
  EXPECT_EQ(state.disabled, (std::set<std::string>{"a", "b"}));
  EXPECT_FALSE(state.keywords.has_value());
  EXPECT_FALSE(state.initialized.has_value());
}

TEST_F(HostStateTest, AWriteThatFailsMidwayLeavesTheOldFileWhole) {
  const auto host = create();
  host->setEnabled("com.example.first", false);
  const std::string before = TemporaryFolder::read(stateFile());

  // Files may not grow past a few bytes now: the new state cannot be written
  // whole, as when the disk fills or the program dies mid-write.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error the host can handle. It has to be in place before the limit is
  // lowered.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tiny = old;
  // Only the soft limit changes, so the process may raise it again without privileges.
  tiny.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  host->setEnabled("com.example.second", false);
  // The limit goes back before the signal handler, so no write can meet the low limit with the
  // default action in force. Both are process-wide and would otherwise affect later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(TemporaryFolder::read(stateFile()), before);
  std::vector<std::string> leftovers;
  for (const auto& entry : std::filesystem::directory_iterator(plugins_)) leftovers.push_back(entry.path().filename());
  // state.json has to be the only entry, so a failed save must also clean up any temporary file it
  // began.
  EXPECT_EQ(leftovers, std::vector<std::string>{"state.json"});
}

}  // namespace
}  // namespace sorvenix::host::testing
