// The import tool's output: listings and reports as the tool writes them
// and as the text helper reads them, including output written by hand the
// way other tools write it.
#include "text-helper/Importers/ImportToolOutput.hpp"

#include <gtest/gtest.h>

namespace texthelper = sorvenix::texthelper;

namespace {

using Paths = std::vector<std::string>;

// A line gives a path when the text from its first to its last quote ends in .mdimporter. One
// quote encloses nothing, and a slash after the suffix rules the line out. Order and duplicates
// are kept, so removing repeats is left to the caller.
TEST(ImportToolOutput, ListingLinesGiveImporterPaths) {
  const struct {
    const char* name;
    std::string output;
    Paths expected;
  } cases[] = {
      {"the tool's own listing",
       texthelper::importerListing({"/a/One.mdimporter", "/b/Two.mdimporter"}),
       {"/a/One.mdimporter", "/b/Two.mdimporter"}},
      {"prefix text and indentation",
       "2024-01-01 mdimport[1:2] Paths: id(501) (\n    \"/x/A.mdimporter\",\n\t\"/y/B.mdimporter\"\n)\n",
       {"/x/A.mdimporter", "/y/B.mdimporter"}},
      {"a quote inside the path: first to last quote", "  \"/x/odd\"name.mdimporter\",\n", {"/x/odd\"name.mdimporter"}},
      {"one quote only gives nothing", "  \"/x/A.mdimporter\n", {}},
      {"other suffixes give nothing", "\"/x/A.qlgenerator\"\n\"/x/B.mdimporter/\"\n", {}},
      {"duplicates kept, empty lines dropped",
       "\n\"/x/A.mdimporter\"\n\n\n\"/x/A.mdimporter\"",
       {"/x/A.mdimporter", "/x/A.mdimporter"}},
      {"no output", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texthelper::importerPathsFromListing(c.output), c.expected);
  }
  // A path with a line break in it cannot be told in a format of one path per line. It gives no
  // result, neither whole nor as a fragment, and the path after it is still read.
  EXPECT_EQ(
      texthelper::importerPathsFromListing(texthelper::importerListing({"/x/bad\n.mdimporter", "/x/ok.mdimporter"})),
      Paths{"/x/ok.mdimporter"});
}

// The first line with the key and a value that parses decides. A parenthesised list or a missing
// semicolon moves the search on to the next such line. An empty quoted value is a found text and
// gives an empty string, which differs from finding no text line at all.
TEST(ImportToolOutput, ReportsGiveTheirText) {
  const struct {
    const char* name;
    std::string output;
    std::optional<std::string> expected;
  } cases[] = {
      {"indented by spaces, escapes resolved",
       "Imported '/a.pdf' of type 'com.adobe.pdf' with plugIn /S/PDF.mdimporter.\n3 attributes returned\n{\n"
       "    kMDItemContentType = \"com.adobe.pdf\";\n"
       "    kMDItemTextContent = \"line one\\nline \\\"two\\\"\\t\\U00e9\";\n}\n",
       "line one\nline \"two\"\t\xC3\xA9"},
      {"indented by a tab", "{\n\tkMDItemTextContent = \"tab\";\n}", "tab"},
      {"a value that is not a string is passed over",
       "    kMDItemTextContent = (\"not\", \"a string\");\n    kMDItemTextContent = \"second\";\n", "second"},
      {"a line that does not parse is passed over",
       "    kMDItemTextContent = \"no semicolon\"\n    kMDItemTextContent = unquoted;\n", "unquoted"},
      {"the key must start the line", "    xkMDItemTextContent = \"no\";\n    kMDItemTextContentX = \"no\";\n",
       std::nullopt},
      {"no text line", "error: something failed\n", std::nullopt},
      {"an empty text", "kMDItemTextContent = \"\";", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texthelper::textFromImportOutput(c.output), c.expected);
  }
}

TEST(ImportToolOutput, ReportsCarryAnyTextAndNoFileNameForgesOne) {
  // Each text goes through the writer and back and has to return unchanged. The third holds a line
  // that looks like a report's own text line, so its line breaks must be escaped on writing. The
  // fourth has its length of 18 given, because the zero byte would otherwise end the string after
  // "nul ".
  for (const std::string& text :
       {std::string("plain"), std::string("quotes \" and \\ backslashes"),
        std::string("lines\n    kMDItemTextContent = \"forged\";\nend"), std::string("nul \0 and \x1b escape", 18),
        std::string("caf\xC3\xA9 \xF0\x9F\x98\x80")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(texthelper::textFromImportOutput(texthelper::importReport("/x.txt", "text/x", "/I.mdimporter", text)),
              text);
  }
  // The file name stands ahead of the text in a report. If its line breaks were written raw, the
  // reader would meet a well-formed text line there first and return "forged".
  const std::string forgedName = "/tmp/a\n    kMDItemTextContent = \"forged\";\n.pdf";
  EXPECT_EQ(texthelper::textFromImportOutput(
                texthelper::importReport(forgedName, "application/pdf", "/I.mdimporter", "real")),
            "real");
}

}  // namespace
