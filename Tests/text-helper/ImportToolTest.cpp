// The import tool as a program: its listing, its report and its exit
// statuses.
#include <gtest/gtest.h>

#include "ImporterBundles.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"
#include "text-helper/Importers/ImportToolOutput.hpp"
#include "text-helper/Importers/ToolRun.hpp"

namespace texthelper = sorvenix::texthelper;
using sorvenix::testing::ScopedEnv;
using sorvenix::testing::TemporaryFolder;

namespace {

// Runs the real program as a process of its own, so a test sees its status and output as a caller
// would, and its settings have to reach it through the environment.
texthelper::ToolResult runImportTool(const std::vector<std::string>& arguments) {
  return texthelper::runTool(SORVENIX_MDIMPORT_PROGRAM, arguments, 1 << 20);
}

// Points both importer locations into a fresh folder, so importers installed on the machine do not
// affect the results. Members are destroyed in reverse order, so the environment object goes
// before the folder its variables name.
class ImportTool : public ::testing::Test {
 protected:
  ImportTool() {
    env_.set("SORVENIX_IMPORTERS", folder_.folder("system"));
    env_.set("XDG_DATA_HOME", folder_.folder("data"));
  }

  TemporaryFolder folder_;
  ScopedEnv env_;
};

TEST_F(ImportTool, ListsSystemImportersThenTheUsers) {
  const std::string user = folder_.folder("data/sorvenix/Importers");
  // The calls write the bundles and return their paths, and a braced list evaluates them from left
  // to right. A comes last although its name sorts first, since the user's importers follow those
  // of the system.
  const std::vector<std::string> expected{
      texthelper::testing::writeImporter(folder_ / "system", "B", {"application/pdf"}),
      texthelper::testing::writeImporter(folder_ / "system", "C", {"application/pdf"}),
      texthelper::testing::writeImporter(user, "A", {"application/rtf"}),
  };
  // A name that is nothing but the suffix and a bundle with another suffix must both stay out of
  // the listing, which the exact comparison below checks.
  folder_.folder("system/.mdimporter");
  folder_.folder("system/Other.bundle");
  const texthelper::ToolResult result = runImportTool({"-L"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(texthelper::importerPathsFromListing(result.output), expected);
}

TEST_F(ImportTool, ReportsAFilesTextInTheOldTextForm) {
  // The fixture's system folder starts out empty, so the importer has to be copied there before
  // the tool can read the note.
  texthelper::testing::copyBuiltinImporter("RichText", folder_ / "system", "RichText");
  const std::string file = folder_.write("note.rtf", "{\\rtf1 two\\par lines \"quoted\"}");
  const texthelper::ToolResult result = runImportTool({"-t", "-d3", file});
  EXPECT_EQ(result.status, 0) << result.output;
  // Checks the report as written: the paragraph break appears as an escaped \n and the quotes
  // carry backslashes. The last check then reads the same output back to the plain text.
  EXPECT_NE(result.output.find("    kMDItemTextContent = \"two\\nlines \\\"quoted\\\"\";\n"), std::string::npos)
      << result.output;
  EXPECT_EQ(texthelper::textFromImportOutput(result.output), "two\nlines \"quoted\"");
}

TEST_F(ImportTool, FailuresAndMisuseHaveTheirStatus) {
  // Status 1 means that no text was obtained and 2 that the arguments were not understood. The
  // options are fixed in order and value: -d3 before -t is refused, and so is -d2. The first case
  // finds no importer because nothing was put into the fixture's folders.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  } cases[] = {
      {{"-t", "-d3", "/nowhere/missing.pdf"}, 1, "no text: no importer for missing.pdf"},
      {{}, 2, "usage:"},
      {{"-L", "extra"}, 2, "usage:"},
      {{"-t", "-d2", "/x"}, 2, "usage:"},
      {{"-d3", "-t", "/x"}, 2, "usage:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const texthelper::ToolResult result = runImportTool(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  }
}

}  // namespace
