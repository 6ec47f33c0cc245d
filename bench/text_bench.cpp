// Document text on fixtures of about 100 KB of text each (pdf, docx, odt,
// html, rtf), median times in milliseconds:
//
//   extract_ms_p50_<kind>    one request through the host's client to a warm
//                            sorvenix-text (the one beside this program)
//   inprocess_ms_p50_<kind>  the built-in importers of the build tree called
//                            in this process, loaded once
//   helper_start_ms          a fresh client's first answer (a small RTF):
//                            the program started, its importers listed, one
//                            importer loaded
//   importers_start_ms       listing and reading the importers in process
//   pdftotext_ms_p50         pdftotext as a whole process on the same PDF
//
// And cold, one request per process, on real PDFs: one that Chromium prints
// from an HTML page of the same prose (when chromium is installed) and each
// PDF named on the command line (default: the shared-mime-info
// document that Debian installs, when present); the two programs taken in turn:
//
//   cold_ms_p50_<name>            sorvenix-text started, asked for the text
//                                 of the PDF once, its input closed, ended
//   pdftotext_cold_ms_p50_<name>  pdftotext -q PDF - to its end
//   cold_vs_pdftotext_<name>      the ratio of the two
//   cold_vs_pdftotext             the largest of those ratios
//
//   bench-text [RUNS [PDF...]]
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/ContentTypes/ContentTypes.hpp"
#include "Platform/Paths/Paths.hpp"
#include "plugin-host/TextExtraction/TextHelper.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/DocumentFixtures.hpp"
#include "Support/TemporaryFolder.hpp"
#include "text-helper/ExtractRequest.hpp"
#include "text-helper/Importers/Importers.hpp"
#include "text-helper/Importers/ToolRun.hpp"
#include "Timing.hpp"

namespace texthelper = sorvenix::texthelper;
namespace fixtures = sorvenix::testing;
using sorvenix::host::TextHelper;

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median time of `runs` calls of body.
template <typename Body>
double medianTime(int runs, Body&& body) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    body();
    times.push_back(milliseconds(Clock::now() - start));
  }
  return median(times);
}

// Lines of made-up prose, some words accented, about `bytes` long in all.
std::vector<std::string> prose(std::size_t bytes) {
  static const char* const words[] = {"the",          "index",   "keeps", "every",   "name",    "caf\xC3\xA9",
                                      "under",        "a",       "root",  "and",     "answers", "queries",
                                      "na\xC3\xAFve", "quickly", "files", "folders", "text",    "r\xC3\xA9sum\xC3\xA9",
                                      "documents",    "search"};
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

// Milliseconds of one run of a program to its end, `input` on its standard
// input; nothing when it failed or did not print `answer`.
std::optional<double> wholeRun(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& input, std::string_view answer) {
  const auto start = Clock::now();
  fixtures::ChildProcess child(program, arguments);
  if (!child.started()) return std::nullopt;
  child.write(input);
  const int status = child.finish();
  const double ms = milliseconds(Clock::now() - start);
  if (status != 0 || child.output.find(answer) == std::string::npos) return std::nullopt;
  return ms;
}

// A PDF that Chromium prints of an HTML page of `lines`; nothing without chromium.
std::optional<std::string> printedPdf(const fixtures::TemporaryFolder& folder, const std::vector<std::string>& lines) {
  std::string html = "<html><head><meta charset=\"utf-8\"><title>Report</title></head><body><h1>Report</h1>";
  for (const std::string& line : lines) html += "<p>" + line + "</p>";
  html += "</body></html>";
  const std::string page = folder.write("printed.html", html);
  const std::string pdf = folder / "printed.pdf";
  for (const char* chromium : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(chromium, X_OK) != 0) continue;
    fixtures::ChildProcess child(chromium, {"--headless", "--disable-gpu", "--no-sandbox", "--no-pdf-header-footer",
                                            "--print-to-pdf=" + pdf, "file://" + page});
    child.finish(std::chrono::seconds(120));
    if (access(pdf.c_str(), R_OK) == 0) return pdf;
  }
  return std::nullopt;
}

// One request per process against pdftotext, per PDF, taken in turn.
void coldRuns(int runs, const std::string& helper, const std::vector<std::pair<std::string, std::string>>& pdfs) {
  double worst = 0;
  for (const auto& [name, pdf] : pdfs) {
    const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"extract","params":)" +
                                sorvenix::kit::encode(texthelper::ExtractParams{pdf}).value_or("null") + "}\n";
    std::vector<double> cold, reference;
    for (int r = 0; r < runs; ++r) {
      const std::optional<double> ours = wholeRun(helper, {}, request, R"("result":{"text":)");
      const std::optional<double> theirs = wholeRun("/usr/bin/pdftotext", {"-q", pdf, "-"}, "", "");
      if (!ours || !theirs) {
        std::fprintf(stderr, "bench-text: %s gave no text\n", pdf.c_str());
        return;
      }
      cold.push_back(*ours);
      reference.push_back(*theirs);
    }
    const double ratio = median(cold) / median(reference);
    worst = std::max(worst, ratio);
    std::printf("cold_ms_p50_%s: %.1f\n", name.c_str(), median(cold));
    std::printf("pdftotext_cold_ms_p50_%s: %.1f\n", name.c_str(), median(reference));
    std::printf("cold_vs_pdftotext_%s: %.2f\n", name.c_str(), ratio);
  }
  if (worst > 0) std::printf("cold_vs_pdftotext: %.2f\n", worst);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : sorvenix::bench::sized(21, 1);
  const fixtures::TemporaryFolder folder;
  const std::vector<std::string> lines = prose(sorvenix::bench::sized(100 * 1024, 8 * 1024));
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
  std::printf("importers_start_ms: %.2f\n", medianTime(runs, [&] { const texthelper::Importers listed(settings); }));

  texthelper::Importers importers(settings);
  for (const auto& document : documents) {
    const std::string text = importers.text(document.path, texthelper::maxTextBytes).text;  // loads the importer
    std::printf("text_bytes_%s: %zu\n", document.kind, text.size());
    std::printf("inprocess_ms_p50_%s: %.2f\n", document.kind,
                medianTime(runs, [&] { importers.text(document.path, texthelper::maxTextBytes); }));
  }

  const std::unique_ptr<TextHelper> helper =
      TextHelper::besideProgram(sorvenix::platform::paths::runningExecutable().value_or(""));
  if (!helper) {
    std::fprintf(stderr, "bench-text: no sorvenix-text beside this program\n");
    return 1;
  }
  const std::string small = folder.write("small.rtf", "{\\rtf1 a few words}");
  try {
    std::printf("helper_start_ms: %.2f\n",
                medianTime(runs, [&] { TextHelper(helper->executable()).text(small, texthelper::maxTextBytes); }));
    for (const auto& document : documents) {
      helper->text(document.path, texthelper::maxTextBytes);  // starts the program, loads the importer
      std::printf("extract_ms_p50_%s: %.2f\n", document.kind,
                  medianTime(runs, [&] { helper->text(document.path, texthelper::maxTextBytes); }));
    }
  } catch (const sorvenix::kit::RPCError& error) {
    std::fprintf(stderr, "bench-text: %s\n", error.what());
    return 1;
  }

  try {
    std::printf("pdftotext_ms_p50: %.2f\n", medianTime(runs, [&] {
                  texthelper::runTool("/usr/bin/pdftotext", {"-q", documents[0].path, "-"}, std::size_t{1} << 30);
                }));
  } catch (const texthelper::ToolError& error) {
    std::fprintf(stderr, "bench-text: %s\n", error.what());
  }

  std::vector<std::pair<std::string, std::string>> pdfs;
  // Chromium's start alone would take a smoke run's time.
  if (!sorvenix::bench::smokeRun()) {
    if (const std::optional<std::string> printed = printedPdf(folder, lines)) pdfs.emplace_back("printed", *printed);
  }
  std::vector<std::string> named(argv + std::min(argc, 2), argv + argc);
  if (argc <= 2) named.push_back("/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf");
  for (const std::string& pdf : named) {
    if (access(pdf.c_str(), R_OK) != 0) continue;
    std::string name = pdf.substr(pdf.rfind('/') + 1);
    name = name.substr(0, name.rfind('.'));
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    pdfs.emplace_back(name, pdf);
  }
  coldRuns(runs, helper->executable(), pdfs);
  return 0;
}
