// The one statistic of the benchmarks: the median of several timed runs;
// and the smoke run, which the test suite makes of every benchmark.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace sorvenix::bench {

// Whether this is a smoke run (SORVENIX_BENCH_SMOKE set, not empty or "0"):
// the test suite runs each benchmark so, on a tiny input, to see that it
// starts, measures and prints every figure. Its work is cut to what takes
// seconds in a sanitizer build, so its figures mean nothing.
inline bool smokeRun() {
  const char* value = std::getenv("SORVENIX_BENCH_SMOKE");
  return value != nullptr && *value != 0 && std::string_view(value) != "0";
}

// `full`, or `smoke` in a smoke run: a count of runs, of files, of bytes.
template <typename T>
T sized(T full, T smoke) {
  return smokeRun() ? smoke : full;
}

// The median of the values (the mean of the middle two for an even count).
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds of one call of body.
template <typename Body>
double millisecondsOf(Body&& body) {
  const auto t0 = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The median milliseconds of `runs` calls of body.
template <typename Body>
double medianMilliseconds(int runs, Body&& body) {
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) ms.push_back(millisecondsOf(body));
  return median(std::move(ms));
}

// The median of `runs` figures, each one call of body() (which returns it):
// for runs that time only part of their work.
template <typename Body>
double medianOf(int runs, Body&& body) {
  std::vector<double> figures;
  for (int run = 0; run < runs; ++run) figures.push_back(body());
  return median(std::move(figures));
}

}  // namespace sorvenix::bench
