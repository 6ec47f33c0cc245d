// Which importers count and which one a content type gets, on a made-up
// type tree:
//
//   application/octet-stream
//     text/plain
//       text/x-note
//     application/zip
//       application/x-package
//         application/x-package-special
#include "text-helper/Importers/ImporterChoice.hpp"

#include <gtest/gtest.h>

#include "ImporterBundles.hpp"
#include "Support/BinaryPlists.hpp"

namespace texthelper = sorvenix::texthelper;
using texthelper::testing::TreeContentTypes;
using texthelper::testing::writeImporter;

namespace {

// The tree is built once, on the first call, and shared by the tests of this file. The extension
// map stays empty because the tests name types directly and never ask for the type of a file. A
// type missing from the parents is unknown: named() finds nothing for it.
const TreeContentTypes& tree() {
  static const TreeContentTypes types({{"application/octet-stream", ""},
                                       {"text/plain", "application/octet-stream"},
                                       {"text/x-note", "text/plain"},
                                       {"application/zip", "application/octet-stream"},
                                       {"application/x-package", "application/zip"},
                                       {"application/x-package-special", "application/x-package"}},
                                      {});
  return types;
}

struct Declared {
  std::string name;
  std::vector<std::string> types;
};

// Writes one bundle per entry and reads them back in the same order, which decides ties later.
// Names within one folder must differ, since writeImporter() can't create the same symlink twice.
std::vector<texthelper::Importer> importersDeclaring(const sorvenix::testing::TemporaryFolder& folder,
                                                     const std::vector<Declared>& declared) {
  std::vector<std::string> bundles;
  for (const Declared& d : declared) bundles.push_back(writeImporter(folder.path(), d.name, d.types));
  return texthelper::readImporters(bundles, tree());
}

// Gives the chosen bundle's bare name, so that cases can name importers as they declared them; a
// null choice becomes "none".
std::string chosen(const std::vector<texthelper::Importer>& all, const std::string& type) {
  const texthelper::Importer* importer = texthelper::chooseImporter(all, type, tree());
  return importer ? std::filesystem::path(importer->bundle).stem().string() : "none";
}

// Depth is the number of supertypes: application/zip has 1, application/x-package and text/x-note
// have 2. In the "Wide" case only application/zip conforms, so Wide counts as 1 and Package wins
// with 2. Were Wide's text/x-note counted, the two would tie at 2 and Wide would win as the first
// listed.
TEST(ImporterChoice, ExactBeforeConformingDeeperBeforeEarlierFirstOnTies) {
  const struct {
    const char* name;
    std::vector<Declared> importers;
    std::string type;
    std::string expected;
  } cases[] = {
      {"exact match over a deeper conforming one",
       {{"Zip", {"application/zip"}}, {"Package", {"application/x-package"}}},
       "application/zip",
       "Zip"},
      {"exact match listed later beats an earlier conforming one",
       {{"Zip", {"application/zip"}}, {"Special", {"application/x-package-special"}}},
       "application/x-package-special",
       "Special"},
      {"two exact matches: the first listed",
       {{"First", {"text/x-note"}}, {"Second", {"application/zip", "text/x-note"}}},
       "text/x-note",
       "First"},
      {"no exact match: the deeper declared type, even listed later",
       {{"Zip", {"application/zip"}}, {"Package", {"application/x-package"}}},
       "application/x-package-special",
       "Package"},
      {"equal depth: the first listed",
       {{"One", {"application/x-package"}}, {"Two", {"application/x-package"}}},
       "application/x-package-special",
       "One"},
      {"depth of the declared type, not of the importer's other types",
       {{"Wide", {"application/zip", "text/x-note"}}, {"Package", {"application/x-package"}}},
       "application/x-package-special",
       "Package"},
      {"nothing conforms", {{"Zip", {"application/zip"}}}, "text/x-note", "none"},
      {"a generic file type finds no importer", {{"Zip", {"application/zip"}}}, "application/octet-stream", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder because names such as Zip and Package come back in several
    // cases.
    const sorvenix::testing::TemporaryFolder folder;
    EXPECT_EQ(chosen(importersDeclaring(folder, c.importers), c.type), c.expected);
  }
}

// Two parts: well-formed lists whose types don't count, then bundles whose lists are absent or
// malformed. An importer left without any type is dropped as a whole.
TEST(ImporterChoice, UnknownAndGenericTypesAndMalformedListsAreLeftOut) {
  const sorvenix::testing::TemporaryFolder folder;
  const std::vector<texthelper::Importer> all = importersDeclaring(
      folder, {{"GenericOnly", {"application/octet-stream", "text/plain"}},
               {"Unknown", {"application/x-nobody-knows"}},
               {"Mixed", {"text/plain", "text/x-note", "application/x-nobody-knows", "text/x-note"}}});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(std::filesystem::path(all[0].bundle).stem(), "Mixed");
  // The tree knows text/plain, so it is left out for being generic, not for being unknown.
  // Duplicates are not merged: text/x-note stays twice.
  EXPECT_EQ(all[0].types, (std::vector<std::string>{"text/x-note", "text/x-note"}));

  const std::string noPlist = folder.folder("NoPlist.mdimporter");
  // One entry that is not a dictionary rejects the whole importer, even though the entry before it
  // is well formed.
  const std::string notDictionaries = folder.write(
      "Strings.mdimporter/Contents/Info.plist",
      "{ CFBundleDocumentTypes = ( { LSItemContentTypes = (application/zip); }, \"not a dictionary\" ); }");
  // Here the damage stays within a document type: the nested array discards its list together with
  // application/zip, and a plain string in place of an array counts for nothing. Only the third
  // entry is left.
  const std::string someNotStrings =
      folder.write("Partly.mdimporter/Contents/Info.plist",
                   "{ CFBundleDocumentTypes = ( { LSItemContentTypes = (application/zip, (nested)); },"
                   " { LSItemContentTypes = text/x-note; }, { LSItemContentTypes = (application/x-package); } ); }");
  // A binary list whose arrays hold the one before twice, over and over:
  // refused before conversion (BinaryPlistShape.hpp), not copied to 2^58 leaves.
  folder.write("Doubling.mdimporter/Contents/Info.plist", sorvenix::testing::doublingPlist(58));
  const std::vector<texthelper::Importer> read =
      texthelper::readImporters({noPlist, folder / "Strings.mdimporter", folder / "Partly.mdimporter",
                                 folder / "Missing.mdimporter", folder / "Doubling.mdimporter"},
                                tree());
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].types, std::vector<std::string>{"application/x-package"});
}

}  // namespace
