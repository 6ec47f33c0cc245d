// Document text on the text helper's in-process road: the built-in
// importers of the build tree, loaded once and then called, on fixtures of
// about 100 KB of text each (pdf, docx, odt, html, rtf). Prints the median
// time of one extraction per kind, the time to list and read the importers
// (what a starting text helper does before its first answer), and pdftotext's
// whole-process time on the same PDF in the same run.
//
//   bench-text [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/ContentTypes/ContentTypes.hpp"
#include "Support/DocumentFixtures.hpp"
#include "Support/TemporaryFolder.hpp"
#include "text-helper/Importers/Importers.hpp"
#include "text-helper/Importers/ToolRun.hpp"

namespace texthelper = sorvenix::texthelper;
namespace fixtures = sorvenix::testing;

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Lines of made-up prose, some words accented, about `bytes` long in all.
std::vector<std::string> prose(std::size_t bytes) {
  static const char* const words[] = {"the",   "index",  "keeps", "every",    "name",   "caf\xC3\xA9", "under",
                                      "a",     "root",   "and",   "answers",  "queries", "na\xC3\xAFve", "quickly",
                                      "files", "folders", "text", "r\xC3\xA9sum\xC3\xA9", "documents", "search"};
  std::vector<std::string> lines;
  std::size_t total = 0;
  unsigned seed = 29;
  while (total < bytes) {
    std::string line;
    while (line.size() < 80) {
      seed = seed * 1103515245 + 12345;
      if (!line.empty()) line += ' ';
      line += words[(seed >> 16) % (sizeof words / sizeof *words)];
    }
    total += line.size() + 1;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::vector<std::string>> pages(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> out;
  for (std::size_t i = 0; i < lines.size(); i += 50) {
    out.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(i),
                     lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), i + 50)));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const fixtures::TemporaryFolder folder;
  const std::vector<std::string> lines = prose(100 * 1024);
  const struct {
    const char* kind;
    std::string path;
  } documents[] = {
      {"pdf", folder.write("bench.pdf", fixtures::pdfDocument(pages(lines)))},
      {"docx", folder / "bench.docx"},
      {"odt", folder / "bench.odt"},
      {"html", folder.write("bench.html", fixtures::htmlDocument(lines))},
      {"rtf", folder.write("bench.rtf", fixtures::rtfDocument(lines))},
  };
  fixtures::writeDocx(folder / "bench.docx", lines);
  fixtures::writeOdt(folder / "bench.odt", lines);

  const texthelper::Importers::Settings settings{folder / "no-import-tool", SORVENIX_BUILTIN_IMPORTERS,
                                                 &sorvenix::platform::contenttypes::systemContentTypes()};
  std::vector<double> starts;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    const texthelper::Importers listed(settings);
    starts.push_back(milliseconds(Clock::now() - start));
  }
  std::printf("importers_start_ms: %.2f\n", median(starts));

  texthelper::Importers importers(settings);
  for (const auto& document : documents) {
    const std::string text = importers.text(document.path);  // loads the importer
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
      const auto start = Clock::now();
      const std::string again = importers.text(document.path);
      times.push_back(milliseconds(Clock::now() - start));
    }
    std::printf("text_bytes_%s: %zu\n", document.kind, text.size());
    std::printf("extract_ms_p50_%s: %.2f\n", document.kind, median(times));
  }

  std::vector<double> pdftotext;
  try {
    for (int r = 0; r < runs; ++r) {
      const auto start = Clock::now();
      texthelper::runTool("/usr/bin/pdftotext", {"-q", documents[0].path, "-"}, std::size_t{1} << 30);
      pdftotext.push_back(milliseconds(Clock::now() - start));
    }
    std::printf("pdftotext_ms_p50: %.2f\n", median(pdftotext));
  } catch (const texthelper::ToolError& error) {
    std::fprintf(stderr, "bench-text: %s\n", error.what());
  }
  return 0;
}
