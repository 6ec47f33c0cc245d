/*
 * Checks how property lists are read: against Python's plistlib, against damaged input, and for
 * ownership of parsed trees. A shared sample is serialized by the test fixture, and the first test
 * has Python confirm those bytes before the sample is cut short or parsed in the later ones. Files
 * go through a temporary folder into SettingsCatalog::table, which gives language, then key, then
 * text; the last test parses bytes in memory instead.
 */
#include "SystemSettings/SettingsCatalog/PropertyList.hpp"
#include "SystemSettings/SettingsCatalog/StringTable.hpp"

#include "BundleFixture.hpp"
#include "Support/BinaryPlists.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace sorvenix::settings {
namespace {

using sorvenix::testing::TemporaryFolder;
using testing::Plist;

// Standard output of python3 running `script` with `argument`.
std::string python(const std::string& script, const std::string& argument) {
  // The shell sees both parts inside single quotes, so neither the script nor the argument may
  // contain one. The script below keeps to double quotes for that reason.
  const std::string command = "python3 -c '" + script + "' '" + argument + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "(python3 did not start)";
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  // A failure comes back as text, so the caller's comparison fails and shows it. Standard error is
  // not captured.
  return status == 0 ? out : "(python3 failed: " + out + ")";
}

// Holds values that a string table has no place for, an integer and an array of mixed elements,
// next to plain language tables.
const Plist sample = Plist::dictionary({
    {"en", Plist::dictionary({{"Wi-Fi", "Wi-Fi"}, {"count", std::int64_t{3}}})},
    {"zh_CN", Plist::dictionary({{"Wi-Fi", "无线局域网"}})},
    {"de", Plist::dictionary({{"Wi-Fi", "WLAN – Schnellzugriff"}})},
    {"rows", Plist::array({"eins", Plist::dictionary({{"title", "Übersicht"}})})},
});

// One interpreter checks both directions: starting Python is the slow part.
TEST(PropertyListFixture, AgreesWithPythonsPlistlibBothWays) {
  TemporaryFolder folder;
  ASSERT_EQ(sample.binary().substr(0, 8), "bplist00");
  folder.write("sample.plist", sample.binary());
  // Sorted keys fix the order as de, en, rows, zh_CN, so the output can be compared as one string.
  // The same run then writes two files named after their formats, which the loop below reads.
  const std::string dumped = python(
      "import json,plistlib,sys\n"
      "print(json.dumps(plistlib.load(open(sys.argv[1] + \"/sample.plist\", \"rb\")), sort_keys=True, "
      "ensure_ascii=False))\n"
      "value = {\"en\": {\"A\": \"Bluetooth\", \"n\": 1}, \"ja\": {\"A\": \"ブルートゥース 🦷\"}, "
      "\"version\": "
      "2}\n"
      "for form in (\"FMT_BINARY\", \"FMT_XML\"):\n"
      "    plistlib.dump(value, open(sys.argv[1] + \"/\" + form, \"wb\"), fmt=getattr(plistlib, form))",
      folder.path());
  EXPECT_EQ(dumped,
            "{\"de\": {\"Wi-Fi\": \"WLAN – Schnellzugriff\"}, \"en\": {\"Wi-Fi\": \"Wi-Fi\", \"count\": 3}, "
            "\"rows\": [\"eins\", {\"title\": \"Übersicht\"}], \"zh_CN\": {\"Wi-Fi\": \"无线局域网\"}}\n");

  for (const char* format : {"FMT_BINARY", "FMT_XML"}) {
    const StringTable table = SettingsCatalog::table(folder / format);
    const StringTable expected = {{"en", {{"A", "Bluetooth"}}}, {"ja", {{"A", "ブルートゥース 🦷"}}}};
    EXPECT_EQ(table, expected) << format;  // numbers and top-level non-tables left out
  }
}

TEST(PropertyList, TextsAreWellFormedAndBadFilesReadAsNothing) {
  TemporaryFolder folder;
  // An XML list may carry bytes that are not UTF-8; they come out repaired.
  const std::string xml = Plist::dictionary({{"en", Plist::dictionary({{"k", "caf\xC3\xA9 \xFF"}})}}).xml();
  const StringTable table = SettingsCatalog::table(folder.write("bad.loctable", xml));
  ASSERT_TRUE(table.contains("en"));
  // The pair C3 A9 is a valid é and stays. FF cannot occur in UTF-8 and becomes EF BF BD, which is
  // U+FFFD.
  EXPECT_EQ(table.at("en").at("k"), "caf\xC3\xA9 \xEF\xBF\xBD");

  // The last: arrays holding the one before twice, refused before libplist
  // would copy them to 2^58 leaves.
  for (const std::string& bytes :
       {std::string(), std::string("bplist00"), std::string("not a list"), Plist::array({"en"}).binary(),
        sample.binary().substr(0, 40), sorvenix::testing::doublingPlist(58)}) {
    // The array is a well-formed list, but its root is not a dictionary, so it gives the same
    // empty table as the damaged bytes.
    EXPECT_TRUE(SettingsCatalog::table(folder.write("broken.loctable", bytes)).empty());
  }
  EXPECT_TRUE(SettingsCatalog::table(folder / "missing.loctable").empty());
  EXPECT_TRUE(SettingsCatalog::table(folder.folder("folder.loctable")).empty());
}

TEST(PropertyList, CopiesOwnTheirTrees) {
  // Both kinds of copy are taken before the original is replaced. If either shared the original's
  // tree, the reads after the assignment would touch freed memory.
  PropertyList original = PropertyList::parse(sample.binary());
  PropertyList copy = original;
  PropertyList part = PropertyList::copyOf(original.root()["zh_CN"]);
  original = PropertyList();
  EXPECT_EQ(copy.root()["en"]["Wi-Fi"].string(), "Wi-Fi");
  EXPECT_EQ(part.root()["Wi-Fi"].string(), "无线局域网");
  EXPECT_FALSE(original.root());
  EXPECT_FALSE(copy.root()["rows"].dictionaries());  // one element is a string
  // A number is not turned into text: the integer 3 gives no string.
  EXPECT_FALSE(copy.root()["en"]["count"].string());
}

}  // namespace
}  // namespace sorvenix::settings
