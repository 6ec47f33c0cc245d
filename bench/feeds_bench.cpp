// File feeds from a real tree to a running indexer plug-in (test-plugin,
// installed in a temporary plug-ins folder), through the plug-in file
// watcher with a latency of 0.05 s:
//
//   change_to_plugin_ms: from the close of a file written under ROOT to the
//                        plug-in having recorded its "files.changed" (asked
//                        with "items.text" in a tight loop); median of 50
//   burst_50k_s:         50,000 files created under ROOT until the host has
//                        written every one of them to the plug-in, or a
//                        resync for a lost track
//
// Usage: bench-feeds ROOT (a folder on a local disk; what the benchmark
// makes there is removed at the end).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "Platform/Security/Secrets/MemorySecrets.hpp"
#include "TestPluginBundle.hpp"
#include "Timing.hpp"
#include "plugin-host/PluginHost.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace {

using namespace sorvenix;
using Clock = std::chrono::steady_clock;

// Takes a copy because `nth_element` reorders it. With an even count this is the upper of the two
// middle values: for 50 latencies, index 25, the 26th smallest. `values` must not be empty.
double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// One request and its answer over the plug-in's connection. The text returned is the plug-in's
// record of changes, which main searches for the line it expects.
std::string seen(const std::shared_ptr<host::PluginProcess>& process) {
  return process->connection()
      ->request<kit::HostTextResult>(kit::PluginProtocol::itemsText, kit::ItemParams{"x"},
                                     kit::RPCConnection::Seconds(10))
      .text;
}

// Neither O_EXCL nor O_TRUNC is given, so a file already there is opened and keeps its length. The
// result tells whether open and close succeeded; that of the one-byte write is ignored.
bool touch(const std::string& path, bool write) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  if (write) [[maybe_unused]]
    ssize_t n = ::write(fd, "x", 1);
  return close(fd) == 0;
}

// Matches do not overlap, as the search goes on behind each one: "aa" occurs twice in "aaaa".
// `part` must not be empty, or the position would never advance.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-feeds ROOT\n");
    return 2;
  }
  const std::string root = std::filesystem::weakly_canonical(argv[1]).string();
  char pattern[] = "/tmp/sorvenix-bench-feeds-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string scratch = pattern;
  // Set before the host is created, replacing the caller's value, so that user data looked up
  // through this variable lands in the scratch folder and goes with it at the end.
  setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
  const std::string id = "com.example.feeds";
  const std::string more = ",\"indexer\":{\"kinds\":[]},\"access\":{\"read\":[\"" + root +
                           "\"]},\"settings\":[{\"key\":\"indexer\",\"type\":\"bool\",\"default\":\"true\"}]";
  if (!installTestPlugin(scratch + "/Plugins", id, more)) {
    std::fprintf(stderr, "bench-feeds: test-plugin could not be installed\n");
    return 1;
  }
  auto plugins = host::PluginHost::create(scratch + "/Plugins", std::nullopt, nullptr,
                                          std::make_shared<platform::security::MemorySecrets>(), "1.2.0", "en",
                                          [](const std::string&) {});
  // Shared with the trace callback, which holds its own references, and atomic because main polls
  // them while the host writes.
  auto written = std::make_shared<std::atomic<std::size_t>>(0);
  auto resynced = std::make_shared<std::atomic<bool>>(false);
  // One message can carry many changes, so its "change" keys are counted, not the lines: a message
  // with three changes adds 3.
  plugins->trace = [written, resynced](const std::string&, const std::string& line) {
    if (!line.starts_with("→ ")) return;
    if (line.find("\"method\":\"files.changed\"") != std::string::npos)
      *written += occurrences(line, "\"change\":");
    else if (line.find("\"method\":\"files.resync\"") != std::string::npos)
      *resynced = true;
  };
  plugins->setSettings({{"indexer", "true"}}, id);
  const std::string work = root + "/sorvenix-bench-feeds-" + std::to_string(getpid());
  std::filesystem::create_directories(work + "/burst");
  plugins->startIndexers(root, std::vector<std::string>{}, 0.05);
  // Turns the callback into a wait: `get()` blocks until the process is handed over, and a null
  // one means that it did not start.
  std::promise<std::shared_ptr<host::PluginProcess>> started;
  plugins->withRunning(*plugins->plugin(id), [&](auto process) { started.set_value(process); });
  const auto process = started.get_future().get();
  if (!process) {
    std::fprintf(stderr, "bench-feeds: the plug-in did not start\n");
    return 1;
  }

  std::vector<double> latencies;
  for (int i = 0; i < bench::sized(50, 3); ++i) {
    const std::string path = work + "/f" + std::to_string(i) + ".txt";
    // Each round has its own file name, so a record from an earlier round cannot match. The
    // newline at the end rules out a longer path that merely begins with this one.
    const std::string expected = "changed created " + path + "\n";
    touch(path, true);
    const auto closed = Clock::now();
    const auto deadline = closed + std::chrono::seconds(10);
    // No pause between requests, so the delay is overstated by about one round trip at most. A
    // change not seen in 10 s enters the median as some 10,000 ms.
    while (seen(process).find(expected) == std::string::npos && Clock::now() < deadline) {
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - closed).count());
  }
  std::printf("change_to_plugin_ms: %.1f\n", median(latencies));

  // The files of the latency rounds were counted too. If they made 50 changes, the wait below ends
  // at 50,050.
  const std::size_t before = *written;
  const std::size_t burst = bench::sized<std::size_t>(50'000, 200);
  // The time includes creating the files, while the 120 s limit starts only after the last one.
  const auto begin = Clock::now();
  for (std::size_t i = 0; i < burst; ++i) touch(work + "/burst/b" + std::to_string(i), false);
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (*written - before < burst && !*resynced && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::printf("burst_50k_s: %.2f\n", std::chrono::duration<double>(Clock::now() - begin).count());
  if (*resynced) std::fprintf(stderr, "bench-feeds: the burst ended in a resync\n");

  // Watching ends before the folders are removed, so that the deletions are not fed to the
  // plug-in.
  plugins->stopWatching();
  plugins->stopAll(10);
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
