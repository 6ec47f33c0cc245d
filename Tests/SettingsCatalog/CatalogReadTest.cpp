/*
 * Checks how Settings extension bundles on disk become a catalogue of settings records. The tests
 * write small bundles into temporary folders and read them back, either one bundle at a time as a
 * Pane or whole folders through SettingsCatalog::read. They then compare ids, titles, links and
 * order with exact expected values. Bundle paths, table contents and the order of the folders are
 * therefore part of what is tested, and changing a fixture usually changes the expected list as
 * well. The last tests cover overlapping reads on two threads and the parsing of a folder list.
 */
#include "SystemSettings/SettingsCatalog/Pane.hpp"
#include "SystemSettings/SettingsCatalog/SettingsCatalog.hpp"

#include "BundleFixture.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace sorvenix::settings {
namespace {

using sorvenix::testing::TemporaryFolder;
using testing::Bundle;
using testing::paneInfo;
using testing::Plist;
using Strings = std::vector<std::string>;

// A pane whose information table names it `english` (and `german`).
void namedPane(const TemporaryFolder& folder, const std::string& relative, const std::string& id,
               const std::string& english, const std::string& german = "",
               const std::string& point = "com.apple.Settings.extension.ui") {
  testing::Table info = {{"en", {{"CFBundleDisplayName", english}}}};
  // Without a German name the table gets no "de" entry at all, so the expected titles of such a
  // pane hold only "en".
  if (!german.empty()) info["de"] = {{"CFBundleDisplayName", german}};
  // The temporary Bundle lives until the end of this statement, which is long enough because each
  // chained call returns the same object and writes its file at once.
  Bundle(folder, relative).info(paneInfo(id, point)).table("InfoPlist.loctable", info);
}

// Keeps the catalogue's order, so comparing the result with a list checks the sorting as well as
// the selection.
Strings idsOf(const std::vector<Setting>& settings) {
  Strings ids;
  for (const Setting& setting : settings) ids.push_back(setting.id);
  return ids;
}

TEST(CatalogRead, BundlesAreFoundByExactExtensionAndTheFirstOfAnIdWins) {
  TemporaryFolder folder;
  // This bundle must win the id com.apple.wifi: its folder is given first, and within that folder
  // "Wifi" comes before "b" because paths compare by bytes (W is 0x57, b is 0x62).
  namedPane(folder, "one/Wifi.appex", "com.apple.wifi", "Wi-Fi", "WLAN");
  namedPane(folder, "one/b.appex", "com.apple.wifi", "Wireless b");      // a higher path than "Wifi"
  namedPane(folder, "two/Aaa.appex", "com.apple.wifi", "Wireless two");  // a later folder
  namedPane(folder, "one/X.APPEX", "com.apple.upper", "Upper");
  namedPane(folder, "one/Plain", "com.apple.plain", "Plain");
  namedPane(folder, "one/.Hidden.appex", "com.apple.hidden", "Hidden");
  // An extension point that continues after "com.apple.Settings.extension" is still accepted. The
  // bundle "Short" below lacks the final "n" of that prefix and is left out.
  namedPane(folder, "one/Longer.appex", "com.apple.longer", "Longer", "", "com.apple.Settings.extension.ui.sidebar");
  namedPane(folder, "one/Other.appex", "com.apple.other", "Other", "", "com.apple.widgetkit-extension");
  namedPane(folder, "one/Short.appex", "com.apple.short", "Short", "", "com.apple.Settings.extensio");
  // Has an accepted extension point but no CFBundleIdentifier, so the missing identifier alone
  // keeps it out.
  Bundle(folder, "one/NoId.appex")
      .info({{"EXAppExtensionAttributes",
              Plist::dictionary({{"EXExtensionPointIdentifier", "com.apple.Settings.extension"}})}});
  folder.write("one/File.appex", "not a folder");

  // The folder "missing" is never created; it must add nothing and must not stop the folder after
  // it from being read.
  const std::vector<Setting> catalog = SettingsCatalog::read({folder / "one", folder / "missing", folder / "two"}, {});
  EXPECT_EQ(idsOf(catalog), (Strings{"com.apple.hidden", "com.apple.longer", "com.apple.wifi"}));
  // An ASSERT, not an EXPECT, because the lines below index catalog[2] and must not run on a
  // shorter list.
  ASSERT_EQ(catalog.size(), 3u);
  // Both titles come from the winning bundle; the names of the two other bundles with this id are
  // not merged in or kept as further names.
  EXPECT_EQ(catalog[2].titles, (Texts{{"de", "WLAN"}, {"en", "Wi-Fi"}}));
  EXPECT_EQ(catalog[2].url, "x-apple.systempreferences:com.apple.wifi");
  EXPECT_EQ(catalog[2].level, Setting::Level::pane);
  // A pane's own record names no parent pane; a declared setting's record does, as a later test
  // shows.
  EXPECT_TRUE(catalog[2].pane.empty());

  // Swapping the folders makes the other bundle the pane.
  const std::vector<Setting> swapped = SettingsCatalog::read({folder / "two", folder / "one"}, {});
  ASSERT_EQ(swapped.size(), 3u);
  EXPECT_EQ(swapped[2].title("en"), "Wireless two");

  EXPECT_TRUE(SettingsCatalog::read({}, {}).empty());
  // The given folder is itself the inside of a bundle. It holds no ".appex" entry, and the read
  // does not look upwards for the bundle around it.
  EXPECT_TRUE(SettingsCatalog::read({folder / "two/Aaa.appex/Contents"}, {}).empty());
}

// The order is by the bytes of the name, not by a dictionary's rules: B (0x42), Z (0x5A), a
// (0x61), c (0x63), then É (0xC3 0x89 once composed). Hence "Zebra" comes before "apple".
TEST(CatalogRead, PanesAreOrderedByEnglishNameElseById) {
  TemporaryFolder folder;
  namedPane(folder, "f/1.appex", "p.lower", "apple");
  namedPane(folder, "f/2.appex", "p.upper", "Zebra");
  namedPane(folder, "f/3.appex", "p.first", "Banana");
  // As stored, the name starts with a plain E (0x45) and would land between "Banana" and "Zebra";
  // it comes last only if it is composed to É before comparing. The literal is split because "c"
  // is a hexadecimal digit and would otherwise be read as part of the escape \x81.
  namedPane(folder, "f/4.appex", "p.accent",
            "E\xCC\x81"
            "cran");                                   // decomposed; sorts as É, after ASCII
  namedPane(folder, "f/5.appex", "p.same", "Banana");  // equal names keep bundle order
  // No names, so no name record; its label shows where it sorts: by its id.
  Bundle(folder, "f/6.appex")
      .info(paneInfo("c.nameless"))
      .table("Localizable.loctable", {{"en", {{"k", "Nameless Label"}}}});
  const std::vector<Setting> catalog = SettingsCatalog::read({folder / "f"}, {});
  EXPECT_EQ(idsOf(catalog),
            (Strings{"p.first", "p.same", "p.upper", "p.lower", "c.nameless#label/Localizable/k", "p.accent"}));
}

TEST(Pane, NamesComeFromTheTablesThenTheSidebarThenInfoPlist) {
  // Each "sidebar-name" is a key into Localizable.loctable, not a name to show. The list holds a
  // repeated key, a key the table lacks and an element without the member, and only "Screens" and
  // "Main" may yield names, once each.
  const Plist repeatedSidebar =
      Plist::array({Plist::dictionary({{"sidebar-name", "Screens"}}), Plist::dictionary({{"sidebar-name", "Screens"}}),
                    Plist::dictionary({{"sidebar-name", "Main"}}), Plist::dictionary({{"sidebar-name", "Unknown key"}}),
                    Plist::dictionary({{"other", "x"}})});
  const testing::Table sidebarTexts = {{"en", {{"Screens", "Displays"}, {"Main", "Display"}}},
                                       {"de", {{"Screens", "Monitore"}, {"Main", "Anzeige"}}}};
  // One case: what the bundle contains, then the names and further names expected from it.
  // Representations left unset mean that the bundle has no SettingsExtensionAttributes at all,
  // which differs from having unusable ones.
  struct Row {
    const char* what;
    Plist::Dictionary info;           // Info.plist members besides the pane's
    testing::Table informationTable;  // InfoPlist.loctable
    std::optional<Plist> representations;
    Texts names;
    std::vector<Texts> otherNames;
  };
  // The two sidebar cases use the same list. With table names "Display" and "Anzeige", the texts
  // of "Main" equal them and are dropped, leaving those of "Screens" as the one further name.
  // Without table names, "Screens" comes first and becomes the names, and "Main" is the further
  // one.
  const Row rows[] = {
      {"placeholder English name and no tables: no names",
       {{"CFBundleDisplayName", "Bluetooth Extension"}},
       {},
       {},
       {},
       {}},
      {"localised names that differ from a placeholder stay, without en",
       {{"CFBundleDisplayName", "WiFiExtension"}},
       {{"de", {{"CFBundleDisplayName", "WLAN"}}}},
       {},
       {{"de", "WLAN"}},
       {}},
      {"names that only repeat the placeholder are dropped",
       {{"CFBundleName", "FollowUps"}},
       {{"en", {{"CFBundleName", "FollowUps"}}}},
       {},
       {},
       {}},
      {"Preferences ends a placeholder too", {{"CFBundleDisplayName", "Sharing Preferences"}}, {}, {}, {}, {}},
      {"a plain Info.plist name fills in en",
       {{"CFBundleDisplayName", "Battery"}},
       {{"de", {{"CFBundleDisplayName", "Batterie"}}}},
       {},
       {{"de", "Batterie"}, {"en", "Battery"}},
       {}},
      {"the bundle name when there is no display name", {{"CFBundleName", "Sound"}}, {}, {}, {{"en", "Sound"}}, {}},
      {"the table's English name wins over Info.plist's",
       {{"CFBundleDisplayName", "Battery"}},
       {{"en", {{"CFBundleDisplayName", "Energy"}}}},
       {},
       {{"en", "Energy"}},
       {}},
      {"an empty display name in the table falls back to the bundle name",
       {},
       {{"en", {{"CFBundleDisplayName", ""}, {"CFBundleName", "Focus"}}}},
       {},
       {{"en", "Focus"}},
       {}},
      {"sidebar names: distinct ones, and none equal to the names",
       {},
       {{"en", {{"CFBundleName", "Display"}}}, {"de", {{"CFBundleName", "Anzeige"}}}},
       repeatedSidebar,
       {{"de", "Anzeige"}, {"en", "Display"}},
       {{{"de", "Monitore"}, {"en", "Displays"}}}},
      {"without table names the first sidebar name becomes the names",
       {},
       {},
       repeatedSidebar,
       {{"de", "Monitore"}, {"en", "Displays"}},
       {{{"de", "Anzeige"}, {"en", "Display"}}}},
      {"representations that are not all dictionaries give nothing",
       {},
       {},
       Plist::array({Plist::dictionary({{"sidebar-name", "Screens"}}), "Main"}),
       {},
       {}},
  };
  for (const Row& row : rows) {
    // A new folder for each row, since all rows write the same "Display.appex" and a table left by
    // one row would change the next.
    TemporaryFolder folder;
    Plist::Dictionary info = paneInfo("com.apple.display");
    if (row.representations) {
      // Relies on paneInfo putting the extension attributes second. The whole member is replaced,
      // so the extension point has to be given again or the bundle would no longer count as a
      // pane.
      info[1] = {"EXAppExtensionAttributes",
                 Plist::dictionary({{"EXExtensionPointIdentifier", "com.apple.Settings.extension.ui"},
                                    {"SettingsExtensionAttributes",
                                     Plist::dictionary({{"representations", *row.representations}})}})};
    }
    for (const auto& member : row.info) info.push_back(member);
    Bundle bundle(folder, "Display.appex");
    // Written for every row, so the rows that expect no names also show that this table's texts do
    // not become names by themselves.
    bundle.info(info).table("Localizable.loctable", sidebarTexts);
    // An empty table in the row means no InfoPlist.loctable file, not a file with an empty
    // dictionary.
    if (!row.informationTable.empty()) bundle.table("InfoPlist.loctable", row.informationTable);

    const std::optional<Pane> pane = Pane::at(bundle.path(), SettingsCatalog::sorvenixLanguages());
    ASSERT_TRUE(pane) << row.what;
    EXPECT_EQ(pane->id, "com.apple.display");
    EXPECT_EQ(pane->names, row.names) << row.what;
    EXPECT_EQ(pane->otherNames, row.otherNames) << row.what;
    // Also holds for the row whose representations are unusable: the attributes are kept although
    // no name comes from them.
    EXPECT_EQ(bool(pane->attributes.root()), row.representations.has_value()) << row.what;
  }
}

TEST(Pane, NameRecordsArePaneThenNumberedFurtherNames) {
  Pane pane;
  pane.id = "com.apple.display";
  // A pane with an id but no names yields no record at all.
  EXPECT_TRUE(pane.entries().empty());
  pane.names = {{"en", "Display"}};
  pane.otherNames = {{{"en", "Displays"}}, {{"ja", "モニタ"}}};
  const std::vector<Setting> records = pane.entries();
  const std::string url = "x-apple.systempreferences:com.apple.display";
  // The first names take the bare id and further names count from 1. All share the pane's link,
  // and a further name needs no English text to get its record.
  EXPECT_EQ(records, (std::vector<Setting>{
                         {"com.apple.display", Setting::Level::pane, url, {{"en", "Display"}}, {}, {}},
                         {"com.apple.display#name/1", Setting::Level::pane, url, {{"en", "Displays"}}, {}, {}},
                         {"com.apple.display#name/2", Setting::Level::pane, url, {{"ja", "モニタ"}}, {}, {}},
                     }));
}

TEST(Pane, BundlesThatAreNoSettingsExtensionGiveNoPane) {
  TemporaryFolder folder;
  const Plist::Dictionary attributes = {{"EXExtensionPointIdentifier", "com.apple.Settings.extension.ui"}};
  // Where the fault lies in the identifier, the extension attributes are valid, and the other way
  // round, so each case fails for the reason it names.
  const std::pair<const char*, std::string> cases[] = {
      {"no identifier", Plist::dictionary({{"EXAppExtensionAttributes", Plist::dictionary(attributes)}}).binary()},
      {"identifier not a string", Plist::dictionary({{"CFBundleIdentifier", std::int64_t{5}},
                                                     {"EXAppExtensionAttributes", Plist::dictionary(attributes)}})
                                      .binary()},
      {"no extension attributes", Plist::dictionary({{"CFBundleIdentifier", "a"}}).binary()},
      {"attributes not a dictionary",
       Plist::dictionary({{"CFBundleIdentifier", "a"}, {"EXAppExtensionAttributes", "x"}}).binary()},
      {"not a dictionary", Plist::array({"a"}).binary()},
      {"not a property list", "{CFBundleIdentifier = a;}"},
  };
  for (const auto& [what, bytes] : cases) {
    Bundle bundle(folder, std::string(what) + ".appex");
    // Written through file() because info() takes only a dictionary and writes only the binary
    // form, while some cases need an array or plain text.
    bundle.file("Contents/Info.plist", bytes);
    EXPECT_FALSE(Pane::at(bundle.path(), SettingsCatalog::sorvenixLanguages())) << what;
  }
  EXPECT_FALSE(Pane::at(folder / "missing.appex", SettingsCatalog::sorvenixLanguages()));

  // An XML Info.plist reads as well as a binary one.
  Bundle xml(folder, "Xml.appex");
  xml.file("Contents/Info.plist", Plist::dictionary(paneInfo("com.apple.xml")).xml());
  EXPECT_TRUE(Pane::at(xml.path(), SettingsCatalog::sorvenixLanguages()));
}

TEST(CatalogRead, LanguagesOfAlsoInAddTheirTexts) {
  TemporaryFolder folder;
  Bundle(folder, "f/Sound.appex")
      .info(paneInfo("com.apple.sound"))
      .table("InfoPlist.loctable", {{"en", {{"CFBundleName", "Sound"}}},
                                    {"de", {{"CFBundleName", "Ton"}}},
                                    {"fr", {{"CFBundleName", "Son"}}},
                                    {"fr_CA", {{"CFBundleName", "Son (CA)"}}},
                                    {"pt_BR", {{"CFBundleName", "Som"}}}});
  // Uses at(0), so a read that finds no pane ends the test with an exception instead of reading
  // past the end.
  const auto titles = [&](const Strings& alsoIn) { return SettingsCatalog::read({folder / "f"}, alsoIn).at(0).titles; };
  EXPECT_EQ(titles({}), (Texts{{"de", "Ton"}, {"en", "Sound"}}));
  // "de-AT" falls back to "de", which is read anyway, so nothing is added.
  EXPECT_EQ(titles({"de-AT"}), (Texts{{"de", "Ton"}, {"en", "Sound"}}));
  EXPECT_EQ(titles({"fr-CA"}), (Texts{{"de", "Ton"}, {"en", "Sound"}, {"fr", "Son"}}));  // "fr" before "fr_CA"
  // Only "pt_BR" exists in the table, yet its text is filed under the bare code "pt".
  EXPECT_EQ(titles({"pt-BR"}), (Texts{{"de", "Ton"}, {"en", "Sound"}, {"pt", "Som"}}));
}

TEST(CatalogRead, APanesRecordsAreNamesSectionsDeclaredSettingsThenNewLabels) {
  TemporaryFolder folder;
  const std::string prefix = "x-apple.systempreferences:";
  // Labels that repeat a title already in the pane's records are dropped, ignoring case: "WI-FI",
  // "Known networks" and "Ask to Join" go, and only "d" gets a record of its own.
  Bundle(folder, "f/Wifi.appex")
      .info(paneInfo("com.apple.wifi"))
      .table("InfoPlist.loctable", {{"en", {{"CFBundleDisplayName", "Wi-Fi"}}}})
      .searchTerms("en", "Wifi.searchTerms", {{"Known", {{"Known Networks", ""}}}})
      .table("Localizable.loctable", {{"en",
                                       {{"a", "WI-FI"},           // the pane's name in other case
                                        {"b", "Known networks"},  // a section's title
                                        {"c", "Ask to Join"},     // a declared setting's title
                                        {"d", "Limit IP Tracking"}}}});
  // Not a pane itself; its declared settings go to the pane its program links to.
  Bundle(folder, "f/AAA Helper.appex")
      .info({{"CFBundleExecutable", "Helper"}})
      .metadata(R"({"entities": {"AskJoinEntity": {"displayTypeName": {"key": "Ask to Join"}}}})")
      .program("Helper", std::string(1, '\0') + prefix + "com.apple.wifi?AskJoin" + std::string(1, '\0'));
  // Last by path but first by name, so the expected list shows that a pane's records stay together
  // and that the groups follow the pane names.
  namedPane(folder, "f/Zz.appex", "com.apple.bluetooth", "Bluetooth");

  const std::vector<Setting> catalog = SettingsCatalog::read({folder / "f"}, {});
  EXPECT_EQ(idsOf(catalog), (Strings{"com.apple.bluetooth", "com.apple.wifi", "com.apple.wifi#section/Known/0",
                                     "com.apple.wifi#setting/AskJoinEntity", "com.apple.wifi#label/Localizable/d"}));
  ASSERT_EQ(catalog.size(), 5u);
  // The link is the one found in the helper's program between zero bytes, with its "?AskJoin" part
  // kept. The part before the question mark decides which pane the setting belongs to.
  EXPECT_EQ(catalog[3].url, prefix + "com.apple.wifi?AskJoin");
  EXPECT_EQ(catalog[3].pane, (Texts{{"en", "Wi-Fi"}}));
}

TEST(CatalogRead, OverlappingReadsKeepTheirOwnLanguages) {
  TemporaryFolder folder;
  Bundle(folder, "f/Sound.appex")
      .info(paneInfo("com.apple.sound"))
      .table(
          "InfoPlist.loctable",
          {{"en", {{"CFBundleName", "Sound"}}}, {"fr", {{"CFBundleName", "Son"}}}, {"pt", {{"CFBundleName", "Som"}}}})
      .table("Localizable.loctable", {{"en", {{"k", "Alert Volume"}}},
                                      {"fr", {{"k", "Volume des alertes"}}},
                                      {"pt", {{"k", "Volume do alerta"}}}});
  // Clears the flag when a record does not have exactly two titles, one of them in the language
  // asked for. The tables hold no German, so a correct French read gives "en" and "fr", and a text
  // leaking from the other thread's read would change the set.
  const auto readsIn = [&](const char* tag, const char* code, bool& allOwn) {
    for (int i = 0; i < 30; ++i) {
      for (const Setting& setting : SettingsCatalog::read({folder / "f"}, {tag})) {
        if (setting.titles.size() != 2 || !setting.titles.contains(code)) allOwn = false;
      }
    }
  };
  // One flag for each thread, so neither is written by both.
  bool french = true, portuguese = true;
  std::thread other([&] { readsIn("pt-BR", "pt", portuguese); });
  readsIn("fr-FR", "fr", french);
  // Must come before the flags are checked, and before the folder that the other thread reads is
  // removed.
  other.join();
  EXPECT_TRUE(french);
  EXPECT_TRUE(portuguese);
}

TEST(CatalogFolders, TheEnvironmentCanNameTheFolders) {
  const Strings system = {"/System/Library/ExtensionKit/Extensions",
                          "/System/Library/CoreServices/Spotlight.app/Contents/Extensions"};
  EXPECT_EQ(SettingsCatalog::systemFolders(), system);
  // A null pointer is what getenv returns for an unset variable; it gives the system folders, as
  // do an empty text and one of separators only.
  EXPECT_EQ(SettingsCatalog::foldersFrom(nullptr), system);
  EXPECT_EQ(SettingsCatalog::foldersFrom(""), system);
  EXPECT_EQ(SettingsCatalog::foldersFrom("::"), system);
  // Splitting at colons gives "/a", "", "/b c" and "". The empty pieces are dropped, and the space
  // stays part of the path.
  EXPECT_EQ(SettingsCatalog::foldersFrom("/a::/b c:"), (Strings{"/a", "/b c"}));
}

}  // namespace
}  // namespace sorvenix::settings
