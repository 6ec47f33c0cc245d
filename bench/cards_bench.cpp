// Whole-process time of `sorvenix-quicklook render` per card kind, as a
// preview is drawn on demand: the program started, the page read, the card
// measured, laid out and drawn over one backdrop frame, the PNG written.
// The font cache is warmed by unmeasured runs first. Prints one figure per
// line: render_ms_p50_<kind>, the median of the runs. Run it as the smallest
// machine would: taskset -c 0,1 build/bin/bench-cards.
#include "PageFixtures.hpp"
#include "CardFixtures.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWarmRuns = 3;
constexpr int kRuns = 15;

// Runs the renderer once; the time from start to exit in milliseconds, or
// a negative number when it failed.
double renderOnce(const std::string& page, const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = SORVENIX_QUICKLOOK_PROGRAM, render = "render", pageArg = page, outFlag = "--out",
              outArg = out;
  char* argv[] = {program.data(), render.data(), pageArg.data(), outFlag.data(), outArg.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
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
  for (const auto& [kind, json] : kinds) {
    const std::string page = (folder / (std::string(kind) + ".html")).string();
    std::ofstream(page) << markerPage(json);
    const std::string out = (folder / (std::string(kind) + ".png")).string();
    std::vector<double> times;
    for (int i = 0; i < kWarmRuns + kRuns; ++i) {
      const double ms = renderOnce(page, out);
      if (ms < 0) {
        std::fprintf(stderr, "bench-cards: the %s card did not render\n", kind);
        status = 1;
        break;
      }
      if (i >= kWarmRuns) times.push_back(ms);
    }
    if (times.empty()) continue;
    std::sort(times.begin(), times.end());
    std::printf("render_ms_p50_%s: %.1f\n", kind, times[times.size() / 2]);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(folder);
  return status;
}
