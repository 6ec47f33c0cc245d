// Small documents made to cost far more than their size, one a reader, each
// read by every road a document's text takes: the readers themselves, the
// text helper program (sorvenix-text, the host's client), and the host's
// own readers where there is no helper. Each ends with the text within the
// bound (readers::defaultMaxTextBytes, or the caller's limit), cut and said
// to be, or with the little text it holds; the helper serves on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Support/DocumentFixtures.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"
#include "plugin-host/TextExtraction/TextExtractor.hpp"
#include "plugin-host/TextExtraction/TextHelper.hpp"
#include "text-helper/Readers/DocumentReader.hpp"

namespace fixtures = sorvenix::testing;
namespace readers = sorvenix::readers;
using fixtures::TemporaryFolder;
using fixtures::ZipWriter;
using sorvenix::host::TextExtractor;
using sorvenix::host::TextHelper;

namespace {

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A paragraph of 100,000 runs of 999 spaces: some 100 MB of text.
void spaceRuns(const std::string& path) {
  ZipWriter(path).add("content.xml", fixtures::openDocumentContentXml("<office:text><text:p>" +
                                                                      repeated("<text:s text:c=\"999\"/>", 100000) +
                                                                      "</text:p></office:text>"));
}

// 1000 cells that each show one shared string of 1 MiB: 1 GB of text.
void sharedCells(const std::string& path) {
  ZipWriter(path)
      .add("xl/sharedStrings.xml", "<sst><si><t>" + std::string(1 << 20, 's') + "</t></si></sst>")
      .add("xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>" + repeated("<c t=\"s\"><v>0</v></c>", 1000) +
                                           "</row></sheetData></worksheet>");
}

// A main part of a million empty elements, some 70 MiB as a tree (of 60 MiB
// such, a gigabyte): read as a stream, it costs its bytes.
void emptyElements(const std::string& path) {
  ZipWriter(path).add("word/document.xml", fixtures::wordDocumentXml(repeated("<a/>", 1 << 20)));
}

// A page that draws a form drawing a form, 47 times at each of three
// levels, each with its resources (and font) of its own: its text drawn
// 100,000 times over, at one place.
void nestedForms(const std::string& path) {
  const int levels = 3, fanout = 47;
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /X " +
          std::to_string(6 + levels) + " 0 R >> >> /Contents 5 0 R >>",
      "<< /Length 5 >>\nstream\n/X Do\nendstream"};
  for (int level = 0; level <= levels; ++level) {
    const std::string body = level == 0 ? "BT /F1 12 Tf 72 700 Td (hello) Tj ET" : repeated("/Y Do ", fanout);
    const std::string resources =
        "<< /Font << /F1 3 0 R >>" +
        (level == 0 ? std::string() : " /XObject << /Y " + std::to_string(5 + level) + " 0 R >>") + " >>";
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources " + resources + " /Length " +
                      std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream");
  }
  std::ofstream(path, std::ios::binary) << fixtures::pdfOfObjects(objects);
}

struct Hostile {
  const char* name;
  const char* file;
  readers::DocumentFormat format;
  std::function<void(const std::string&)> write;
  bool cut;  // the text is cut at a bound; else it is read to its end
};

const std::vector<Hostile>& hostileDocuments() {
  static const std::vector<Hostile> documents{
      {"odt of space runs", "runs.odt", readers::DocumentFormat::odt, spaceRuns, true},
      {"xlsx of one shared string in every cell", "cells.xlsx", readers::DocumentFormat::xlsx, sharedCells, true},
      {"docx whose part is empty elements", "empty.docx", readers::DocumentFormat::docx, emptyElements, false},
      {"pdf of nested forms", "forms.pdf", readers::DocumentFormat::pdf, nestedForms, true},
  };
  return documents;
}

// A text cut at `limit` is no longer than it plus the character there.
void expectWithin(const std::string& road, const std::string& text, bool truncated, std::size_t limit, bool cut) {
  SCOPED_TRACE(road);
  EXPECT_LE(text.size(), limit + 3);
  EXPECT_EQ(truncated, cut);
  if (!cut) {
    EXPECT_EQ(text, "");
  }
}

TEST(HostileDocuments, EveryRoadEndsWithinItsBound) {
  const TemporaryFolder folder;
  fixtures::ScopedEnv env;
  env.set("XDG_DATA_HOME", folder.folder("data"));  // no importers of the user's
  TextHelper helper(SORVENIX_TEXT_PROGRAM);
  const std::string note = folder.write("note.html", "<p>still here</p>");
  ASSERT_EQ(helper.text(note, 100).text, "still here");
  const std::optional<pid_t> program = helper.processId();

  // What a plug-in gets when it names no limit, and what the host asks of
  // the helper for an agent that names none (20,000 characters of 32 bytes).
  constexpr std::int64_t pluginLimit = 8 << 20;
  constexpr std::int64_t agentLimit = 20'000 * 32;
  for (const Hostile& document : hostileDocuments()) {
    SCOPED_TRACE(document.name);
    const std::string path = folder / document.file;
    document.write(path);

    const readers::DocumentText read = readers::readDocument(path, document.format);
    expectWithin("readers", read.text, read.truncated, readers::defaultMaxTextBytes, document.cut);

    const sorvenix::kit::HostTextResult extracted = helper.text(path, agentLimit);
    expectWithin("sorvenix-text", extracted.text, extracted.truncated, agentLimit, document.cut);
    EXPECT_EQ(helper.text(note, 100).text, "still here");
    EXPECT_EQ(helper.processId(), program) << "the helper serves on";

    // The host reads in its own process only the formats it has readers for.
    const std::string extension = std::filesystem::path(path).extension().string().substr(1);
    if (extension != "pdf" && !TextExtractor::attributed().contains(extension)) continue;
    const sorvenix::kit::HostTextResult host = TextExtractor::text(path, nullptr, pluginLimit);
    expectWithin("the host's readers", host.text, host.truncated, pluginLimit, document.cut);
  }
}

}  // namespace
