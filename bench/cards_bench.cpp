// Whole-process time of `sorvenix-quicklook render` per card kind, as a
// preview is drawn on demand: the program started, the page read, the card
// measured, laid out and drawn over one backdrop frame, the PNG written.
// The font cache is warmed by unmeasured runs first. Prints one figure per
// line: render_ms_p50_<kind> and peak_mb_<kind>, the medians of the runs
// (peak memory is the process's largest resident set).
//
// Then pages as large as the renderer reads (16 MiB, or the 3.6 MB forecast
// of 40,000 days), which must render within 2 s and 300 MB however much
// they hold: render_ms_<page> and peak_mb_<page>, each the median of a few
// runs, the typical card of the same kind beside it for reference. Run it
// as the smallest machine would: taskset -c 0,1 build/bin/bench-cards.
#include "PageFixtures.hpp"
#include "CardFixtures.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Timing.hpp"

extern char** environ;

namespace {

const int kWarmRuns = sorvenix::bench::sized(3, 0);
const int kRuns = sorvenix::bench::sized(15, 1);
const int kLargeRuns = sorvenix::bench::sized(3, 1);
constexpr std::size_t kPageLimit = 16 * 1024 * 1024;

struct Run {
  double ms = -1;  // negative: the render failed
  double peakMB = 0;
};

// Runs the renderer once: the time from start to exit and the peak memory.
Run renderOnce(const std::string& page, const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = SORVENIX_QUICKLOOK_PROGRAM, render = "render", pageArg = page, outFlag = "--out", outArg = out;
  char* argv[] = {program.data(), render.data(), pageArg.data(), outFlag.data(), outArg.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss / 1024.0};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Renders `page` warm times unmeasured, then runs times; the medians, or
// nothing when a render failed.
std::optional<Run> measure(const std::string& page, const std::string& out, int warm, int runs) {
  std::vector<double> times, peaks;
  for (int i = 0; i < warm + runs; ++i) {
    const Run run = renderOnce(page, out);
    if (run.ms < 0) return std::nullopt;
    if (i < warm) continue;
    times.push_back(run.ms);
    peaks.push_back(run.peakMB);
  }
  return Run{median(times), median(peaks)};
}

// A JSON text literal of `text` (which holds nothing to escape).
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Appends items made by `item(i)`, comma-separated, while the JSON stays
// under `budget` bytes (or until `count` items); returns how many.
std::size_t appendItems(std::string& json, std::size_t budget, std::size_t count,
                        const std::function<std::string(std::size_t)>& item) {
  std::size_t i = 0;
  for (; i < count; ++i) {
    std::string next = (i ? "," : "") + item(i);
    if (json.size() + next.size() > budget) break;
    json += next;
  }
  return i;
}

// The marker page base64 leaves room for: a JSON of this many bytes stays
// under the renderer's limit once encoded. A smoke run's large pages are
// small.
const std::size_t kJSONBudget = sorvenix::bench::sized(kPageLimit / 4 * 3 - 4096, std::size_t{64} << 10);

std::string forecastJSON(std::size_t days) {
  std::string json = R"({"title":"Lisbon","fields":[],"blocks":[],"look":{"weather":{"place":"Lisbon",)"
                     R"("temperature":"21°","condition":"Partly Cloudy","code":2,"isDay":true,"now":21.3,)"
                     R"("details":[{"label":"Humidity","value":"64%","symbol":"humidity"}],"days":[)";
  appendItems(json, kJSONBudget, days, [](std::size_t i) {
    return R"({"name":"Day )" + std::to_string(i) + R"(","code":61,"symbol":"cloud.rain.fill","low":)" +
           std::to_string(i % 17) + R"(,"high":)" + std::to_string(20 + i % 13) + R"(,"rain":)" +
           std::to_string(i % 100) + "}";
  });
  return json + R"(],"day":0}}})";
}

const std::string kWords =
    "The numbers for the third quarter came in above plan; costs stayed flat, see https://example.com/q3 ";

std::string repeatedWords(std::size_t bytes) {
  std::string text;
  while (text.size() + kWords.size() <= bytes) text += kWords;
  return text;
}

std::string genericJSON(const std::string& fields, const std::string& blocks, const std::string& title = "Report") {
  return R"({"title":)" + quoted(title) + R"(,"subtitle":"Documents","fields":[)" + fields + R"(],"blocks":[)" +
         blocks + R"(],"look":{"tint":"#FF3B30"}})";
}

// The large pages, each as its JSON.
std::vector<std::pair<std::string, std::string>> largePages() {
  std::vector<std::pair<std::string, std::string>> pages;
  pages.emplace_back("forecast_40000_days", forecastJSON(40000));
  pages.emplace_back("forecast_16mib", forecastJSON(SIZE_MAX));
  std::string blocks;
  appendItems(blocks, kJSONBudget - 200, SIZE_MAX, [](std::size_t i) {
    return R"({"kind":"text","text":"Paragraph )" + std::to_string(i) + " " + kWords + R"("})";
  });
  pages.emplace_back("blocks_16mib", genericJSON("", blocks));
  pages.emplace_back("one_text_16mib",
                     genericJSON("", R"({"kind":"text","text":")" + repeatedWords(kJSONBudget - 300) + R"("})"));
  pages.emplace_back("heading_16mib",
                     genericJSON("", R"({"kind":"heading","text":")" + repeatedWords(kJSONBudget - 300) + R"("})"));
  std::string items = R"({"kind":"list","ordered":true,"items":[)";
  appendItems(items, kJSONBudget - 200, SIZE_MAX,
              [](std::size_t i) { return R"({"text":"Item )" + std::to_string(i) + R"( to buy","checked":false})"; });
  pages.emplace_back("list_items_16mib", genericJSON("", items + "]}"));
  std::string fields;
  appendItems(fields, kJSONBudget - 200, SIZE_MAX, [](std::size_t i) {
    return R"({"label":"Field )" + std::to_string(i) + R"(","value":"https://www.example.com/reports/)" +
           std::to_string(i) + R"(","symbol":"link"})";
  });
  pages.emplace_back("fields_16mib", genericJSON(fields, ""));
  std::string tags = R"({"label":"Tags","value":"many","tags":[)";
  appendItems(tags, kJSONBudget - 200, SIZE_MAX, [](std::size_t i) { return quoted("tag " + std::to_string(i)); });
  pages.emplace_back("tags_16mib", genericJSON(tags + "]}", ""));
  pages.emplace_back("title_16mib", genericJSON("", "", repeatedWords(kJSONBudget - 300)));
  return pages;
}

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bench-cards-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("bench-cards");
    return 1;
  }
  const std::filesystem::path folder = pattern;
  using namespace sorvenix::preview::testing;
  const std::pair<const char*, std::string_view> kinds[] = {
      {"generic", kGenericCard}, {"note", kNoteCard}, {"event", kEventCard}, {"weather", kWeatherCard}};
  int status = 0;
  std::map<std::string, Run> typical;
  for (const auto& [kind, json] : kinds) {
    const std::string page = (folder / (std::string(kind) + ".html")).string();
    std::ofstream(page) << markerPage(json);
    const auto run = measure(page, (folder / (std::string(kind) + ".png")).string(), kWarmRuns, kRuns);
    if (!run) {
      std::fprintf(stderr, "bench-cards: the %s card did not render\n", kind);
      status = 1;
      continue;
    }
    typical[kind] = *run;
    std::printf("render_ms_p50_%s: %.1f\n", kind, run->ms);
    std::printf("peak_mb_%s: %.1f\n", kind, run->peakMB);
    std::fflush(stdout);
  }
  std::vector<std::pair<std::string, std::string>> pages = largePages();
  pages.resize(sorvenix::bench::sized(pages.size(), std::size_t{2}));  // a renderer start each
  for (const auto& [name, json] : pages) {
    const std::string page = (folder / (name + ".html")).string();
    std::ofstream(page) << markerPage(json);
    const auto bytes = std::filesystem::file_size(page);
    const auto run = measure(page, (folder / (name + ".png")).string(), 0, kLargeRuns);
    if (!run) {
      std::fprintf(stderr, "bench-cards: the page %s (%zu bytes) did not render\n", name.c_str(),
                   static_cast<std::size_t>(bytes));
      status = 1;
      continue;
    }
    const char* kind = name.rfind("forecast", 0) == 0 ? "weather" : "generic";
    std::printf("render_ms_%s: %.1f (%.1f MB page; render_ms_p50_%s %.1f)\n", name.c_str(), run->ms, bytes / 1e6, kind,
                typical[kind].ms);
    std::printf("peak_mb_%s: %.1f (peak_mb_%s %.1f)\n", name.c_str(), run->peakMB, kind, typical[kind].peakMB);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(folder);
  return status;
}
