// The document readers on fixtures written by the tests: what text each
// format gives, what is left out, and what is refused. pdftotext is the
// oracle for a PDF found on the machine.
#include "text-helper/Readers/DocumentReader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "Support/DocumentFixtures.hpp"
#include "Support/TemporaryFolder.hpp"

namespace readers = sorvenix::readers;
using readers::DocumentFormat;
using sorvenix::testing::TemporaryFolder;
using sorvenix::testing::ZipWriter;

namespace {

// One row of the format table. The write function must create the complete file at the path it is
// given, and expected is the whole text, compared exactly, separators included.
struct ReaderCase {
  const char* name;
  DocumentFormat format;
  std::function<void(const std::string& path)> write;
  std::string expected;
};

// The assertion makes a failed open return from this helper alone, and the calling test goes on to
// its read. It also obliges the function to return void. The length comes from the view, so zero
// bytes inside the content are written too.
void writeFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// The rows go in as raw markup, so a caller can set cell types and values itself but must escape
// any special characters in them.
std::string xlsxSheet(std::string_view rows) {
  return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
         std::string(rows) + "</sheetData></worksheet>";
}

// Builds a slide with a single paragraph of a single run. The text is not escaped, so it must not
// contain markup characters.
std::string pptxSlide(std::string_view text) {
  return "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><p:cSld><p:spTree><p:sp><p:txBody>"
         "<a:p><a:r><a:t>" +
         std::string(text) + "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

// The table is built at the first call and kept for the rest of the run, so the returned reference
// stays valid. The writers capture nothing and take the path as an argument, which lets them
// outlive any one test's folder.
const std::vector<ReaderCase>& readerCases() {
  static const std::vector<ReaderCase> cases{
      {"pdf with a text layer", DocumentFormat::pdf,
       [](const std::string& path) {
         // The outer list holds pages and the inner lists their lines. The expected text joins
         // lines and pages alike with one line break, so "second line" is followed directly by
         // "page two".
         writeFile(path, sorvenix::testing::pdfDocument({{"Caf\xC3\xA9 cr\xC3\xA8me", "second line"}, {"page two"}}));
       },
       "Caf\xC3\xA9 cr\xC3\xA8me\nsecond line\npage two"},
      {"pdf without a text layer", DocumentFormat::pdf,
       [](const std::string& path) {
         // Two pages without any lines are a valid document: the read succeeds with an empty text
         // and must not throw.
         writeFile(path, sorvenix::testing::pdfDocument({{}, {}}));
       },
       ""},
      {"docx runs, tabs, breaks and a table", DocumentFormat::docx,
       [](const std::string& path) {
         // Adjacent runs join with nothing between them, so the space in "Hello wörld" comes from
         // the second run, which asks for it to be preserved. Table cells are parted by a tab and
         // paragraphs by a line break, which gives "x", tab, "y" on one line between "c" and
         // "end". The writer is a temporary, so it is gone before the reader opens the path.
         ZipWriter(path).add(
             "word/document.xml",
             sorvenix::testing::wordDocumentXml(
                 "<w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t xml:space=\"preserve\"> w\xC3\xB6rld</w:t></w:r></w:p>"
                 "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>"
                 "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc>"
                 "<w:tc><w:p><w:r><w:t>y</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                 "<w:p><w:r><w:t>end</w:t></w:r></w:p>"));
       },
       "Hello w\xC3\xB6rld\na\tb\nc\nx\ty\nend"},
      {"docx leaves out deletions, field codes and fallback copies", DocumentFormat::docx,
       [](const std::string& path) {
         // The choice and the fallback hold the same " box", as they are alternatives for one
         // piece of content. Reading both would give "kept box box".
         ZipWriter(path).add("word/document.xml",
                             sorvenix::testing::wordDocumentXml(
                                 "<w:p><w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:r><w:t>kept</w:t></w:r>"
                                 "<w:r><w:instrText> PAGE </w:instrText></w:r>"
                                 "<mc:AlternateContent><mc:Choice><w:r><w:t> box</w:t></w:r></mc:Choice>"
                                 "<mc:Fallback><w:r><w:t> box</w:t></w:r></mc:Fallback></mc:AlternateContent></w:p>"));
       },
       "kept box"},
      {"xlsx shared and inline strings, numbers, booleans", DocumentFormat::xlsx,
       [](const std::string& path) {
         // Shared string indexes count from zero, so index 1 is the second entry, whose runs "na"
         // and "me" join to "name" while its phonetic text is dropped. Index 99 lies past the two
         // entries and gives nothing, not even a trailing tab after TRUE. The sheet is added ahead
         // of the strings it refers to, so the reader cannot depend on the order of the archive's
         // members.
         ZipWriter(path)
             .add("xl/worksheets/sheet1.xml",
                  xlsxSheet("<row r=\"1\"><c t=\"s\"><v>1</v></c><c><v>42.5</v></c></row>"
                            "<row r=\"2\"><c t=\"inlineStr\"><is><t>inline</t></is></c><c t=\"b\"><v>1</v></c>"
                            "<c t=\"s\"><v>99</v></c></row>"))
             .add("xl/sharedStrings.xml",
                  "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>zero</t></si>"
                  "<si><r><t>na</t></r><r><t>me</t></r><rPh><t>phonetic</t></rPh></si></sst>");
       },
       "name\t42.5\ninline\tTRUE"},
      {"pptx slides in number order", DocumentFormat::pptx,
       [](const std::string& path) {
         // Slide 10 is added first and also sorts before slide 2 as plain text, so the expected
         // order comes out just when the numbers are compared. The relationships member lies under
         // the slides folder as well but must not count as a slide. A blank line parts the slides.
         ZipWriter(path)
             .add("ppt/slides/slide10.xml", pptxSlide("tenth"))
             .add("ppt/slides/slide2.xml", pptxSlide("second"))
             .add("ppt/slides/_rels/slide2.xml.rels", "<Relationships/>");
       },
       "second\n\ntenth"},
      {"odt white space, spaces, tabs, breaks, headings", DocumentFormat::odt,
       [](const std::string& path) {
         // White space in the markup collapses, so "  one", a line break and "   two " become "one
         // two ". Spaces that are meant come as elements: a count of 3 gives exactly three between
         // a and b. The paragraph under the tracked changes is deleted text and stays out.
         ZipWriter(path).add(
             "content.xml",
             sorvenix::testing::openDocumentContentXml(
                 "<office:text><text:h>Title</text:h>\n  <text:p>  one\n   two <text:span>three</text:span></text:p>"
                 "<text:p>a<text:s text:c=\"3\"/>b<text:tab/>c<text:line-break/>d</text:p>"
                 "<text:tracked-changes><text:changed-region><text:p>deleted</text:p></text:changed-region>"
                 "</text:tracked-changes></office:text>"));
       },
       "Title\none two three\na   b\tc\nd"},
      {"ods rows and cells, repeated empties once", DocumentFormat::ods,
       [](const std::string& path) {
         // The last cell stands for 16000 empty ones. Taken literally it would put a long run of
         // tabs after B1, but the expected row ends at B1.
         ZipWriter(path).add(
             "content.xml",
             sorvenix::testing::openDocumentContentXml(
                 "<office:spreadsheet><table:table><table:table-row><table:table-cell><text:p>A1</text:p></"
                 "table:table-cell>"
                 "<table:table-cell><text:p>B1</text:p></table:table-cell>"
                 "<table:table-cell table:number-columns-repeated=\"16000\"/></table:table-row>"
                 "<table:table-row><table:table-cell><text:p>A2</text:p></table:table-cell></table:table-row>"
                 "</table:table></office:spreadsheet>"));
       },
       "A1\tB1\nA2"},
      {"odp pages", DocumentFormat::odp,
       [](const std::string& path) {
         // The speaker notes sit inside the first page yet are left out, and a blank line parts
         // the pages, as it does for pptx slides.
         ZipWriter(path).add(
             "content.xml",
             sorvenix::testing::openDocumentContentXml(
                 "<office:presentation><draw:page><draw:frame><draw:text-box><text:p>first</text:p></draw:text-box>"
                 "</draw:frame><presentation:notes><text:p>speaker</text:p></presentation:notes></draw:page>"
                 "<draw:page><draw:frame><draw:text-box><text:p>second</text:p></draw:text-box></draw:frame></"
                 "draw:page>"
                 "</office:presentation>"));
       },
       "first\n\nsecond"},
      {"html", DocumentFormat::html,
       [](const std::string& path) {
         // The script holds a "<p>" inside a string, which must neither start a paragraph nor
         // appear in the text. The escaped "&lt;c&gt;" has to come out as the characters "<c>" and
         // not vanish as a tag.
         writeFile(path,
                   "<html><head><title>T</title><script>var a = '<p>';</script></head><body>"
                   "<h1>Caf&eacute;</h1><p>a &amp; b &lt;c&gt;</p><ul><li>x</li></ul></body></html>");
       },
       "Caf\xC3\xA9\na & b <c>\n\xE2\x80\xA2 x"},
      {"rtf", DocumentFormat::rtf,
       [](const std::string& path) {
         writeFile(path, "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0 Caf\\'e9\\par na\\u239?ve}");
       },
       "Caf\xC3\xA9\nna\xC3\xAFve"},
  };
  return cases;
}

TEST(DocumentReader, EachFormatGivesItsText) {
  const TemporaryFolder folder;
  for (const ReaderCase& c : readerCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / "fixture";
    // The cases share one path, so the previous file is removed first and a writer that fails
    // cannot leave the next case reading old content. The path has no extension, which leaves the
    // format argument to say how the file is read.
    std::filesystem::remove(path);
    c.write(path);
    EXPECT_EQ(readers::readDocument(path, c.format).text, c.expected);
  }
}

TEST(DocumentReader, DamagedOrForeignFilesAreRefused) {
  const TemporaryFolder folder;
  const std::string text = folder.write("plain.txt", "just text, not a document");
  const std::string broken = folder / "broken.docx";
  // The archive itself is sound; the fault lies in the XML, which ends with its elements still
  // open.
  ZipWriter(broken).add("word/document.xml", "<w:document><w:body><w:p>unclosed");
  const std::string empty = folder / "empty.docx";
  // A valid archive that holds neither word/document.xml nor content.xml, so it serves below for
  // both the docx and the odt case.
  ZipWriter(empty).add("word/other.xml", "<x/>");
  const std::string entities = folder / "entities.docx";
  // Entity b stands for eight times the ten letters of a, just 80 characters. An expansion this
  // small is harmless in size, so the refusal has to come from the declarations themselves.
  ZipWriter(entities).add("word/document.xml",
                          "<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                          "<w:document><w:body><w:p><w:r><w:t>&b;</w:t></w:r></w:p></w:body></w:document>");
  std::string nested;
  // Each pass wraps the string once more, so the result is well-formed XML of 35,000 bytes. Its
  // depth is what must be refused, not its size or its syntax.
  for (int i = 0; i < 5000; ++i) nested = "<a>" + nested + "</a>";
  const std::string deep = folder / "deep.odt";
  ZipWriter(deep).add("content.xml", nested);
  const struct {
    const char* name;
    std::string path;
    DocumentFormat format;
  } cases[] = {
      {"text as pdf", text, DocumentFormat::pdf},
      {"text as docx", text, DocumentFormat::docx},
      {"text as odt", text, DocumentFormat::odt},
      {"text as rtf", text, DocumentFormat::rtf},
      {"malformed XML", broken, DocumentFormat::docx},
      {"XML that declares entities", entities, DocumentFormat::docx},
      {"XML nested 5000 deep", deep, DocumentFormat::odt},
      {"no main part", empty, DocumentFormat::docx},
      {"no content.xml", empty, DocumentFormat::odt},
      {"missing file", folder / "missing.pdf", DocumentFormat::pdf},
      {"missing html", folder / "missing.html", DocumentFormat::html},
      {"a folder", folder.path(), DocumentFormat::html},
  };
  // The plain text is tried as pdf, docx, odt and rtf but not as html, where any text is
  // acceptable input. HTML therefore appears with paths that cannot be read as a file. An
  // exception of another type fails the case too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(readers::readDocument(c.path, c.format), readers::ReaderError);
  }
}

// Every format stops its text once it passes the bound, keeping the
// character there whole; a text just at the bound is whole.
TEST(DocumentReader, ATextIsCutPastItsBoundOnACharacter) {
  const TemporaryFolder folder;
  // The literal is split because a hex escape takes as many hex digits as follow it, and the f of
  // "fgh" would be read as part of \xA9. The whole text is 9 bytes long, with é at offsets counted
  // from zero.
  const std::string text =
      "abcd\xC3\xA9"
      "fgh";  // é at bytes 4 and 5
  const std::string path = folder / "fixture";
  // The writers capture the path and the text by reference, so they must not outlive this test.
  // RTF cannot take the UTF-8 text as it is and spells é as an escape, yet has to give the same 9
  // bytes when read.
  const std::vector<std::pair<DocumentFormat, std::function<void()>>> writers{
      {DocumentFormat::pdf, [&] { writeFile(path, sorvenix::testing::pdfDocument({{text}})); }},
      {DocumentFormat::docx,
       [&] {
         ZipWriter(path).add("word/document.xml",
                             sorvenix::testing::wordDocumentXml("<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"));
       }},
      {DocumentFormat::xlsx,
       [&] { ZipWriter(path).add("xl/worksheets/sheet1.xml", xlsxSheet("<row><c><v>" + text + "</v></c></row>")); }},
      {DocumentFormat::pptx, [&] { ZipWriter(path).add("ppt/slides/slide1.xml", pptxSlide(text)); }},
      {DocumentFormat::odt,
       [&] {
         ZipWriter(path).add("content.xml", sorvenix::testing::openDocumentContentXml("<office:text><text:p>" + text +
                                                                                      "</text:p></office:text>"));
       }},
      {DocumentFormat::html, [&] { writeFile(path, "<p>" + text + "</p>"); }},
      {DocumentFormat::rtf, [&] { writeFile(path, "{\\rtf1\\ansi abcd\\'e9fgh}"); }},
  };
  for (const auto& [format, write] : writers) {
    SCOPED_TRACE(static_cast<int>(format));
    std::filesystem::remove(path);
    write();
    readers::ReadLimits limits;
    // A bound of 5 falls in the middle of é: four letters and the first byte of the character fit.
    // Keeping the character whole makes the cut text 6 bytes, so a result may run slightly past
    // the bound.
    limits.maxTextBytes = 5;
    const readers::DocumentText cut = readers::readDocument(path, format, limits);
    EXPECT_EQ(cut.text, "abcd\xC3\xA9");
    EXPECT_TRUE(cut.truncated);
    // At exactly 9 bytes nothing is cut, so reaching the bound must not set the truncated flag. A
    // separator added after the last paragraph and counted would fail here.
    limits.maxTextBytes = text.size();
    const readers::DocumentText whole = readers::readDocument(path, format, limits);
    EXPECT_EQ(whole.text, text);
    EXPECT_FALSE(whole.truncated);
  }
}

// The four limits, each shown by an archive just past it, with small limits.
TEST(DocumentReader, ArchiveLimitsAreKept) {
  const TemporaryFolder folder;
  readers::ReadLimits limits;
  // One part may take 1,048,576 bytes and the whole archive 1,572,864, so one part of full size
  // fits but two of them do not. The cases below depend on that ratio.
  limits.maxPartBytes = 1 << 20;
  limits.maxArchiveBytes = 3 << 19;
  limits.maxEntries = 20;
  const std::string within = folder / "within.odt";
  // The picture inflates to 8 MiB, more than either size limit, but reading the text needs just
  // content.xml. The limits therefore apply to what is inflated, not to all that the archive
  // holds.
  ZipWriter(within)
      .addZeros("Pictures/big.bin", 8 << 20)
      .add("content.xml",
           sorvenix::testing::openDocumentContentXml("<office:text><text:p>fine</text:p></office:text>"));
  EXPECT_EQ(readers::readDocument(within, DocumentFormat::odt, limits).text, "fine") << "unread members cost nothing";

  const std::string manyEntries = folder / "entries.odt";
  {
    // The block ends the writer's life before the archive is read further down. Its 21 members are
    // one more than the limit of 20.
    ZipWriter zip(manyEntries);
    for (int i = 0; i < 21; ++i) zip.add("Pictures/" + std::to_string(i), "x");
  }
  const std::string bigPart = folder / "part.odt";
  // One byte more than a single part may have, and still below the limit for the archive, so the
  // part limit is the one at work.
  ZipWriter(bigPart).addZeros("content.xml", (1 << 20) + 1);
  const std::string bigArchive = folder / "archive.xlsx";
  // Each sheet is exactly at the part limit and passes on its own. Together they come to 2 MiB,
  // above the 1.5 MiB allowed for the archive, so the sizes have to be added up across parts.
  ZipWriter(bigArchive).addZeros("xl/worksheets/sheet1.xml", 1 << 20).addZeros("xl/worksheets/sheet2.xml", 1 << 20);
  for (const auto& [path, format] :
       {std::pair{manyEntries, DocumentFormat::odt}, std::pair{bigPart, DocumentFormat::odt},
        std::pair{bigArchive, DocumentFormat::xlsx}}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(readers::readDocument(path, format, limits), readers::ReaderError);
  }
}

// A zip bomb: a member that inflates far beyond the limit. The size it
// declares is checked before inflating; one that declares little and
// inflates to much is stopped at the limit all the same.
TEST(DocumentReader, ZipBombsAreRefused) {
  const TemporaryFolder folder;
  const std::string honest = folder / "bomb.docx";
  // Read with the default limits, which 80 MiB must exceed. Raising the default for a part above
  // that would break this test. Calling finish here lets the test stop if the archive could not be
  // written.
  ASSERT_TRUE(ZipWriter(honest).addZeros("word/document.xml", 80u << 20).finish());
  EXPECT_THROW(readers::readDocument(honest, DocumentFormat::docx), readers::ReaderError);

  // A smaller bomb, every copy of its inflated size rewritten to 1000.
  const std::string small = folder / "small.docx";
  // The extra 7 makes the size 0x00400007, stored as the bytes 07 00 40 00. That pattern is less
  // likely to turn up elsewhere in the archive than the 00 00 40 00 of a round 4 MiB.
  constexpr std::size_t bombBytes = (4u << 20) + 7;
  ASSERT_TRUE(ZipWriter(small).addZeros("word/document.xml", bombBytes).finish());
  std::string bytes = TemporaryFolder::read(small);
  // Zip stores its sizes with the lowest byte first, so the search pattern is built in that order
  // whatever the machine's own byte order is.
  const char size[4] = {static_cast<char>(bombBytes & 0xFF), static_cast<char>((bombBytes >> 8) & 0xFF),
                        static_cast<char>((bombBytes >> 16) & 0xFF), static_cast<char>(bombBytes >> 24)};
  // 1000 is 0x3E8, which gives E8 03 00 00 in the same order. The replacement has the same length,
  // so no offset in the archive moves.
  const char declared[4] = {static_cast<char>(0xE8), 0x03, 0, 0};
  int rewritten = 0;
  // The size is recorded in more than one place in a zip file, so the search goes on to the end,
  // stepping over the four bytes just replaced. Both patterns contain zero bytes, so their length
  // is passed explicitly.
  for (std::size_t at = bytes.find(std::string_view(size, 4)); at != std::string::npos;
       at = bytes.find(std::string_view(size, 4), at + 4)) {
    bytes.replace(at, 4, declared, 4);
    ++rewritten;
  }
  // If no copy had been found, the archive would still declare its true size and be refused for
  // that, and the case would no longer show what happens to a false declaration.
  ASSERT_GT(rewritten, 0);
  const std::string lying = folder.write("lying.docx", bytes);
  readers::ReadLimits limits;
  // The limit lies between the declared 1000 bytes and the real 4 MiB. The declared size passes
  // the first check, so the member has to be stopped while it inflates.
  limits.maxPartBytes = 1 << 20;
  try {
    readers::readDocument(lying, DocumentFormat::docx, limits);
    ADD_FAILURE() << "a member inflating past its declared size was read";
  } catch (const readers::ReaderError& error) {
    // Catching the right type is not enough, as the check of the declared size throws it as well.
    // The message tells that the refusal came during inflation, so changing its wording means
    // changing this test.
    EXPECT_NE(std::string(error.what()).find("inflates to more than"), std::string::npos) << error.what();
  }
}

// Extensions match without regard to case but as a whole: rtfd begins with rtf and still has no
// format. The older doc has no reader under its extension or under its content type.
TEST(DocumentReader, FormatsByExtensionAndContentType) {
  EXPECT_EQ(readers::formatForExtension("DocX"), DocumentFormat::docx);
  EXPECT_EQ(readers::formatForExtension("htm"), DocumentFormat::html);
  EXPECT_EQ(readers::formatForExtension("doc"), std::nullopt);
  EXPECT_EQ(readers::formatForExtension("rtfd"), std::nullopt);
  EXPECT_EQ(readers::formatForExtension("webarchive"), std::nullopt);
  EXPECT_EQ(readers::formatForContentType("application/vnd.oasis.opendocument.presentation"), DocumentFormat::odp);
  EXPECT_EQ(readers::formatForContentType("application/msword"), std::nullopt);
}

// Reduces two texts to the same form so that layout does not count in their comparison. A run of
// blanks becomes one space and none stay at the ends, so " a", two line breaks and "b " give "a
// b".
std::string collapsedWhiteSpace(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Returns what the tool prints, or an empty string when it is not installed or fails, since its
// error output is discarded. The path stands between single quotes in a shell command, so the
// caller must not pass one that contains a single quote.
std::string pdftotext(const std::string& path) {
  const std::string command = "pdftotext -q -enc UTF-8 '" + path + "' - 2>/dev/null";
  // The pointer closes the pipe on every way out. A unique_ptr does not call its deleter on null,
  // so a failed popen needs no extra branch; the loop below checks the pipe before it reads.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[65536];
  for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

// The smallest PDF under /usr/share/doc, to keep the test short.
TEST(DocumentReader, PdfOnTheMachineReadsAsPdftotextReadsIt) {
  std::string found;
  std::uintmax_t foundSize = 0;
  std::error_code error;
  // The overloads that take an error code keep the walk from throwing. If the folder does not
  // exist, the error is set at once and the loop never runs; an error while advancing ends the
  // walk with what was found so far.
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Paths with a single quote are passed over because they would end the quoting in the shell
    // command that pdftotext builds.
    if (it->path().extension() != ".pdf" || it->path().string().find('\'') != std::string::npos) continue;
    const std::uintmax_t size = it->file_size(error);
    if (!error && (found.empty() || size < foundSize)) {
      found = it->path();
      foundSize = size;
    }
    // A size that could not be read rules out that one entry. Without this reset the loop
    // condition would see the error and end the whole search.
    error.clear();
  }
  if (found.empty()) GTEST_SKIP() << "no PDF under /usr/share/doc";
  const std::string expected = collapsedWhiteSpace(pdftotext(found));
  // An empty result can mean that the tool is missing or that the PDF has no text. Neither gives
  // anything to compare with, so the test is skipped and not failed.
  if (expected.empty()) GTEST_SKIP() << "pdftotext gave nothing for " << found;
  EXPECT_EQ(collapsedWhiteSpace(readers::readDocument(found, DocumentFormat::pdf).text), expected) << found;
}

}  // namespace
