// Appends 100,000,000 UInt32 values one by one to a Buffer and to a
// std::vector and prints the median cost per element of 5 runs each.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "SorvenixCore/base/Buffer.hpp"
#include "Timing.hpp"

namespace {

constexpr std::uint32_t kCount = 100'000'000;

// Each of the five runs times one whole call of `fill`, so building, growing and freeing the
// container count towards the cost per element. After the sort, `runs[2]` is the middle of the
// five, which a single slow run cannot shift.
template <typename Fill>
double medianNsPerElement(std::uint32_t n, Fill fill) {
  std::vector<double> runs;
  for (int r = 0; r < 5; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    fill();
    auto t1 = std::chrono::steady_clock::now();
    runs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / n);
  }
  std::sort(runs.begin(), runs.end());
  return runs[2];
}

// Volatile, so the store must happen: each fill reads one element back into it, which keeps the
// compiler from dropping the loop as unused work.
volatile std::uint32_t sink;

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t n = sorvenix::bench::sized(kCount, std::uint32_t{100'000});
  // A count on the command line replaces the one from `sized()`, also in a smoke run.
  if (argc > 1) n = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  double buffer = medianNsPerElement(n, [n] {
    sorvenix::core::Buffer<std::uint32_t> b;
    for (std::uint32_t i = 0; i < n; ++i) b.append(i);
    sink = b[n / 2];
  });
  double vector = medianNsPerElement(n, [n] {
    std::vector<std::uint32_t> v;
    for (std::uint32_t i = 0; i < n; ++i) v.push_back(i);
    sink = v[n / 2];
  });
  std::printf("buffer_append_ns: %.3f\n", buffer);
  std::printf("vector_append_ns: %.3f\n", vector);
  std::printf("ratio_buffer_to_vector: %.3f\n", buffer / vector);
  return 0;
}
