/*
 * Checks how Pane::sections turns the .searchTerms files in a pane's language folders into
 * settings. The English terms decide whether there are sections at all; the other languages add
 * titles and search words to the row with the same key and position. Each section links to its key
 * as the anchor. Files are read by path order, and the first one to hold a key owns it, even if
 * its rows are unusable.
 */
#include "SystemSettings/SettingsCatalog/Pane.hpp"

#include "BundleFixture.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace sorvenix::settings {
namespace {

using sorvenix::testing::TemporaryFolder;
using testing::Bundle;
using testing::Plist;
using testing::Row;

// The pane holds the path and not the files, so the bundle's temporary folder must still exist
// when sections is called.
Pane paneAt(const Bundle& bundle) {
  Pane pane;
  pane.id = "com.apple.wifi";
  pane.resources = bundle.path() + "/Contents/Resources";
  pane.names = {{"en", "Wi-Fi"}};
  return pane;
}

TEST(PaneSections, RowsOfEveryLanguageMeetByPosition) {
  TemporaryFolder folder;
  Bundle bundle(folder, "Wifi.appex");
  // The third row of Known is empty in English but keeps its place, so the Japanese third row can
  // fill it and become Known/2.
  bundle.searchTerms("en", "Wifi.searchTerms",
                     {{"Known", {{"Known Networks", "saved"}, {"Forget", ""}, {"", ""}}},
                      {"Advanced", {{"Advanced", "dns proxy"}}},
                      {"Hotspot", {{"", "tethering"}}}});
  bundle.searchTerms("de", "Wifi.searchTerms",
                     {{"Known", {{"Bekannte Netzwerke", "gespeichert"}, {"Ignorieren", ""}}}});
  // The two empty rows add no texts; they only hold positions 0 and 1 so that 削除 lands at 2.
  bundle.searchTerms("ja", "Wifi.searchTerms",
                     {{"Known", {{"", ""}, {"", ""}, {"削除", "さくじょ"}}}, {"Hotspot", {{"テザリング", ""}}}});

  const std::vector<Setting> sections = paneAt(bundle).sections(SettingsCatalog::sorvenixLanguages());
  const Texts pane = {{"en", "Wi-Fi"}};
  const std::string link = "x-apple.systempreferences:com.apple.wifi?";
  // Sections are ordered by key, not as written: Advanced, Hotspot, Known. The number in the id is
  // the row's position from zero. The link carries only the key, so the three rows of Known share
  // one url.
  const std::vector<Setting> expected = {
      {"com.apple.wifi#section/Advanced/0",
       Setting::Level::section,
       link + "Advanced",
       {{"en", "Advanced"}},
       {{"en", "dns proxy"}},
       pane},
      {"com.apple.wifi#section/Hotspot/0",
       Setting::Level::section,
       link + "Hotspot",
       {{"ja", "テザリング"}},
       {{"en", "tethering"}},
       pane},  // no English title, still a section
      {"com.apple.wifi#section/Known/0",
       Setting::Level::section,
       link + "Known",
       {{"de", "Bekannte Netzwerke"}, {"en", "Known Networks"}},
       {{"de", "gespeichert"}, {"en", "saved"}},
       pane},
      {"com.apple.wifi#section/Known/1",
       Setting::Level::section,
       link + "Known",
       {{"de", "Ignorieren"}, {"en", "Forget"}},
       {},
       pane},
      {"com.apple.wifi#section/Known/2",
       Setting::Level::section,
       link + "Known",
       {{"ja", "削除"}},
       {{"ja", "さくじょ"}},
       pane},
  };
  EXPECT_EQ(sections, expected);
}

TEST(PaneSections, EachLanguageTakesTheFirstFolderWithTerms) {
  TemporaryFolder folder;
  Bundle bundle(folder, "Wifi.appex");
  // Written before a.searchTerms, so the result shows that the path decides and not the order of
  // writing.
  bundle.searchTerms("en", "b.searchTerms", {{"Known", {{"Later file", ""}}}, {"Other", {{"Other", ""}}}});
  bundle.searchTerms("en", "a.searchTerms", {{"Known", {{"Earlier file", ""}, {"Second row", ""}}}});
  // The extension is matched by case: the key Wrong gives no section.
  bundle.resource("en.lproj/c.searchterms", testing::searchTermsPlist({{"Wrong", {{"Wrong case", ""}}}}).binary());
  bundle.resource("zh_CN.lproj/.keep", "");  // an empty folder: next name
  // zh_CN above has a folder without terms, so the search moves on to this one and stops, leaving
  // zh_Hans unread.
  bundle.searchTerms("zh-Hans", "x.searchTerms", {{"Known", {{"已知网络", ""}}}});
  bundle.searchTerms("zh_Hans", "x.searchTerms", {{"Known", {{"not reached", ""}}}});
  // A readable file that holds no dictionary counts as no terms, and Spanish falls through to
  // es_419.
  bundle.resource("es.lproj/x.searchTerms", Plist::array({"not a dictionary"}).binary());
  bundle.searchTerms("es_419", "x.searchTerms", {{"Known", {{"Redes conocidas", ""}}}});
  // An unreadable file leaves German without texts and does not disturb the other languages.
  bundle.resource("de.lproj/x.searchTerms", "broken");

  const std::vector<Setting> sections = paneAt(bundle).sections(SettingsCatalog::sorvenixLanguages());
  ASSERT_EQ(sections.size(), 3u);
  // The file with the lower path holds the key wholly: both of its rows, none of the other's.
  EXPECT_EQ(sections[0].titles, (Texts{{"en", "Earlier file"}, {"es", "Redes conocidas"}, {"zh-Hans", "已知网络"}}));
  EXPECT_EQ(sections[1].titles, (Texts{{"en", "Second row"}}));
  // Other comes from b.searchTerms, which lost Known to the earlier file: ownership goes key by
  // key, not file by file.
  EXPECT_EQ(sections[2].id, "com.apple.wifi#section/Other/0");
}

TEST(PaneSections, NoEnglishTermsNoSections) {
  TemporaryFolder folder;
  Bundle bundle(folder, "Wifi.appex");
  bundle.searchTerms("de", "Wifi.searchTerms", {{"Known", {{"Bekannte Netzwerke", ""}}}});
  EXPECT_TRUE(paneAt(bundle).sections(SettingsCatalog::sorvenixLanguages()).empty());

  // A key whose rows are malformed still claims the key for its file.
  bundle.resource("en.lproj/a.searchTerms",
                  Plist::dictionary(
                      {{"Known", Plist::dictionary({{"localizableStrings", Plist::array({"x"})}})}, {"Broken", "text"}})
                      .binary());
  // This Known is well formed and would give a section, had a.searchTerms not taken the key first.
  bundle.searchTerms("en", "b.searchTerms", {{"Known", {{"Known Networks", ""}}}});
  EXPECT_TRUE(paneAt(bundle).sections(SettingsCatalog::sorvenixLanguages()).empty());
}

TEST(PaneSections, KeysStandUnescapedInTheDeepLink) {
  TemporaryFolder folder;
  Bundle bundle(folder, "Wifi.appex");
  bundle.searchTerms("en", "Wifi.searchTerms", {{"Private Address&x=1", {{"Private Wi-Fi Address", ""}}}});
  const std::vector<Setting> sections = paneAt(bundle).sections(SettingsCatalog::sorvenixLanguages());
  ASSERT_EQ(sections.size(), 1u);
  // Percent-encoding the key would give "Private%20Address%26x%3D1" and fail here.
  EXPECT_EQ(sections[0].url, "x-apple.systempreferences:com.apple.wifi?Private Address&x=1");
}

}  // namespace
}  // namespace sorvenix::settings
