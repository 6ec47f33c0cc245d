// Preview pages: building one, reading one back, and the text of large
// pages, well-formed and hostile (512 KiB, the host's cap on a page).
//
//   build_us:             a typical preview (fields, text, list, look) to HTML
//   read_marker_us:       that page read back through its marker
//   plain_512k_ms:        HTMLText::plain of a well-formed 512 KiB page
//   read_body_512k_ms:    the title-and-body fallback of that page
//   read_hostile_512k_ms: the fallback of 512 KiB of unclosed tags, where
//                         every pattern pass runs into its work bound
//   host_page_us:         the host's page around a typical preview
//   sanitize_512k_ms:     the host's sanitiser on an ordinary 512 KiB page
//                         with scripts, handlers and script links
//   sanitize_indented_512k_ms: the same on a page indented 40 spaces a line
//   sanitize_hostile_512k_ms:  on 512 KiB of unclosed "<script", which runs
//                         into the work bound and falls back to escaping
//                         (goal: well under a second)
// Each figure is the median of 11 runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plugin-kit/preview/Preview.hpp"
#include "plugin-kit/preview/PreviewContent.hpp"
#include "plugin-kit/preview/html/HTMLText.hpp"
#include "plugin-host/PreviewPage.hpp"
#include "Timing.hpp"

namespace {

using namespace sorvenix::kit;
using Clock = std::chrono::steady_clock;

// Calls of the small operations per timed run.
const int kLoops = sorvenix::bench::sized(1000, 10);

double medianSeconds(const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < sorvenix::bench::sized(11, 1); ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string repeated(const std::string& unit) {
  std::string text;
  while (text.size() < sorvenix::bench::sized<std::size_t>(512 * 1024, 16 * 1024)) text += unit;
  return text;
}

Preview typicalPreview() {
  Preview preview("Team lunch & planning", "Tuesday 12:30 - 13:30, https://e.org/room");
  preview.field("Calendar", "Work", "calendar");
  preview.field("Where", "Room 4, second floor", "mappin");
  preview.field("Guests", std::vector<std::string>{"Ann", "Bo", "Cy"}, "person.2");
  preview.text("<p>Bring the slides for <b>Q3</b>.</p><p>Agenda at https://e.org/agenda</p>");
  preview.list({{"Book the room", true}, {"Order food", false}, {"Send notes", std::nullopt}}, false);
  preview.look = PreviewLook{.event = PreviewLook::Event{.start = 1718022600, .end = 1718026200, .allDay = false},
                             .tint = "#1A2B3C",
                             .language = "en"};
  return preview;
}

}  // namespace

int main() {
  const Preview preview = typicalPreview();
  std::string html;
  const double build = medianSeconds([&] {
    for (int i = 0; i < kLoops; ++i) html = preview.html();
  });
  const double readMarker = medianSeconds([&] {
    for (int i = 0; i < kLoops; ++i) PreviewContent::fromPage(html);
  });
  const std::string body = repeated(
      "<p class=\"x\">Some <b>bold</b> text and <a href=\"https://e.org/a\">a link</a>.</p>\n"
      "<ul><li>item</li></ul><table><tr><td>a</td><td>b</td></tr></table>");
  const double plain = medianSeconds([&] { HTMLText::plain(body); });
  const std::string page = "<title>T</title><body>" + body + "</body>";
  const double readBody = medianSeconds([&] { PreviewContent::fromPage(page); });
  const std::string hostile =
      "<title>T</title><body>" + repeated("<a href=\"x\" <p <li <br <body <title <!-- </td> <td ") + "</body>";
  const double readHostile = medianSeconds([&] { PreviewContent::fromPage(hostile); });

  using sorvenix::host::PreviewPage;
  const double hostPage = medianSeconds([&] {
    for (int i = 0; i < kLoops; ++i) PreviewPage::page("Team lunch", "item://com.example.cal/42", html);
  });
  const std::string scripted = repeated(
      "<p class=\"x\" onclick=\"f()\">Some <b>bold</b> text and <a href=\"javascript:f()\">a link</a>.</p>\n"
      "<script>var x = '<p>';</script><img src=\"data:image/png;base64,AAAA\" onerror=alert(1)>\n");
  const double sanitize = medianSeconds([&] { PreviewPage::sanitized(scripted); });
  const std::string indented = repeated(
      "\n                                        <p class=\"x\">Some <b>bold</b> text and <a href=\"/a\">a</a>.</p>");
  const double sanitizeIndented = medianSeconds([&] { PreviewPage::sanitized(indented); });
  const double sanitizeHostile = medianSeconds([&] { PreviewPage::sanitized(repeated("<script")); });

  std::printf("build_us: %.1f\n", build * 1e6 / kLoops);
  std::printf("read_marker_us: %.1f\n", readMarker * 1e6 / kLoops);
  std::printf("plain_512k_ms: %.1f\n", plain * 1e3);
  std::printf("read_body_512k_ms: %.1f\n", readBody * 1e3);
  std::printf("read_hostile_512k_ms: %.1f\n", readHostile * 1e3);
  std::printf("host_page_us: %.1f\n", hostPage * 1e6 / kLoops);
  std::printf("sanitize_512k_ms: %.1f\n", sanitize * 1e3);
  std::printf("sanitize_indented_512k_ms: %.1f\n", sanitizeIndented * 1e3);
  std::printf("sanitize_hostile_512k_ms: %.1f\n", sanitizeHostile * 1e3);
}
