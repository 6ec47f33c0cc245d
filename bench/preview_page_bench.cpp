// The host's preview page: wrapping a typical preview, and sanitising pages
// of 512 KiB (the cap on a preview), ordinary and hostile.
//
//   page_us:                 page() around a typical preview fragment
//   sanitize_512k_ms:        an ordinary page with scripts, handlers and links
//   sanitize_hostile_512k_ms: 512 KiB of unclosed "<script", which runs into
//                            the work bound and falls back to escaping
//                            (goal: well under a second)
//   sanitize_indented_512k_ms: the ordinary page indented by 40 spaces a line
// Each figure is the median of 11 runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plugin-host/PreviewPage.hpp"

namespace {

using sorvenix::host::PreviewPage;
using Clock = std::chrono::steady_clock;

double medianSeconds(const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < 11; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string repeated(const std::string& unit) {
  std::string text;
  while (text.size() + unit.size() <= PreviewPage::maxHTML) text += unit;
  return text;
}

}  // namespace

int main() {
  const std::string fragment =
      "<h1>Team lunch</h1><div class=\"meta\">Event \u00B7 Work</div><table class=\"fields\"><tr><th>Where</th>"
      "<td>Room 4</td></tr></table><div class=\"text\">Bring the slides.</div>"
      "<!--sorvenix-preview:eyJ0aXRsZSI6ImEiLCJmaWVsZHMiOltdLCJibG9ja3MiOltdfQ==-->";
  const std::string ordinary = repeated(
      "<p class=\"x\" onclick=\"f()\">Some <b>bold</b> text and <a href=\"javascript:f()\">a link</a>.</p>\n"
      "<script>var x = '<p>';</script><img src=\"data:image/png;base64,AAAA\" onerror=alert(1)>\n");
  const std::string indented = repeated(
      "\n                                        <p class=\"x\">Some <b>bold</b> text and <a href=\"/a\">a link</a>.</p>");
  const std::string hostile = repeated("<script");

  const double page = medianSeconds([&] {
    for (int i = 0; i < 1000; ++i) PreviewPage::page("Team lunch", "item://com.example.cal/42", fragment);
  });
  const double sanitize = medianSeconds([&] { PreviewPage::sanitized(ordinary); });
  const double sanitizeHostile = medianSeconds([&] { PreviewPage::sanitized(hostile); });
  const double sanitizeIndented = medianSeconds([&] { PreviewPage::sanitized(indented); });

  std::printf("page_us: %.1f\n", page * 1e6 / 1000);
  std::printf("sanitize_512k_ms: %.1f\n", sanitize * 1e3);
  std::printf("sanitize_hostile_512k_ms: %.1f\n", sanitizeHostile * 1e3);
  std::printf("sanitize_indented_512k_ms: %.1f\n", sanitizeIndented * 1e3);
}
