// Checking a downloaded plug-in archive: the SHA-256 of a 200 MB file, and
// what it costs in memory. The file is read in 1 MiB pieces, so the peak
// resident size must not grow with it (goal: growth under 4 MiB).
//
//   sha256_200mb_ms              time to hash the file (from the page cache)
//   sha256_200mb_mib_per_s       throughput
//   sha256_200mb_rss_growth_kib  peak resident size after hashing minus before
//
//   bench-packaging
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Support/TemporaryFolder.hpp"
#include "plugin-host/Packaging/PluginUpdates.hpp"
#include "Timing.hpp"

namespace {

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  const std::size_t fileBytes = sorvenix::bench::sized<std::size_t>(200u << 20, 4u << 20);
  sorvenix::testing::TemporaryFolder temp;
  const std::string path = temp / "big.sorplugin";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
    for (std::size_t written = 0; written < fileBytes; written += block.size()) {
      if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) return 1;
    }
    ::close(fd);
  }
  const long before = peakResidentKiB();
  sorvenix::host::fileSHA256(path);  // warms the page cache and the library
  const auto start = std::chrono::steady_clock::now();
  const std::string digest = sorvenix::host::fileSHA256(path);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const long after = peakResidentKiB();
  if (digest.size() != 64) return 1;
  std::printf("sha256_200mb_ms: %.1f\n", ms);
  std::printf("sha256_200mb_mib_per_s: %.0f\n", static_cast<double>(fileBytes >> 20) / (ms / 1000.0));
  std::printf("sha256_200mb_rss_growth_kib: %ld\n", after - before);
  return 0;
}
