#include "plugin-host/PluginContainers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "Support/TemporaryFolder.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using sorvenix::testing::TemporaryFolder;

constexpr const char* notesId = "com.example.notes";

TEST(PluginContainers, EachApplicationDeveloperAndRunHasItsOwn) {
  const TemporaryFolder tmp;
  const std::string data = tmp / "data";
  const std::string sorvenix = tmp.folder("data/Sorvenix/Plugins"), other = tmp.folder("data/Other/Plugins"),
                    run = tmp.folder("cache/sorvenix/plugin-run");
  platform::security::SignatureReport team;
  team.teamId = "ABCDE12345";
  platform::security::SignatureReport adhoc;
  adhoc.adhoc = true;
  EXPECT_EQ(PluginContainers::developerOf(team), "team-ABCDE12345");
  EXPECT_EQ(PluginContainers::developerOf(adhoc), "adhoc");
  EXPECT_EQ(PluginContainers::developerOf({}), "unsigned");

  std::set<std::string> seen;
  for (const std::string& plugins : {sorvenix, other, run}) {
    for (const std::string developer : {"team-ABCDE12345", "adhoc"}) {
      const std::string folder = PluginContainers::folder(data, plugins, developer, notesId);
      EXPECT_TRUE(folder.starts_with(data + "/sorvenix/Containers/")) << folder;
      EXPECT_TRUE(folder.ends_with("/" + developer + "/" + notesId)) << folder;
      EXPECT_TRUE(seen.insert(folder).second) << folder;
    }
  }
  EXPECT_TRUE(PluginContainers::applicationOf(sorvenix).starts_with("Sorvenix-"));
  // The same folder by another name is the same application.
  fs::create_directory_symlink(tmp / "data/Sorvenix", tmp / "linked");
  EXPECT_EQ(PluginContainers::applicationOf(tmp / "linked/Plugins"), PluginContainers::applicationOf(sorvenix));
}

// A container of the old layout, <Containers>/<id>, goes whole to the
// plug-in of an application that alone has that id installed, at its
// first start; never to plugin run, never where another application has
// the id too, never over a container of the new layout.
TEST(PluginContainers, AnOldContainerGoesOnlyWhereItsApplicationIsCertain) {
  struct Case {
    std::string name;
    std::string plugins;           // relative to the temporary folder
    std::vector<std::string> also;  // other plug-ins folders with the id installed
    bool newOneThere;
    bool moves;
    std::string line;  // the start of the logged line; "" for none
  };
  const std::vector<Case> cases = {
      {"alone", "data/Sorvenix/Plugins", {}, false, true, "plugin com.example.notes: its container moved from "},
      {"beside a stranger", "data/Sorvenix/Plugins", {"data/Stranger/Other"}, false, true, "plugin"},
      {"another application has it", "data/Sorvenix/Plugins", {"data/Other/Plugins"}, false, false,
       "plugin com.example.notes: its old container "},
      {"plugin run", "cache/sorvenix/plugin-run", {}, false, false, ""},
      {"a new one is there", "data/Sorvenix/Plugins", {}, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TemporaryFolder tmp;
    const std::string data = tmp / "data";
    const std::string plugins = tmp.folder(c.plugins);
    tmp.folder(c.plugins + "/" + notesId + ".sorvenixplugin");
    for (const std::string& also : c.also) tmp.folder(also + "/" + notesId + ".sorvenixplugin");
    const std::string old = tmp.write("data/sorvenix/Containers/com.example.notes/Data/notes.txt", "mine");
    const std::string container = PluginContainers::folder(data, plugins, "adhoc", notesId);
    if (c.newOneThere) fs::create_directories(container);

    const std::optional<std::string> line = PluginContainers::adoptOldContainer(data, plugins, notesId, container);
    EXPECT_EQ(line.value_or("").substr(0, c.line.size()), c.line);
    EXPECT_EQ(line.has_value(), !c.line.empty()) << line.value_or("");
    EXPECT_EQ(fs::exists(container + "/Data/notes.txt"), c.moves);
    EXPECT_EQ(fs::exists(old), !c.moves) << "the old container is kept where it does not move";
    if (c.moves) {
      EXPECT_EQ(TemporaryFolder::read(container + "/Data/notes.txt"), "mine");
    }
  }
}

}  // namespace
}  // namespace sorvenix::host
