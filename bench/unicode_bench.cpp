// Cost per name of the text helpers the index and the matchers call per
// name, on ASCII, accented Latin (decomposed, as some file systems store it)
// and CJK names. Prints the median of 5 runs in ns per call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Text/Text.hpp"
#include "Timing.hpp"

namespace text = sorvenix::platform::text;

namespace {

const std::vector<std::string> asciiNames = {"README.md",    "CMakeLists.txt",  "main.cpp", "IMG_20240101_1234.JPG",
                                             "node_modules", "libfoo.so.1.2.3", "Makefile", "photo-archive"};
// The last name is split into two literals because a hex escape takes every hex digit that follows
// and would swallow the e.
const std::vector<std::string> latinNames = {"Re\xCC\x81sume\xCC\x81.pdf", "Caf\xC3\xA9 Mu\xCC\x88ller.txt",
                                             "\xC3\x85RSRAPPORT.DOCX",
                                             "Stra\xC3\x9F"
                                             "e.png"};
const std::vector<std::string> cjkNames = {"\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82.txt",
                                           "\xE5\x86\x99\xE7\x9C\x9F\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80",
                                           "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4.hwp"};

// Storing each run's total in a volatile forces the sum to be produced, so the compiler cannot
// simply drop the calls that feed it.
volatile std::size_t sink;

// Cycles through the names, which must not be empty, and times whole runs rather than single
// calls. The callable is a template parameter, so a lambda is called directly, without the
// indirection of std::function.
template <typename Call>
double medianNsPerCall(const std::vector<std::string>& names, std::size_t calls, Call call) {
  std::vector<double> runs;
  for (int r = 0; r < 5; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t total = 0;
    for (std::size_t i = 0; i < calls; ++i) total += call(names[i % names.size()]);
    const auto t1 = std::chrono::steady_clock::now();
    sink = total;
    // The loop and modulo overhead is part of the figure. A run of 1,000,000 calls that takes 80
    // ms gives 80 ns per call.
    runs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(calls));
  }
  std::sort(runs.begin(), runs.end());
  // Index 2 is the median only for five runs, so it has to change together with the loop count
  // above.
  return runs[2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t calls = sorvenix::bench::sized<std::size_t>(1'000'000, 1'000);
  if (argc > 1) calls = std::strtoul(argv[1], nullptr, 10);
  // Shared by all fold calls, so capacity it has gained can be reused instead of being allocated
  // for each name.
  std::string out;
  const auto fold = [&](const std::string& name) {
    text::foldNFCLower(name, out);
    return out.size();
  };
  const auto foundation = [](const std::string& name) { return text::foundationFold(name).size(); };
  const auto graphemes = [](const std::string& name) { return text::graphemeCount(name); };
  // The sets are pointed to, not copied. The label becomes part of the printed key, as in
  // fold_nfc_lower_cjk_ns.
  const struct {
    const char* label;
    const std::vector<std::string>* names;
  } sets[] = {{"ascii", &asciiNames}, {"latin", &latinNames}, {"cjk", &cjkNames}};
  for (const auto& set : sets) {
    std::printf("fold_nfc_lower_%s_ns: %.1f\n", set.label, medianNsPerCall(*set.names, calls, fold));
    std::printf("foundation_fold_%s_ns: %.1f\n", set.label, medianNsPerCall(*set.names, calls, foundation));
    std::printf("grapheme_count_%s_ns: %.1f\n", set.label, medianNsPerCall(*set.names, calls, graphemes));
  }
  return 0;
}
