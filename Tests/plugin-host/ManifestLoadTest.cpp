/*
 * These tests turn plugin.json text into a PluginManifest and back, and check the exact wording of
 * the errors. Loading starts from a bundle folder on disk, while parsing takes the text directly,
 * so tests that don't concern files skip the folder. Most inputs are the minimal manifest with a
 * few members added, which leaves the added part as the only thing that can differ or fail. Errors
 * are compared as whole strings, so a change of wording in the parser has to be made here too.
 */
#include <gtest/gtest.h>

#include "ManifestFixtures.hpp"
#include "plugin-kit/Codec.hpp"

namespace sorvenix::host {
namespace {

using sorvenix::testing::TemporaryFolder;
using testing::pluginError;
using testing::writeBundle;

// Has to end in its closing brace, which minimalWith takes off to add members.
constexpr std::string_view minimal =
    R"({"id":"com.example.weather","name":"Weather","protocol":1,"executable":"bin/w"})";

// The minimal manifest with `extra` members added, e.g. R"("summary":"x")".
std::string minimalWith(std::string_view extra) {
  // With "badge":{} as extra, the text ends in "executable":"bin/w","badge":{}}. The comma is
  // added here, so extra must not be empty, and a comma at its end makes the JSON invalid, which
  // one case below relies on.
  std::string json(minimal);
  json.pop_back();
  return json + "," + std::string(extra) + "}";
}

TEST(ManifestLoad, TheMinimalManifestHasAnEmptyVersionAndNothingElse) {
  TemporaryFolder folder;
  const PluginManifest manifest =
      PluginManifest::load(writeBundle(folder, "Weather.sorvenixplugin", std::string(minimal)));
  // Members not named here keep their defaults, so the comparison also fails if loading fills in
  // anything else.
  const PluginManifest expected{.id = "com.example.weather", .name = "Weather", .protocol = 1, .executable = "bin/w"};
  EXPECT_EQ(manifest, expected);
  EXPECT_EQ(manifest.version, "");
  // Compares the whole text, so the order of the keys matters too. The version is written even
  // when empty, while absent optional members are left out.
  EXPECT_EQ(kit::encode(manifest),
            R"({"id":"com.example.weather","name":"Weather","version":"","protocol":1,"executable":"bin/w"})");
}

TEST(ManifestLoad, TypeFaultsNameTheirKeyPath) {
  struct Case {
    std::string json;
    std::string_view message;
  };
  // A path joins members with dots and counts list entries from zero, so settings[1].type is the
  // type of the second setting. Numbers and booleans are quoted by value, as in "found 7", other
  // values by their kind. A missing key is "nothing", which differs from a null: version may be
  // left out, but may not be null. A fault of the whole document has no path.
  const Case cases[] = {
      {minimalWith(R"("version":null)"), "plugin.json: version: expected a string, found null"},
      {R"({"name":"W","protocol":1,"executable":"x"})", "plugin.json: id: expected a string, found nothing"},
      {R"({"id":"a.b","name":"W","protocol":"1","executable":"x"})",
       "plugin.json: protocol: expected an integer, found a string"},
      {R"({"id":"a.b","name":"W","protocol":1.5,"executable":"x"})",
       "plugin.json: protocol: expected an integer, found 1.5"},
      {R"({"id":"a.b","name":7,"protocol":1,"executable":"x"})", "plugin.json: name: expected a string, found 7"},
      {minimalWith(R"("enabledByDefault":1)"), "plugin.json: enabledByDefault: expected a boolean, found 1"},
      {minimalWith(R"("query":{"modifier":"w","triggers":"rain"})"),
       "plugin.json: query.triggers: expected an array, found a string"},
      {minimalWith(R"("query":{"modifier":"w","timeoutMs":2.5})"),
       "plugin.json: query.timeoutMs: expected an integer, found 2.5"},
      {minimalWith(R"("access":{})"), "plugin.json: access.read: expected an array, found nothing"},
      {minimalWith(R"("access":{"read":[],"launch":[{"id":"a","title":"A"}]})"),
       "plugin.json: access.launch[0].command: expected a string, found nothing"},
      {minimalWith(R"("settings":[{"key":"a","type":"text"},{"key":"b","type":3}])"),
       "plugin.json: settings[1].type: expected a string, found 3"},
      {minimalWith(R"("actions":[{"id":"a","title":"A","folders":"yes"}])"),
       "plugin.json: actions[0].folders: expected a boolean, found a string"},
      {minimalWith(R"("refresh":{"every":true})"), "plugin.json: refresh.every: expected an integer, found true"},
      {minimalWith(R"("badge":[])"), "plugin.json: badge: expected an object, found an array"},
      {"[1,2]", "plugin.json: expected an object, found an array"},
      {"{\"id\":", "plugin.json: the data isn't valid JSON"},
      {minimalWith(R"("symbol":"x",)"), "plugin.json: the data isn't valid JSON"},
  };
  TemporaryFolder folder;
  for (const Case& c : cases) {
    // Each case overwrites the same bundle's plugin.json, so every load has to read the file
    // afresh.
    const std::string bundle = writeBundle(folder, "X.sorvenixplugin", c.json);
    EXPECT_EQ(pluginError([&] { PluginManifest::load(bundle); }), "Invalid plugin: " + std::string(c.message))
        << c.json;
  }
}

// An integer is a number whose value is whole, however it is written, as
// everywhere on the wire; a fraction is never one.
TEST(ManifestLoad, AWholeNumberWrittenWithAFractionIsAnInteger) {
  // 1.0 is read as 1, 15e2 as 1500 and 60.0 as 60.
  const PluginManifest manifest = PluginManifest::parse(R"({"id":"a.b","name":"W","protocol":1.0,"executable":"x",
                                "query":{"modifier":"w","timeoutMs":15e2},"refresh":{"every":60.0}})");
  EXPECT_EQ(manifest.protocol, 1);
  EXPECT_EQ(manifest.query->timeoutMs, 1500);
  EXPECT_EQ(manifest.refresh->every, 60);
  // The smallest fraction counts: 1.000001 is refused, not rounded to 1, and the message shows the
  // value as written.
  EXPECT_EQ(
      pluginError([] { PluginManifest::parse(R"({"id":"a.b","name":"W","protocol":1.000001,"executable":"x"})"); }),
      "Invalid plugin: plugin.json: protocol: expected an integer, found 1.000001");
}

TEST(ManifestLoad, UnknownKeysAreIgnoredAtEveryLevel) {
  const PluginManifest plain = PluginManifest::parse(
      minimalWith(R"("query":{"modifier":"w"},"access":{"read":["~"]},"actions":[{"id":"a","title":"A"}])"));
  // Adds one unknown key at the top, in query, in access and in an action, each with a different
  // kind of value. Equality with the plain manifest shows that none leaves a trace.
  const PluginManifest extra = PluginManifest::parse(minimalWith(
      R"("future":{"x":1},"query":{"modifier":"w","later":[1]},"access":{"read":["~"],"camera":true},
         "actions":[{"id":"a","title":"A","icon":null}])"));
  EXPECT_EQ(plain, extra);
}

TEST(ManifestLoad, AnEmptyListIsNotAnAbsentOne) {
  const PluginManifest absent = PluginManifest::parse(std::string(minimal));
  const PluginManifest empty = PluginManifest::parse(minimalWith(R"("settings":[])"));
  // For an optional list null means the same as leaving the key out, unlike for version, where it
  // is an error.
  const PluginManifest null = PluginManifest::parse(minimalWith(R"("settings":null)"));
  // Stops the test here on failure, because the next line dereferences the list.
  ASSERT_TRUE(empty.settings);
  EXPECT_TRUE(empty.settings->empty());
  EXPECT_FALSE(absent.settings);
  EXPECT_NE(absent, empty);
  EXPECT_EQ(absent, null);
  EXPECT_NE(kit::encode(empty)->find(R"("settings":[])"), std::string::npos);
  // Looks for the bare word, so the key would be noticed with any value, null included.
  EXPECT_EQ(kit::encode(absent)->find("settings"), std::string::npos);
}

TEST(ManifestLoad, EmptyAccessReadAndEmptyBadgeLoad) {
  // access needs its read list, so an empty list is the least it can hold; badge has no required
  // member and may be an empty object.
  const PluginManifest manifest = PluginManifest::parse(minimalWith(R"("access":{"read":[]},"badge":{})"));
  // The optional has to hold a value for this to be true, so an access that was dropped in loading
  // would fail.
  EXPECT_EQ(manifest.access, PluginManifest::Access{});
  EXPECT_EQ(manifest.badge, PluginManifest::Badge{});
}

// Every field, presentation data and false flags included, survives writing
// and reading back; a false flag is not an absent one.
TEST(ManifestLoad, EveryFieldRoundTrips) {
  // Starts from the fixture's required fields and sets the optional ones. A field left unset would
  // be lost in writing or reading without this test noticing, so a new manifest field needs a
  // value here.
  PluginManifest manifest = testing::validManifest();
  manifest.author = "Ana";
  manifest.summary = "";
  manifest.maximumHost = "1.9";
  manifest.updateURL = "https://example.com/feed.json";
  // This and most of the lists below are filled by position, so reordering the members of those
  // structs changes what the values mean here.
  manifest.query = PluginManifest::QuerySpec{"w", 900, false, std::vector<std::string>{}, 50};
  manifest.refresh = PluginManifest::RefreshSpec{.every = 600};
  manifest.indexer = PluginManifest::IndexerSpec{{"md", "txt"}, "pause"};
  manifest.access = PluginManifest::Access{
      .read = {"~/Notes"},
      .text = false,
      .network = true,
      .launch =
          std::vector<PluginManifest::Launch>{{"py", "Python", "python3", std::vector<std::string>{"-u"}, "python3"}},
      .items = std::vector<std::string>{"*"},
      .personal = std::vector<std::string>{"contacts"},
      .automate = std::vector<std::string>{"org.gnome.Nautilus"},
      .files = std::vector<std::string>{"~/.config/x.conf"}};
  manifest.actions =
      std::vector<PluginManifest::Action>{{"open", "Open", std::vector<std::string>{"md"}, false, "one", true, "open"}};
  manifest.settings =
      std::vector<PluginManifest::Setting>{{"unit", "Unit", "choice", std::vector<std::string>{"c", "f"},
                                            std::vector<std::string>{"C", "F"}, "c", "n", false, "http://example.com"}};
  manifest.commands = std::vector<PluginManifest::Command>{{"clear", "Clear", "Sure?", false, "note"}};
  manifest.enabledByDefault = false;
  manifest.provides = std::vector<PluginManifest::ProvidedKind>{
      {"forecast", "Forecast", "Weather", false, true, "cloud", true, false, true}};
  manifest.symbol = "cloud.sun";
  manifest.color = "#3366ff";
  // One member is left out between two that are set, so an absent value has to stay absent beside
  // present ones.
  manifest.badge = PluginManifest::Badge{"W", std::nullopt, "badge.png"};

  const std::optional<std::string> json = kit::encode(manifest);
  ASSERT_TRUE(json);
  EXPECT_EQ(PluginManifest::parse(*json), manifest) << *json;
  // The round trip would also pass if writer and reader shared a wrong key name, so three names
  // are checked in the text itself. auto, requires and default are C++ keywords, so no member can
  // bear the name its key has in the JSON.
  EXPECT_NE(json->find(R"("auto":false)"), std::string::npos);
  EXPECT_NE(json->find(R"("requires":"python3")"), std::string::npos);
  EXPECT_NE(json->find(R"("default":"c")"), std::string::npos);
}

TEST(ManifestLoad, AMissingOrUnreadableFileNamesTheBundle) {
  TemporaryFolder folder;
  folder.folder("Empty.sorvenixplugin");
  folder.folder("Folder.sorvenixplugin/plugin.json");
  // The three bundles have no plugin.json, a folder in its place, and no bundle folder at all;
  // each gives the same message.
  for (const std::string name : {"Empty.sorvenixplugin", "Folder.sorvenixplugin", "Missing.sorvenixplugin"}) {
    EXPECT_EQ(pluginError([&] { PluginManifest::load(folder / name); }), "Invalid plugin: no plugin.json in " + name);
    // With a slash at its end the path's last component is empty, yet the message still has to
    // name the bundle.
    EXPECT_EQ(pluginError([&] { PluginManifest::load(folder / name + "/"); }),
              "Invalid plugin: no plugin.json in " + name);
  }
}

}  // namespace
}  // namespace sorvenix::host
