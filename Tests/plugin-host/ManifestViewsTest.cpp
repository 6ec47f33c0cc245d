/*
 * Tests what a manifest tells the rest of the host: the permission lines shown to people, warnings
 * about launched programs, the folders and files it may reach, and small lookups such as its badge
 * and modifiers. The fixture points HOME and the XDG data folders into a temporary folder, so that
 * paths and application names come from files the tests write. Tests that need an application or a
 * folder must create it before asking the manifest, as the answers depend on the disk and the
 * environment.
 */
#include <gtest/gtest.h>

#include "ManifestFixtures.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Support/ScopedEnv.hpp"

namespace sorvenix::host {
namespace {

using sorvenix::testing::ScopedEnv;
using sorvenix::testing::TemporaryFolder;
using M = PluginManifest;
using PermissionKind = M::Permission::Kind;
using Strings = std::vector<std::string>;

// A home folder and application folders of the test's own.
class ManifestViews : public ::testing::Test {
 protected:
  // Runs before each test, so each gets its own empty home.
  void SetUp() override {
    home_ = folder_.folder("home/u");
    env_.set("HOME", home_);
    env_.set("XDG_DATA_HOME", folder_.folder("home/u/.local/share"));
    env_.set("XDG_DATA_DIRS", folder_.folder("usr/share"));
    // With LANGUAGE out of the way, LC_ALL alone picks German, which the Name[de] line in
    // PermissionLines relies on.
    env_.set("LANGUAGE", nullptr);
    env_.set("LC_ALL", "de_DE.UTF-8");
  }

  // Writes a desktop entry into the folder XDG_DATA_DIRS points to. The id becomes the file name,
  // and `entry` supplies the remaining lines, its Name included.
  void installApplication(const std::string& id, const std::string& entry) {
    folder_.write("usr/share/applications/" + id + ".desktop", "[Desktop Entry]\nType=Application\n" + entry);
  }

  TemporaryFolder folder_;
  // Declared after folder_ and so destroyed before it: the environment stops pointing into the
  // folder before the folder goes.
  ScopedEnv env_;
  std::string home_;
};

TEST_F(ManifestViews, PermissionLines) {
  folder_.folder("home/u/Notes");
  // Its path begins with the text of the home path, "home/u", without lying below it. Cutting off
  // that prefix alone would show it as "~2".
  folder_.folder("home/u2");
  // Three cases of a name: one with a German form, one that must fall back to its plain Name, and
  // one marked Hidden, which counts as not installed and is shown by its id.
  installApplication("org.gnome.Nautilus", "Name=Files\nName[de]=Dateien\n");
  installApplication("org.example.Plain", "Name=Plain\n");
  installApplication("org.example.Gone", "Name=Gone\nHidden=true\n");

  struct Case {
    const char* name;
    std::function<void(M&)> patch;
    Strings lines;
  };
  const Case cases[] = {
      {"nothing asked", [](M&) {}, {}},
      {"keyword", [](M& m) { m.query = M::QuerySpec{"ask"}; }, {"Keyword: ask:"}},
      {"actions, with and without a modifier",
       [](M& m) {
         m.actions = {{"o", "Open", {}, {}, {}, {}, "open"}, {"s", "Share"}};
       },
       {"Actions: Open (open:), Share"}},
      {"the home folder, a folder below it and the folder of another user",
       [&](M& m) {
         m.access = M::Access{.read = {"~", home_ + "/Notes", home_ + "2"}};
       },
       {"Files in: Home folder, ~/Notes, " + home_ + "2"}},
      {"folders with their text",
       [](M& m) { m.access = M::Access{.read = {"~/Notes"}, .text = true}; },
       {"Files and their text in: ~/Notes"}},
      {"indexer pausing on battery",
       [](M& m) {
         // The second field is the battery behaviour; the exact word "pause" adds a line of its
         // own.
         m.indexer = M::IndexerSpec{{"md", "txt"}, "pause"};
       },
       {"Indexed file types: md, txt", "On battery: Indexing pauses"}},
      {"indexer of nothing, going on",
       [](M& m) {
         // No file types means no line for them, and "Pause" with a capital isn't recognized, so
         // nothing is left to show.
         m.indexer = M::IndexerSpec{{}, "Pause"};
       },
       {}},
      {"programs with their arguments",
       [](M& m) {
         // Arguments follow the command, joined by blanks, so people see what is really run.
         m.access = M::Access{.read = {},
                              .launch = std::vector<M::Launch>{{"sh", "Shell", "/bin/bash", Strings{"-c", "echo"}},
                                                               {"g", "Git", "git"}}};
       },
       {"Programs it starts: Shell: /bin/bash -c echo, Git: git"}},
      {"personal data in manifest order",
       [](M& m) {
         m.access = M::Access{.read = {}, .personal = Strings{"contacts", "calendars"}};
       },
       {"Personal data: Contacts, Calendars and reminders"}},
      {"applications by their names, else their ids",
       [](M& m) {
         // Ids without a usable entry are shown as written. The last one is shaped like a path
         // that ends in the name of an installed entry and must not turn into "Plain".
         m.access = M::Access{.read = {},
                              .automate = Strings{"org.gnome.Nautilus", "org.example.Plain", "org.example.Gone",
                                                  "com.example.None", "../usr/share/applications/org.example.Plain"}};
       },
       {"Apps it controls: Dateien, Plain, org.example.Gone, com.example.None, "
        "../usr/share/applications/org.example.Plain"}},
      {"copies, home written as ~",
       [&](M& m) {
         m.access = M::Access{.read = {}, .files = Strings{"~/.config/x.conf", home_ + "2/y", "/etc/hosts"}};
       },
       {"Copies of: ~/.config/x.conf, " + home_ + "2/y, /etc/hosts"}},
      {"results",
       [](M& m) {
         // Kinds marked as answers are listed beside the plain ones.
         m.provides = {{"event", "Events"}, {"reminder", "Reminders", {}, {}, {}, {}, true}};
       },
       {"Adds to results: Events, Reminders"}},
      {"items of every kind",
       [](M& m) {
         // "*" covers the single kinds next to it, so "note" isn't listed again.
         m.access = M::Access{.read = {}, .items = Strings{"*", "note"}};
       },
       {"Other plugins’ items you share: All kinds"}},
      {"items of one kind",
       [](M& m) { m.access = M::Access{.read = {}, .items = Strings{"note"}}; },
       {"Other plugins’ items you share: note"}},
      {"network", [](M& m) { m.access = M::Access{.read = {}, .network = true}; }, {"Network: Yes"}},
      {"network declared false", [](M& m) { m.access = M::Access{.read = {}, .network = false}; }, {}},
  };
  for (const Case& c : cases) {
    M manifest = testing::validManifest();
    c.patch(manifest);
    EXPECT_EQ(manifest.permissionSummary(), c.lines) << c.name;
  }
}

TEST_F(ManifestViews, TheSummaryKeepsItsOrderAndLeavesOutWhatIsNotAskedFor) {
  M manifest = testing::validManifest();
  manifest.query = M::QuerySpec{"ask"};
  manifest.indexer = M::IndexerSpec{{"md"}};
  manifest.access = M::Access{.read = {"~"},
                              .network = true,
                              .launch = std::vector<M::Launch>{{"g", "Git", "git"}},
                              .items = Strings{"note"},
                              .personal = Strings{"calendars"}};
  // Reduces the list to its kinds, so that order and presence can be compared without the wording.
  const auto kinds = [](const std::vector<M::Permission>& list) {
    std::vector<PermissionKind> result;
    for (const auto& permission : list) result.push_back(permission.kind);
    return result;
  };
  using enum PermissionKind;
  // The order is fixed by the summary, not by the manifest: network comes last although access
  // declares it before the programs.
  EXPECT_EQ(kinds(manifest.permissionList(true, true)),
            (std::vector<PermissionKind>{searches, folders, fileTypes, programs, personal, items, network}));
  // Turning both flags off drops folders, programs and items; file types, personal data and
  // network stay.
  EXPECT_EQ(kinds(manifest.permissionList(false, false)),
            (std::vector<PermissionKind>{searches, fileTypes, personal, network}));
  // The text form leaves out only the programs here: "Git: git" is missing while the folders and
  // items remain.
  EXPECT_EQ(manifest.permissions(false), (Strings{"Keyword: ask:", "Files in: Home folder", "Indexed file types: md",
                                                  "Personal data: Calendars and reminders",
                                                  "Other plugins’ items you share: note", "Network: Yes"}));
  const auto list = manifest.permissionList(true, true);
  // By the order checked above, 1 is the folders, 3 the programs and 0 the keyword.
  EXPECT_TRUE(list[1].listed());
  EXPECT_TRUE(list[3].listed());
  EXPECT_FALSE(list[0].listed());
}

TEST_F(ManifestViews, LaunchWarningsForShellsAndInterpreters) {
  M manifest = testing::validManifest();
  // The last part of the command decides, so a full path and a bare name are treated alike, and
  // python3.11 is caught despite its version. "Python" with a capital and open give no warning,
  // nor does git, whose "bash" stands in another field than the command.
  manifest.access = M::Access{.read = {},
                              .launch = std::vector<M::Launch>{{"a", "Shell", "/bin/bash", Strings{"-c"}},
                                                               {"b", "Py", "/usr/bin/python3.11"},
                                                               {"c", "Big Py", "Python"},
                                                               {"d", "Open", "/usr/bin/open"},
                                                               {"e", "Env", "env"},
                                                               {"f", "Git", "git", {}, "bash"}}};
  EXPECT_EQ(manifest.launchWarnings(), (Strings{"Shell runs bash, which can run any code the plugin sends it",
                                                "Py runs python3.11, which can run any code the plugin sends it",
                                                "Env runs env, which can run any code the plugin sends it"}));
  EXPECT_TRUE(testing::validManifest().launchWarnings().empty());
}

TEST_F(ManifestViews, ReadRootsAreRealPathsOrStandardizedOnes) {
  const std::string real = folder_.folder("data/real");
  // A link inside home to a folder outside it, to tell resolved paths from merely tidied ones.
  folder_.link("home/u/linked", real);
  M manifest = testing::validManifest();
  // The second folder doesn't exist, so it can't be resolved. It is tidied as text instead:
  // "yet/.." cancels out and the slash at the end goes, which leaves "not/there" below home.
  manifest.access = M::Access{.read = {"~/linked", "~/not/yet/../there/", "~"},
                              .files = Strings{"~/linked/x.db", "/nonexistent-sorvenix//a.conf"}};
  // The temporary folder may itself lie behind a link, so the expected home has to be resolved as
  // well.
  const std::string realHome = *platform::paths::realPath(home_);
  EXPECT_EQ(manifest.readRoots(), (Strings{*platform::paths::realPath(real), home_ + "/not/there", realHome}));
  // Files to copy keep the link in their path and are only tidied: "~" is expanded and the double
  // slash becomes one.
  EXPECT_EQ(manifest.copiedFiles(), (Strings{home_ + "/linked/x.db", "/nonexistent-sorvenix/a.conf"}));
  EXPECT_TRUE(testing::validManifest().readRoots().empty());
}

TEST_F(ManifestViews, SmallViews) {
  M manifest = testing::validManifest();
  EXPECT_FALSE(manifest.providesItems());
  EXPECT_FALSE(manifest.reads("note"));
  EXPECT_TRUE(manifest.modifiers().empty());
  // Without a declared badge, the plugin's name serves as the badge text.
  EXPECT_EQ(manifest.shownBadge(), M::Badge{"Weather"});

  manifest.name = "A name longer than sixteen characters";
  // The name is used uncut, so a shown badge can exceed the 16 characters that validation allows
  // for a declared one.
  EXPECT_EQ(manifest.shownBadge().text, manifest.name);
  manifest.badge = M::Badge{{}, "cloud"};
  EXPECT_EQ(manifest.shownBadge(), (M::Badge{{}, "cloud"}));

  manifest.query = M::QuerySpec{"ask"};
  manifest.actions = {{"a", "A", {}, {}, {}, {}, "go"}, {"b", "B"}, {"c", "C", {}, {}, {}, {}, "go"}};
  // The query's modifier comes first, then those of the actions in their order. Actions without
  // one are skipped and repeats are kept.
  EXPECT_EQ(manifest.modifiers(), (Strings{"ask", "go", "go"}));

  manifest.provides = {{"summary", "S", {}, {}, {}, {}, true}};
  // A kind marked as an answer isn't an item, so one without the mark has to be added before this
  // turns true.
  EXPECT_FALSE(manifest.providesItems());
  manifest.provides->push_back({"note", "N", {}, {}, {}, {}, false});
  EXPECT_TRUE(manifest.providesItems());

  manifest.access = M::Access{.read = {}, .items = Strings{"note"}};
  EXPECT_TRUE(manifest.reads("note"));
  EXPECT_FALSE(manifest.reads("event"));
  // "*" matches kinds that aren't listed by name, which is why "event" is readable now.
  manifest.access->items->push_back("*");
  EXPECT_TRUE(manifest.reads("event"));

  EXPECT_TRUE((M::Setting{"k", {}, "secret"}).isSecret());
  // Types are compared with their case, so "Secret" isn't treated as one.
  EXPECT_FALSE((M::Setting{"k", {}, "Secret"}).isSecret());
}

}  // namespace
}  // namespace sorvenix::host
