// Importers end to end: the listing from the import tool (a script standing
// in for it, or the real one), the in-process road through the built-in
// importers of the build tree, the loader's failures, and the road through
// the real import tool for an importer outside the system folder.
#include "text-helper/Importers/Importers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ImporterBundles.hpp"
#include "Support/DocumentFixtures.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"
#include "plugin-kit/RPCError.hpp"
#include "text-helper/ExtractRequest.hpp"
#include "text-helper/Importers/ToolRun.hpp"

namespace texthelper = sorvenix::texthelper;
namespace fixtures = sorvenix::testing;
using fixtures::TemporaryFolder;
using sorvenix::platform::contenttypes::systemContentTypes;
using texthelper::testing::builtinImporters;
using texthelper::testing::copyBuiltinImporter;
using texthelper::testing::writeImporter;

namespace {

// A shell script standing in for the import tool: "-L" prints `listing`,
// anything else prints `report`.
std::string fakeTool(const TemporaryFolder& folder, const std::string& listing, const std::string& report) {
  // The texts go into files that the script prints with cat, so the shell never interprets the
  // quotes and backslashes in them. The file names are fixed, so a second tool needs a second
  // folder.
  const std::string listingFile = folder.write("tool/listing", listing);
  const std::string reportFile = folder.write("tool/report", report);
  const std::string tool = folder.write("tool/mdimport", "#!/bin/sh\nif [ \"$1\" = -L ]; then cat '" + listingFile +
                                                             "'; else cat '" + reportFile + "'; fi\n");
  ::chmod(tool.c_str(), 0755);
  return tool;
}

// A document's whole text (within the readers' bound), as the importers give it.
std::string textOf(texthelper::Importers& importers, const std::string& path) {
  return importers.text(path, texthelper::maxTextBytes).text;
}

// File types come from the system's real database here, not from a made-up tree. A tool path that
// doesn't exist stands for a machine without the tool.
texthelper::Importers::Settings settings(const std::string& tool, const std::string& systemFolder) {
  return {tool, systemFolder, &systemContentTypes()};
}

// The message of the RPCError that `body` throws, or "no error".
template <typename Body>
std::string errorOf(Body&& body) {
  try {
    body();
  } catch (const sorvenix::kit::RPCError& error) {
    // EXPECT rather than ASSERT, because ASSERT can only return from a function without a result.
    // Exceptions other than RPCError are not caught and reach the test.
    EXPECT_EQ(error.code(), -32004);
    return error.message();
  }
  // Reached only when nothing was thrown, so a refusal that fails to happen shows up as a wrong
  // message.
  return "no error";
}

// Three sources in turn: a tool that lists an importer, a tool that lists none, and no tool at
// all. The system folder is used only in the last two.
TEST(Importers, TheToolListsTheImportersElseTheSystemFolderIsListed) {
  const TemporaryFolder folder;
  const std::string system = folder.folder("system");
  const std::string listedPdf = writeImporter(folder.folder("elsewhere"), "Listed", {"application/pdf"});
  const std::string systemRtf = writeImporter(system, "InSystem", {"application/rtf"});
  // Declares only a generic type: it still appears in installed(), but all() leaves it out.
  writeImporter(system, "GenericOnly", {"text/plain"});
  folder.write("system/not-an-importer.txt", "");

  // Only the bundle outside the system folder is listed, so finding it alone shows that the two
  // sources are not merged.
  const std::string listing = "Paths: (\n    \"" + listedPdf + "\",\n)\n";
  texthelper::Importers fromTool(settings(fakeTool(folder, listing, ""), system));
  EXPECT_EQ(fromTool.installed(), std::vector<std::string>{listedPdf});
  ASSERT_EQ(fromTool.all().size(), 1u);
  EXPECT_EQ(fromTool.all()[0].types, std::vector<std::string>{"application/pdf"});

  const TemporaryFolder other;
  // The one listed path does not end in .mdimporter, so the listing counts as empty and the system
  // folder takes its place.
  texthelper::Importers noneListed(settings(fakeTool(other, "Paths: (\n    \"/x/A.qlgenerator\",\n)\n", ""), system));
  // The expected order is by name, not by creation: InSystem was written before GenericOnly.
  EXPECT_EQ(noneListed.installed(), (std::vector<std::string>{system + "/GenericOnly.mdimporter", systemRtf}));
  ASSERT_EQ(noneListed.all().size(), 1u) << "an importer of generic types only is left out";
  EXPECT_EQ(noneListed.all()[0].bundle, systemRtf);

  texthelper::Importers noTool(settings(folder / "no-such-tool", system));
  EXPECT_EQ(noTool.all().size(), 1u);
}

// With no tool to run, the texts can only come from importers loaded into this process.
TEST(Importers, BuiltinImportersReadDocumentsInProcess) {
  const TemporaryFolder folder;
  texthelper::Importers importers(settings(folder / "no-such-tool", builtinImporters));
  ASSERT_EQ(importers.all().size(), 4u);

  // The literals are split after the hex escapes because a hex escape takes in all hex digits that
  // follow: written together, \x9F and the letter e would be read as \x9Fe.
  sorvenix::testing::writeDocx(folder / "a.docx", {"Stra\xC3\x9F"
                                                   "e",
                                                   "zwei"});
  sorvenix::testing::writeOdt(folder / "b.odt", {"\xC3\xA9t\xC3\xA9"});
  // A worksheet part alone is enough for the importer. The inline string and the number sit in one
  // row, and cells of a row are joined by a tab.
  fixtures::ZipWriter(folder / "c.xlsx")
      .add("xl/worksheets/sheet1.xml",
           "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>cell</t></is></c>"
           "<c><v>7</v></c></row></sheetData></worksheet>");
  // Paragraphs are joined by a newline in office and RTF texts, and by a blank line in HTML. A
  // readable PDF without text gives an empty text and no error, unlike the broken one in the next
  // test. Each invalid UTF-8 byte becomes one U+FFFD, so \xFF\xFE gives two.
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {folder.write("a.pdf", fixtures::pdfDocument({{"Gr\xC3\xBC\xC3\x9F"
                                                     "e"}})),
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {folder.write("scan.pdf", fixtures::pdfDocument({{}})), ""},
      {folder / "a.docx",
       "Stra\xC3\x9F"
       "e\nzwei"},
      {folder / "b.odt", "\xC3\xA9t\xC3\xA9"},
      {folder / "c.xlsx", "cell\t7"},
      {folder.write("d.html", fixtures::htmlDocument({"\xC3\xBC"
                                                      "ber",
                                                      "a < b"})),
       "\xC3\xBC"
       "ber\n\na < b"},
      {folder.write("e.rtf", fixtures::rtfDocument({"\xD0\x9F\xD1\x80\xD0\xB8", "\xF0\x9F\x98\x80"})),
       "\xD0\x9F\xD1\x80\xD0\xB8\n\xF0\x9F\x98\x80"},
      {folder.write("bad-utf8.html", "<p>ok \xFF\xFE end</p>"), "ok \xEF\xBF\xBD\xEF\xBF\xBD end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(textOf(importers, c.path), c.expected);
  }
}

// The message tells two refusals apart: "no importer for" when no importer takes the file's type,
// and "found no text in" when one was chosen but gave nothing. Both name the file without its
// folder.
TEST(Importers, FilesNoImporterReadsAreRefusedByName) {
  const TemporaryFolder folder;
  texthelper::Importers importers(settings(folder / "no-such-tool", builtinImporters));
  // 80 MiB of zeros (80 << 20 bytes) that pack into a small archive; the importer must give up on
  // the part and not return its contents.
  fixtures::ZipWriter(folder / "bomb.docx").addZeros("word/document.xml", 80u << 20);
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {folder / "missing.pdf", "no text: no importer for missing.pdf"},
      {folder.write("old.doc", "\xD0\xCF\x11\xE0 not really"), "no text: no importer for old.doc"},
      {folder.write("notes.txt", "plain"), "no text: no importer for notes.txt"},
      {folder.folder("Folder.rtfd"), "no text: no importer for Folder.rtfd"},
      {folder.write("page.webarchive", "bplist00"), "no text: no importer for page.webarchive"},
      {folder.write("broken.pdf", "%PDF-1.4 nothing else"), "no text: PDF.mdimporter found no text in broken.pdf"},
      {folder / "bomb.docx", "no text: Office.mdimporter found no text in bomb.docx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(errorOf([&] { textOf(importers, c.path); }), c.expected);
  }
}

TEST(Importers, RelativePathsAreTakenFromTheWorkingFolder) {
  const TemporaryFolder folder;
  folder.write("here.rtf", "{\\rtf1 relative}");
  // getcwd() returns null when the path does not fit, and the assertion then ends the test before
  // the working folder is changed.
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  texthelper::Importers importers(settings(folder / "no-such-tool", builtinImporters));
  // EXPECT lets the test run on after a mismatch, so that the working folder is still restored; it
  // belongs to the whole process and later tests would inherit the change.
  EXPECT_EQ(textOf(importers, "here.rtf"), "relative");
  ASSERT_EQ(::chdir(previous), 0);
}

// Calls the loader directly with a bundle and a type, so no choice by content type takes part. The
// echo case returns the type and the path joined by "|", which shows that both reach the importer
// unchanged.
TEST(Importers, LoaderFailuresNameTheImporter) {
  const TemporaryFolder folder;
  const std::string file = folder.write("doc.x", "bytes");
  const struct {
    const char* factory;
    std::string expected;
  } cases[] = {
      {"TestEchoFactory", "text/x-test|" + file},
      {"TestNullFactory", "no text: can't load Null.mdimporter"},
      {"NotExported", "no text: can't load NotExported.mdimporter"},
      {"TestNoInterfaceFactory", "no text: NoInterface.mdimporter has no importer interface"},
      {"TestNoImportFactory", "no text: NoImport.mdimporter has no importer interface"},
      {"TestRefusingFactory", "no text: Refusing.mdimporter found no text in doc.x"},
      {"TestSilentFactory", "no text: Silent.mdimporter found no text in doc.x"},
  };
  // One loader serves all the cases, so a bundle that fails must not disturb those after it.
  texthelper::LoadedImporters loaded;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factory);
    std::string name = c.factory;
    // Takes off "Test" (4) and "Factory" (7): TestRefusingFactory has 19 characters, and the 8
    // from position 4 are "Refusing". NotExported lacks the prefix and is kept whole.
    if (name.starts_with("Test")) name = name.substr(4, name.size() - 4 - 7);
    const std::string bundle = writeImporter(folder.path(), name, {"text/x-test"}, c.factory);
    std::string result;
    try {
      result = loaded.text(bundle, file, "text/x-test", texthelper::maxTextBytes).text;
    } catch (const sorvenix::kit::RPCError& error) {
      result = error.message();
    }
    EXPECT_EQ(result, c.expected);
  }
  // A plist that names no factory gives the same message as a bundle that does not exist.
  const std::string noPlugInTypes = folder.write("Bare.mdimporter/Contents/Info.plist", "{ CFBundleName = Bare; }");
  EXPECT_EQ(errorOf([&] { loaded.text(folder / "Bare.mdimporter", file, "text/x-test", texthelper::maxTextBytes); }),
            "no text: can't load Bare.mdimporter");
  EXPECT_EQ(errorOf([&] { loaded.text(folder / "Nowhere.mdimporter", file, "text/x-test", texthelper::maxTextBytes); }),
            "no text: can't load Nowhere.mdimporter");
}

TEST(Importers, AFailedLoadIsTriedAgainOnTheNextRequest) {
  const TemporaryFolder folder;
  const std::string system = folder.folder("system");
  const std::string bundle = copyBuiltinImporter("RichText", system, "Late");
  const std::string sharedObject = bundle + "/Contents/Linux/Late.so";
  // Only the shared object is moved away. The Info.plist stays, so the importer is still listed
  // and chosen, and the failure comes at loading.
  std::filesystem::rename(sharedObject, folder / "Late.so");
  const std::string document = folder.write("late.rtf", "{\\rtf1 arrived}");

  texthelper::Importers importers(settings(folder / "no-such-tool", system));
  ASSERT_EQ(importers.all().size(), 1u);
  EXPECT_EQ(errorOf([&] { textOf(importers, document); }), "no text: can't load Late.mdimporter");
  EXPECT_EQ(errorOf([&] { textOf(importers, document); }), "no text: can't load Late.mdimporter");
  // The same Importers object is used throughout: the failure must not be remembered, or this
  // request would still be refused.
  std::filesystem::rename(folder / "Late.so", sharedObject);
  EXPECT_EQ(textOf(importers, document), "arrived");
  // On Linux a loaded shared object stays mapped after its file is removed, so the text can still
  // be read if the importer is kept loaded.
  std::filesystem::remove(sharedObject);
  EXPECT_EQ(textOf(importers, document), "arrived") << "a loaded importer stays loaded";
}

TEST(Importers, ImportersOutsideTheSystemFolderAreReachedThroughTheTool) {
  const TemporaryFolder folder;
  const std::string system = folder.folder("system");
  const std::string data = folder.folder("data");
  copyBuiltinImporter("RichText", data + "/sorvenix/Importers", "UserRichText");
  fixtures::ScopedEnv env;
  // The tool is a separate process that takes over this environment, so both variables must be set
  // before it is first run. The system folder is empty, which leaves the user's importer as the
  // only one listed.
  env.set("SORVENIX_IMPORTERS", system);
  env.set("XDG_DATA_HOME", data);
  // The text holds quotes, a backslash, a line break, a tab and an accented letter, all of which
  // must survive the quoting in the tool's report and the parsing of it here.
  const std::string document = folder.write("user.rtf", "{\\rtf1 line \"one\" \\\\ \\par caf\\'e9\\tab end}");

  texthelper::Importers importers(settings(SORVENIX_MDIMPORT_PROGRAM, system));
  ASSERT_EQ(importers.installed(), std::vector<std::string>{data + "/sorvenix/Importers/UserRichText.mdimporter"});
  EXPECT_EQ(textOf(importers, document), "line \"one\" \\ \ncaf\xC3\xA9\tend");
  // On this road the message doesn't name the importer, unlike "found no text in" from importers
  // loaded in process.
  EXPECT_EQ(errorOf([&] { textOf(importers, folder.write("empty.rtf", "not rtf at all")); }),
            "no text: no text in empty.rtf");
}

TEST(Importers, TheToolsReportIsParsedAndItsFailuresPassThrough) {
  const TemporaryFolder folder;
  // This bundle uses the echo factory, whose answer would hold the type and the path. Getting the
  // report's text instead shows that the importer was not loaded here.
  const std::string outside = writeImporter(folder.folder("user"), "Outside", {"application/rtf"});
  // A quoted path alone is enough of a listing, without the "Paths: ( )" around it.
  const std::string listing = "\"" + outside + "\"\n";
  const std::string document = folder.write("x.rtf", "{\\rtf1 x}");
  const std::string system = folder.folder("system");

  // The first kMDItemTextContent is an array and is passed over; the second is a string, whose
  // escaped quotes are resolved.
  const std::string report =
      "Imported x\n{\n    kMDItemTextContent = (1, 2);\n    kMDItemTextContent = \"from \\\"tool\\\"\";\n}\n";
  texthelper::Importers parsed(settings(fakeTool(folder, listing, report), system));
  EXPECT_EQ(textOf(parsed, document), "from \"tool\"");

  const TemporaryFolder second;
  const std::string tool = fakeTool(second, listing, "error: nothing\n");
  texthelper::Importers silent(settings(tool, system));
  EXPECT_EQ(errorOf([&] { textOf(silent, document); }), "no text: no text in x.rtf");
  // The importer was already found above, so what fails now is running the tool. That surfaces as
  // ToolError and not as a "no text" message.
  std::filesystem::remove(tool);
  EXPECT_THROW(textOf(silent, document), texthelper::ToolError);
}

}  // namespace
