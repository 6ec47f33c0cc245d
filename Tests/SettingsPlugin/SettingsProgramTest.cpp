// sorvenix-settings driven as the host drives it: JSON-RPC lines over its
// standard input and output, Settings extension bundles in a test folder.
#include "SystemSettings/SettingsCatalog/SettingsCache.hpp"

#include "Support/PluginLines.hpp"
#include "Support/TemporaryFolder.hpp"
#include "SettingsCatalog/BundleFixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace sorvenix::settings {
namespace {

namespace json = boost::json;
using sorvenix::testing::errorOf;
using sorvenix::testing::PluginLines;
using sorvenix::testing::resultOf;
using sorvenix::testing::TemporaryFolder;
using testing::Bundle;
using testing::paneInfo;
using Strings = std::vector<std::string>;

// Boost throws if the value is not a string, so a reply of the wrong type fails the test.
std::string text(const json::value& value) { return std::string(value.as_string()); }

// One temporary root for everything a run touches: home, cache, runtime folder and bundles. The
// program has to be started with environment() for its paths to lead here and not to the real
// user's folders.
class SettingsHome {
 public:
  SettingsHome() {
    std::filesystem::create_directories(root_ / "bundles");
    // Created so that a run without bundles looks into a folder that exists but holds nothing.
    std::filesystem::create_directories(root_ / "empty");
  }

  // The Wi-Fi pane with two sections, in English and German.
  void wifiPane() const {
    // Gives three settings: the pane and one section each for Known and Hotspot. Known has titles
    // and keywords in both languages, Hotspot in English alone, and the display name comes from
    // the string table.
    Bundle(root_, "bundles/Wifi.appex")
        .info(paneInfo("com.apple.wifi"))
        .table("InfoPlist.loctable",
               {{"en", {{"CFBundleDisplayName", "Wi-Fi"}}}, {"de", {{"CFBundleDisplayName", "WLAN"}}}})
        .searchTerms("en", "Wifi.searchTerms",
                     {{"Known", {{"Known Networks", "saved wlan"}}}, {"Hotspot", {{"Personal Hotspot", "tethering"}}}})
        .searchTerms("de", "Wifi.searchTerms", {{"Known", {{"Bekannte Netzwerke", "gespeichert"}}}});
  }

  // Follows from XDG_CACHE_HOME in environment(); the two have to change together.
  std::string cacheFile() const { return root_ / "cache/com.dravimo.settings/settings.json"; }
  std::string emptyFolder() const { return root_ / "empty"; }

  // The last three variables are set empty so that the locale of whoever runs the tests cannot
  // outrank LANG. With the default, the first language is en-US.
  std::vector<std::string> environment(bool withBundles = true, const std::string& lang = "en_US.UTF-8") const {
    return {"HOME=" + (root_ / "home"),
            "XDG_CACHE_HOME=" + (root_ / "cache"),
            "XDG_RUNTIME_DIR=" + (root_ / "run"),
            "SORVENIX_SETTINGS_FOLDERS=" + (root_ / (withBundles ? "bundles" : "empty")),
            "LANG=" + lang,
            "LC_ALL=",
            "LC_MESSAGES=",
            "LANGUAGE="};
  }

 private:
  TemporaryFolder root_;
};

// Flattens each status row to label=value and adds the tone in brackets if there is one. An
// expected row without brackets therefore also checks that no tone was sent.
std::vector<std::string> rows(const json::value& status) {
  std::vector<std::string> out;
  for (const auto& row : status.at("items").as_array()) {
    std::string line = text(row.at("label")) + "=" + text(row.at("value"));
    if (const auto* tone = row.as_object().if_contains("tone")) line += " [" + text(*tone) + "]";
    out.push_back(line);
  }
  return out;
}

// A default Answer has no ids and no cache time, which is what a query without an answer looks
// like. An answered query with no matches differs from it by its cache time.
struct Answer {
  Strings ids;
  std::optional<double> cacheSeconds;
  bool operator==(const Answer&) const = default;
  // Found by GoogleTest through the type, so that a mismatch prints ids and cache time and not raw
  // bytes.
  friend void PrintTo(const Answer& answer, std::ostream* out) {
    for (const std::string& id : answer.ids) *out << id << ' ';
    *out << "cache " << (answer.cacheSeconds ? std::to_string(*answer.cacheSeconds) : "none");
  }
};

Answer answerOf(const json::value& reply) {
  const json::value result = resultOf(reply);
  Answer answer;
  for (const auto& item : result.at("items").as_array()) {
    const std::string path = text(item.at("path"));
    const std::string prefix = "item://com.dravimo.settings/";
    // An ASSERT cannot be used here, because it returns without a value and this function has to
    // return one.
    EXPECT_TRUE(path.starts_with(prefix)) << path;
    // The id stays percent-encoded, so callers compare it with the encoded constants below.
    answer.ids.push_back(path.substr(prefix.size()));
  }
  if (const auto* cache = result.as_object().if_contains("cacheSeconds"))
    answer.cacheSeconds = cache->to_number<double>();
  return answer;
}

std::string queryParams(std::string_view words, std::int64_t limit, bool isAuto = false) {
  json::object params{{"text", words}, {"limit", limit}};
  // Left out when false, so ordinary queries also check that the program accepts a request without
  // it.
  if (isAuto) params["auto"] = true;
  return json::serialize(params);
}

// Percent-encoded as item addresses carry it.
const std::string known = "com.apple.wifi%23section%2FKnown%2F0";
// The number sign becomes %23 and each slash %2F, so the id stays a single path segment.
const std::string hotspot = "com.apple.wifi%23section%2FHotspot%2F0";

TEST(SettingsProgram, AQueryDuringTheStartUpReadIsAnsweredFromItsResult) {
  SettingsHome home;
  home.wifiPane();
  PluginLines plugin(SORVENIX_SETTINGS_PROGRAM, home.environment());
  // The host's first query follows the answer to initialize at once, while
  // the catalog is still being read.
  plugin.initialize();
  // Sent without waiting for the read to be announced. The program has to hold the query until the
  // catalog is there; answering at once would give an empty list.
  plugin.request(2, "query", queryParams("known networks", 10));
  EXPECT_EQ(answerOf(plugin.reply(2)), (Answer{{known}, 300}));

  const json::value changed = plugin.notification("items.changed");
  // The whole catalog is sent as one replacement. The items are put in a map by id, so the checks
  // below do not depend on their order.
  EXPECT_EQ(changed.at("all"), true);
  std::map<std::string, json::object> items;
  for (const auto& item : changed.at("upsert").as_array()) items.emplace(text(item.at("id")), item.as_object());
  EXPECT_EQ(items.size(), 3u);
  const json::object& pane = items.at("com.apple.wifi");
  EXPECT_EQ(pane.at("kind"), "setting");
  EXPECT_EQ(pane.at("title"), "Wi-Fi");
  // A pane has no pane above it, hence no subtitle; its sections carry the pane's name there.
  EXPECT_FALSE(pane.contains("subtitle"));
  // The value falls with the level: the pane, level 0, has 3, and the section below, level 1, has
  // 2.
  EXPECT_EQ(pane.at("modified").to_number<double>(), 3.0);
  EXPECT_EQ(pane.at("url"), "x-apple.systempreferences:com.apple.wifi");
  const json::object& section = items.at("com.apple.wifi#section/Known/0");
  EXPECT_EQ(section.at("subtitle"), "Wi-Fi");
  EXPECT_EQ(section.at("modified").to_number<double>(), 2.0);
  EXPECT_EQ(section.at("url"), "x-apple.systempreferences:com.apple.wifi?Known");
  EXPECT_EQ(rows(plugin.notification("status")), (Strings{"Settings=3", "Panes=1"}));

  // The catalog read is cached under this system's key.
  const std::optional<Kept> kept = decodeKept(TemporaryFolder::read(home.cacheFile()));
  // The file was read right after the status notification arrived, with no further wait. The
  // program therefore has to write the cache before it sends the status, or this check would
  // depend on timing.
  ASSERT_TRUE(kept.has_value());
  // LANG is en_US.UTF-8, which gives the tag en-US used in the key.
  EXPECT_EQ(kept->system, systemKey(operatingSystemVersion(), {"en-US"}));
  EXPECT_EQ(kept->settings.size(), 3u);

  struct Case {
    const char* words;
    std::int64_t limit;
    bool isAuto;
    Answer answer;
  };
  // The first two queries get no answer: one has no terms, the other is automatic with a single
  // character. WLAN finds the pane by its German title and Known by its keyword "saved wlan".
  // "wi-fi" finds the pane alone, since a section's pane name does not count by itself. A limit of
  // 0 and a word without matches still carry the cache time.
  const std::vector<Case> cases = {
      {" \t ", 10, false, {}},
      {"a", 10, true, {}},
      {"wi", 10, true, {{"com.apple.wifi"}, 300}},
      {"WLAN", 10, false, {{"com.apple.wifi", known}, 300}},
      {"bekannte", 10, false, {{known}, 300}},
      {"networks known", 10, false, {{known}, 300}},
      {"wi-fi", 10, false, {{"com.apple.wifi"}, 300}},
      {"hotspot", 0, false, {{}, 300}},
      {"tethering", 10, false, {{hotspot}, 300}},
      {"nothing", 10, false, {{}, 300}},
  };
  // These ten calls use ids 10 to 19 and the later ones start at 30, so no reply can be taken for
  // that of another request.
  std::int64_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(answerOf(plugin.call(id++, "query", queryParams(c.words, c.limit, c.isAuto))), c.answer);
  }

  // Turns either outcome into one string: a code other than 0 gives the code and message,
  // otherwise the item's text.
  const auto itemText = [&](std::int64_t id, std::string_view item) {
    const json::value reply = plugin.call(id, "items.text", json::serialize(json::object{{"id", item}}));
    const auto [code, message] = errorOf(reply);
    return code ? std::to_string(code) + " " + message : text(resultOf(reply).at("text"));
  };
  // The text is title, pane name and keywords, one per line, with absent parts left out, as the
  // pane's shows. Ids are passed here as they are, not percent-encoded.
  EXPECT_EQ(itemText(30, "com.apple.wifi#section/Known/0"), "Known Networks\nWi-Fi\nsaved wlan");
  EXPECT_EQ(itemText(31, "com.apple.wifi"), "Wi-Fi");
  EXPECT_EQ(itemText(32, "nope"), "-32602 invalid params: no setting nope");
  // An unknown method and an unknown command share the JSON-RPC code -32601, while a known method
  // given an unknown id has -32602 above.
  EXPECT_EQ(errorOf(plugin.call(33, "items.preview", R"({"id":"com.apple.wifi"})")),
            (std::pair<std::int64_t, std::string>{-32601, "method not found: items.preview"}));
  EXPECT_EQ(errorOf(plugin.call(34, "command.run", R"({"id":"sync"})")),
            (std::pair<std::int64_t, std::string>{-32601, "method not found: command sync"}));
  EXPECT_EQ(text(resultOf(plugin.call(35, "command.run", R"({"id":"read"})")).at("message")), "3 settings.");
  EXPECT_EQ(plugin.finish(), 0);
}

// Where no bundles were copied, as on most machines here, the status says
// where they were looked for, as a normal condition (no warning).
TEST(SettingsProgram, WithoutBundlesTheCatalogIsEmptyAndSaysWhereItLooked) {
  SettingsHome home;
  PluginLines plugin(SORVENIX_SETTINGS_PROGRAM, home.environment(false));
  plugin.initialize();
  // The read has finished with nothing found, so this is an answer with no matches and a cache
  // time, not a refusal.
  EXPECT_EQ(answerOf(plugin.call(2, "query", queryParams("wifi", 10))), (Answer{{}, 300}));
  EXPECT_TRUE(text(plugin.notification("log").at("message")).starts_with("read 0 settings in "));
  const json::value changed = plugin.notification("items.changed");
  EXPECT_EQ(changed.at("all"), true);
  EXPECT_TRUE(changed.at("upsert").as_array().empty());
  // The third row appears because nothing was found; the run with bundles expects two rows. The
  // folder named is the one passed in the environment.
  EXPECT_EQ(rows(plugin.notification("status")),
            (Strings{"Settings=0", "Panes=0",
                     "Last read=No System Settings panes: no extension bundles (*.appex) in " + home.emptyFolder()}));
  EXPECT_EQ(text(resultOf(plugin.call(3, "command.run", R"({"id":"read"})")).at("message")), "0 settings.");
  // An empty result is not cached, so the next start looks for bundles again and can find any
  // copied there in the meantime.
  EXPECT_FALSE(std::filesystem::exists(home.cacheFile()));
  EXPECT_EQ(plugin.finish(), 0);
}

TEST(SettingsProgram, TheCacheIsUsedOnlyUnderTheSameSystemKeyAndWithSettings) {
  // Neither this id nor its title occurs in the Wi-Fi bundle, so a match for "cached" can come
  // from the cache file alone.
  const Setting cachedPane{"com.example.cached",
                           Setting::Level::pane,
                           "x-apple.systempreferences:com.example.cached",
                           {{"en", "Cached Pane"}},
                           {},
                           {}};
  // Has to agree with the LANG that environment() sets by default; otherwise the first case would
  // be refused as well.
  const std::string thisSystem = systemKey(operatingSystemVersion(), {"en-US"});
  struct Case {
    const char* what;
    Kept kept;
    bool used;
  };
  // The refused cases each change one thing against the first: the system's version, the first
  // language, or the list of settings.
  const std::vector<Case> cases = {
      {"this system", {thisSystem, {cachedPane}}, true},
      {"another system", {systemKey("Linux 0.0.1 #1", {"en-US"}), {cachedPane}}, false},
      {"another first language", {systemKey(operatingSystemVersion(), {"de-DE"}), {cachedPane}}, false},
      {"no settings", {thisSystem, {}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new home for each case, since a refused cache is overwritten and would otherwise be
    // accepted by the case after it.
    SettingsHome home;
    // Bundles are there even when the cache is used, so an unwanted read would have something to
    // find and report.
    home.wifiPane();
    // writeCacheFile does not create its folder, and the program that would do so has not started
    // yet.
    std::filesystem::create_directories(std::filesystem::path(home.cacheFile()).parent_path());
    ASSERT_TRUE(writeCacheFile(home.cacheFile(), c.kept));
    PluginLines plugin(SORVENIX_SETTINGS_PROGRAM, home.environment());
    plugin.initialize();
    if (c.used) {
      // Items and status came before the answer to initialize; nothing is read.
      ASSERT_EQ(plugin.notifications.size(), 2u);
      // Indexing is fine here because the count was asserted first. The items have to come before
      // the status.
      EXPECT_EQ(plugin.notifications[0].at("method"), "items.changed");
      EXPECT_EQ(plugin.notifications[1].at("method"), "status");
      EXPECT_EQ(answerOf(plugin.call(2, "query", queryParams("cached", 10))), (Answer{{"com.example.cached"}, 300}));
      // Clears what came during start-up, so that the second of silence below is judged on new
      // messages alone. A read in the background would send a log line.
      plugin.notifications.clear();
      EXPECT_TRUE(plugin.quietFor(std::chrono::seconds(1)));
    } else {
      EXPECT_TRUE(text(plugin.notification("log").at("message")).starts_with("read 3 settings in "));
      // The refused cache leaves no trace in the catalog: its pane is not found, though the query
      // itself is answered.
      EXPECT_EQ(answerOf(plugin.call(2, "query", queryParams("cached", 10))), (Answer{{}, 300}));
      const std::optional<Kept> rewritten = decodeKept(TemporaryFolder::read(home.cacheFile()));
      ASSERT_TRUE(rewritten.has_value());
      EXPECT_EQ(rewritten->system, thisSystem);
      // In the case without settings the old file already had this system's key, so it is the
      // count of three that shows the file was written anew.
      EXPECT_EQ(rewritten->settings.size(), 3u);
    }
    EXPECT_EQ(plugin.finish(), 0);
  }
}

}  // namespace
}  // namespace sorvenix::settings
