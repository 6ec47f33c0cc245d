// Preview pages: building one, reading one back, and the text of large
// pages, well-formed and hostile (512 KiB, the host's cap on a page).
//
//   build_us:             a typical preview (fields, text, list, look) to HTML
//   read_marker_us:       that page read back through its marker
//   plain_512k_ms:        HTMLText::plain of a well-formed 512 KiB page
//   read_body_512k_ms:    the title-and-body fallback of that page
//   read_hostile_512k_ms: the fallback of 512 KiB of unclosed tags, where
//                         every pattern pass runs into its work bound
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

namespace {

using namespace sorvenix::kit;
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
  while (text.size() < 512 * 1024) text += unit;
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
    for (int i = 0; i < 1000; ++i) html = preview.html();
  });
  const double readMarker = medianSeconds([&] {
    for (int i = 0; i < 1000; ++i) PreviewContent::fromPage(html);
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

  std::printf("build_us: %.1f\n", build * 1e6 / 1000);
  std::printf("read_marker_us: %.1f\n", readMarker * 1e6 / 1000);
  std::printf("plain_512k_ms: %.1f\n", plain * 1e3);
  std::printf("read_body_512k_ms: %.1f\n", readBody * 1e3);
  std::printf("read_hostile_512k_ms: %.1f\n", readHostile * 1e3);
}
