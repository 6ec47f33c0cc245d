// bench-settings: the settings catalog's hot paths.
//
// links_scan_mb_per_s: the link scan of a 64 MiB program image in memory
// (random bytes with 2,000 links, 500 of them distinct), median of 5 runs.
// links_file_scan_mb_per_s: the same image as a file, mapped and scanned
// (page cache warm).
// publish_ms: building the searchable entries of a catalog of 20,000
// settings with titles in three languages (folding every text once).
// query_<q>_ms: one ranked search over those entries, median of 20 runs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "SystemSettings/SettingsCatalog/ProgramLinks.hpp"
#include "SystemSettings/SettingsCatalog/SettingsSearch.hpp"
#include "Timing.hpp"

using namespace sorvenix::settings;

namespace {

// Runs per figure.
const int kRuns = sorvenix::bench::sized(5, 1);

// A xorshift generator with a fixed starting state, so each run of the program draws the same
// sequence. The state must not be zero: shifts and exclusive ors of zero stay zero, and next()
// would return nothing else.
struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// Times each call apart and picks the middle of the sorted times. With an even count that is the
// upper of the two middle ones: 20 runs give index 10, the 11th smallest. runs must be at least 1,
// or the index reads an empty vector.
template <typename Call>
double medianMs(int runs, Call call) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string programImage() {
  Random random;
  std::string image(sorvenix::bench::sized<std::size_t>(64u << 20, 1u << 20), '\0');
  for (char& byte : image) byte = static_cast<char>(random.next() >> 56);
  for (int i = 0; i < 2000; ++i) {
    // The NUL bytes are added as one-character strings because a literal would end at them. i = 5
    // gives pane5 with Anchor5 and i = 505 gives pane5 with Anchor1, so a pane number comes back
    // with another anchor.
    const std::string link = std::string(1, '\0') + "x-apple.systempreferences:com.apple.pane" +
                             std::to_string(i % 500) + "?Anchor" + std::to_string(i % 7) + std::string(1, '\0');
    // Replaces as many bytes as the link has, so the image keeps its size, and the modulus keeps
    // the whole link inside it. A later link may land on an earlier one and damage it.
    image.replace(random.next() % (image.size() - link.size()), link.size(), link);
  }
  return image;
}

std::vector<Setting> catalog() {
  const char* words[] = {"Night",   "Shift",  "Wi-Fi",      "Bluetooth", "Display", "Sound", "Keyboard", "Focus",
                         "Battery", "Sleep",  "Privacy",    "Sharing",   "Network", "Login", "Password", "Screen",
                         "Time",    "Accent", "Brightness", "Volume",    "Mouse",   "Dock",  "Desktop",  "Siri"};
  const char* german[] = {"Nacht", "Schicht", "WLAN", "Anzeige", "Ton", "Tastatur", "Fokus", "Batterie"};
  Random random;
  std::vector<Setting> settings;
  for (int i = 0; i < sorvenix::bench::sized(20000, 500); ++i) {
    // The list is taken by reference so that it stays an array; as a pointer, sizeof would no
    // longer give the number of words.
    const auto word = [&](auto& list) { return std::string(list[random.next() % (sizeof list / sizeof list[0])]); };
    Setting setting;
    // The panes repeat after 120 settings, but the trailing i keeps each id unique.
    setting.id = "com.apple.pane" + std::to_string(i % 120) + "#setting/" + std::to_string(i);
    setting.level = static_cast<Setting::Level>(i % 4);
    setting.titles = {{"en", word(words) + " " + word(words) + " " + word(words)},
                      {"de", word(german) + " " + word(german)},
                      {"ja", "\xE8\xA8\xAD\xE5\xAE\x9A " + std::to_string(i)}};
    setting.keywords = {{"en", word(words) + " " + word(words)}};
    setting.pane = {{"en", "Pane " + std::to_string(i % 120)}, {"de", "Bereich"}};
    settings.push_back(std::move(setting));
  }
  return settings;
}

}  // namespace

int main() {
  const std::string image = programImage();
  // Takes in the result sizes, so that the timed calls have a visible effect and cannot be dropped
  // as unused.
  volatile std::size_t sink = 0;
  const double megabytes = static_cast<double>(image.size()) / (1 << 20);
  const double scan = medianMs(kRuns, [&] { sink = sink + SettingsCatalog::linksIn(image).size(); });
  // scan is in milliseconds: 64 MiB in 32 ms prints 2000.
  std::printf("links_scan_mb_per_s: %.0f\n", megabytes / (scan / 1000));

  char path[] = "/tmp/sorvenix-bench-program-XXXXXX";
  // Writes the chosen name into path, which is why path is a writable array. If it fails, the file
  // figure is left out and the rest still runs.
  const int fd = mkstemp(path);
  if (fd >= 0) {
    close(fd);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first timed scan.
    std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    const double fileScan = medianMs(kRuns, [&] { sink = sink + SettingsCatalog::links(path).size(); });
    std::printf("links_file_scan_mb_per_s: %.0f\n", megabytes / (fileScan / 1000));
    unlink(path);
  }

  const std::vector<Setting> settings = catalog();
  const int publishRuns = sorvenix::bench::sized(3, 1);
  // publish takes its catalog over; copying is not timed
  std::vector<std::vector<Setting>> copies(static_cast<std::size_t>(publishRuns), settings);
  std::vector<SearchEntry> entries;
  std::printf("publish_ms: %.1f\n", medianMs(publishRuns, [&] {
                // Each run uses up one copy, so there must be as many copies as runs. The entries
                // of the last run stay for the queries below.
                entries = publishedEntries(std::move(copies.back()), "en");
                copies.pop_back();
              }));
  for (const char* query : {"night", "wi-fi shift", "bereich", "zzzz"}) {
    const double ms = medianMs(sorvenix::bench::sized(20, 1),
                               [&] { sink = sink + rankedMatches(entries, query, 20, false)->size(); });
    // Makes the query fit for a figure's name: "wi-fi shift" prints as query_wi_fi_shift_ms.
    std::string name(query);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == ' ' || c == '-'; }, '_');
    std::printf("query_%s_ms: %.2f\n", name.c_str(), ms);
  }
  return 0;
}
