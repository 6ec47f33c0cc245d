/*
 * Checks how the entities in a bundle's metadata become settings under the known pane that its
 * program links to most. The tests write a small .appex into a temporary folder, give its program
 * file a run of links, and compare what SettingsCatalog::declaredSettings returns. The links
 * choose the pane and offer the anchors, the metadata gives ids and English titles, and a string
 * table adds translations. Where one of the needed pieces is absent or malformed, the result is an
 * empty list and not an error.
 */
#include "SystemSettings/SettingsCatalog/DeclaredSettings.hpp"

#include "BundleFixture.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace sorvenix::settings {
namespace {

using sorvenix::testing::TemporaryFolder;
using testing::Bundle;
using testing::Plist;

// programWith puts this before each link, so the tests spell out only what follows it.
const std::string linkScheme = "x-apple.systempreferences:";

// The program's bytes: the links, each ended by a NUL as in a string table.
std::string programWith(const std::vector<std::string>& links) {
  // The literal is split after \x7F because a hex escape swallows all hex digits that follow, and
  // the E of ELF is one.
  std::string bytes =
      "\x7F"
      "ELF\x02\x01";
  for (const std::string& link : links) {
    // The NUL is built as a one-character string: appending the literal "\0" would stop at its
    // first NUL and add nothing.
    bytes += std::string(1, '\0') + linkScheme + link + std::string(1, '\0') + "\x90\x90";
  }
  return bytes;
}

// Keyed by the pane's own id. The names are English only, so a setting's pane texts have a single
// entry in the expectations.
std::map<std::string, Pane> knownPanes() {
  std::map<std::string, Pane> panes;
  // std::pair deduces const char* for both texts, so the two elements share one type although
  // their literals differ in length. The braced list needs that.
  for (const auto& [id, name] : {std::pair{"com.apple.wifi", "Wi-Fi"}, std::pair{"com.apple.bluetooth", "Bluetooth"}}) {
    Pane pane;
    pane.id = id;
    pane.names = {{"en", name}};
    panes.emplace(id, pane);
  }
  return panes;
}

const Languages& languages() { return SettingsCatalog::sorvenixLanguages(); }

// Of these nine entities three come through in the first test. ZWiFiEntity repeats the title of
// WiFiEntity and is dropped. The last four have an empty, misplaced, non-text or absent key.
// WiFiDeepLinkEntity has a usable title and is still left out.
const char* const entities = R"({"entities": {
  "WiFiEntity": {"displayTypeName": {"key": "Wi-Fi", "alternatives": []}, "properties": []},
  "AskJoinEntity": {"displayTypeName": {"key": "Ask to join"}},
  "KnownNetworksEntity": {"displayTypeName": {"key": "Known Networks"}},
  "WiFiDeepLinkEntity": {"displayTypeName": {"key": "Deep"}},
  "ZWiFiEntity": {"displayTypeName": {"key": "Wi-Fi"}},
  "EmptyEntity": {"displayTypeName": {"key": ""}},
  "StringEntity": {"displayTypeName": "Plain"},
  "NumberEntity": {"displayTypeName": {"key": 5}},
  "BareEntity": {}
}, "actions": {}})";

// Wi-Fi has five links here, four of them distinct, against two for Bluetooth. com.other.app has
// four as well but is not in knownPanes, so it cannot be chosen.
TEST(DeclaredSettings, EntitiesBecomeSettingsOfTheMostLinkedPane) {
  TemporaryFolder folder;
  Bundle bundle(folder, "WifiSettings.appex");
  bundle.info({{"CFBundleExecutable", "WifiSettings"}, {"CFBundleIdentifier", "com.apple.wifi.settings"}})
      .metadata(entities)
      .table("Localizable.loctable",
             {{"en", {{"Wi-Fi", "Wi-Fi"}}}, {"de", {{"Wi-Fi", "WLAN"}, {"Ask to join", "Beitritt erfragen"}}}})
      .program("WifiSettings", programWith({"com.apple.wifi?WiFi", "com.apple.wifi?Known-Networks", "com.apple.wifi",
                                            "com.apple.wifi?WiFi", "com.apple.wifi?AskJoin", "com.apple.bluetooth",
                                            "com.apple.bluetooth?x", "com.other.app", "com.other.app?a",
                                            "com.other.app?b", "com.other.app?c"}));

  const std::string link = linkScheme + "com.apple.wifi";
  const Texts pane = {{"en", "Wi-Fi"}};
  // The order is that of the ids, not of the metadata. The anchor is the entity's name without
  // "Entity", looked up among the pane's links: AskJoinEntity finds ?AskJoin. "Ask to join" has no
  // English row in the table, so the key itself serves as the English title.
  const std::vector<Setting> expected = {
      {"com.apple.wifi#setting/AskJoinEntity",
       Setting::Level::setting,
       link + "?AskJoin",
       {{"de", "Beitritt erfragen"}, {"en", "Ask to join"}},
       {},
       pane},
      {"com.apple.wifi#setting/KnownNetworksEntity",
       Setting::Level::setting,
       link,  // a hyphen: no anchor
       {{"en", "Known Networks"}},
       {},
       pane},
      {"com.apple.wifi#setting/WiFiEntity",
       Setting::Level::setting,
       link + "?WiFi",
       {{"de", "WLAN"}, {"en", "Wi-Fi"}},
       {},
       pane},
  };
  EXPECT_EQ(SettingsCatalog::declaredSettings(bundle.path(), knownPanes(), languages()), expected);
}

// Both panes have three links. "com.apple.bluetooth" sorts before "com.apple.wifi" and wins,
// although the Wi-Fi links come first in the program. The id keeps the entity's spelling, WIFI,
// while the url takes the program's, WiFi.
TEST(DeclaredSettings, EqualCountsGoToTheFirstPaneInTextOrderAndAnchorsMatchByCase) {
  TemporaryFolder folder;
  Bundle bundle(folder, "Tie.appex");
  bundle.info({{"CFBundleExecutable", "Tie"}})
      .metadata(R"({"entities": {"WIFIEntity": {"displayTypeName": {"key": "Wi-Fi"}}}})")
      .program("Tie", programWith({"com.apple.wifi", "com.apple.wifi?a", "com.apple.wifi?wifi", "com.apple.bluetooth",
                                   "com.apple.bluetooth?a", "com.apple.bluetooth?WiFi"}));
  const std::vector<Setting> settings = SettingsCatalog::declaredSettings(bundle.path(), knownPanes(), languages());
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].id, "com.apple.bluetooth#setting/WIFIEntity");
  EXPECT_EQ(settings[0].url, linkScheme + "com.apple.bluetooth?WiFi");
  EXPECT_EQ(settings[0].pane, (Texts{{"en", "Bluetooth"}}));

  // A later anchor with the same lower-cased form replaces the earlier one.
  bundle.program("Tie", programWith({"com.apple.wifi?WIFI", "com.apple.wifi?WiFi"}));
  // The earlier anchor, WIFI, equals the entity's spelling exactly and still loses to the later
  // WiFi.
  EXPECT_EQ(SettingsCatalog::declaredSettings(bundle.path(), knownPanes(), languages()).at(0).url,
            linkScheme + "com.apple.wifi?WiFi");
}

TEST(DeclaredSettings, MissingPiecesMeanNoSettings) {
  struct Row {
    const char* what;
    Plist::Dictionary info;
    const char* metadata;
    std::vector<std::string> links;
  };
  const char* const one = R"({"entities": {"WiFiEntity": {"displayTypeName": {"key": "Wi-Fi"}}}})";
  const std::vector<std::string> wifi = {"com.apple.wifi"};
  // The program P is written for every row, so a bad name fails on the name alone. In a macOS
  // bundle "../MacOS/P" leads back to that same file, so the path itself must be refused.
  // "com.apple.wifi.more" only begins with a known id and must not count for it.
  const Row rows[] = {
      {"links to no known pane", {{"CFBundleExecutable", "P"}}, entities, {"com.other.app", "", "com.apple.wifi.more"}},
      {"no entities", {{"CFBundleExecutable", "P"}}, R"({"entities": {}})", wifi},
      {"entities not an object", {{"CFBundleExecutable", "P"}}, R"({"entities": []})", wifi},
      {"metadata not JSON", {{"CFBundleExecutable", "P"}}, "{\"entities\": {", wifi},
      {"no metadata", {{"CFBundleExecutable", "P"}}, nullptr, wifi},
      {"no program name", {}, one, wifi},
      {"program name not a string", {{"CFBundleExecutable", std::int64_t{1}}}, one, wifi},
      {"program name leaves the folder", {{"CFBundleExecutable", "../MacOS/P"}}, one, wifi},
  };
  for (const Row& row : rows) {
    // A new folder for each row keeps the metadata of one row from reaching the next, which the
    // "no metadata" row depends on.
    TemporaryFolder folder;
    Bundle bundle(folder, "B.appex");
    bundle.info(row.info).program("P", programWith(row.links));
    if (row.metadata) bundle.metadata(row.metadata);
    EXPECT_TRUE(SettingsCatalog::declaredSettings(bundle.path(), knownPanes(), languages()).empty()) << row.what;
  }

  // The same bundle with a known link and a plain name does declare.
  TemporaryFolder folder;
  Bundle bundle(folder, "B.appex");
  bundle.info({{"CFBundleExecutable", "P"}}).metadata(one).program("P", programWith(wifi));
  EXPECT_EQ(SettingsCatalog::declaredSettings(bundle.path(), knownPanes(), languages()).size(), 1u);
}

}  // namespace
}  // namespace sorvenix::settings
