/*
 * Turns the program's arguments into a Command, or into a UsageError whose message says what was
 * wrong. The first argument chooses the command; one left-to-right pass then takes flags, their
 * values and the page in any order, and stops at the first bad one. What depends on the whole
 * line, such as a missing page or --out given to show, is checked after the pass.
 */
#include "SorvenixPreviewUI/Preview/Command.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace sorvenix::preview {

namespace {

// Accepts text only when strtod reads it to its last character, so 2x is refused. Infinity and nan
// are refused too: nan compares false with both bounds and would pass the callers' range checks.
std::optional<double> number(const std::string& text) {
  // With no characters strtod stops where it starts, which the end test below would take for a
  // valid 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

const char* usageText() {
  return "usage: sorvenix-quicklook render PAGE --out FILE.png [options]\n"
         "       sorvenix-quicklook show PAGE [options]\n"
         "options: --dark, --scale N (1-4), --time SECONDS, --pointer X,Y (-1..1 each),\n"
         "         --reduce-transparency, --increase-contrast, --reduce-motion\n";
}

std::variant<Command, UsageError> parseCommand(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return UsageError{"a command is needed: render or show"};
  Command c;
  if (arguments[0] == "render") {
    c.kind = Command::Kind::render;
  } else if (arguments[0] == "show") {
    c.kind = Command::Kind::show;
  } else {
    return UsageError{"unknown command: " + arguments[0]};
  }
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // Steps i onto the value, so the loop doesn't read it again as an option or page. A leading
    // minus is accepted: --pointer -0.5,0.25 works.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    if (a == "--dark") {
      c.options.appearance.dark = true;
    } else if (a == "--reduce-transparency") {
      c.options.appearance.reduceTransparency = true;
    } else if (a == "--increase-contrast") {
      c.options.appearance.increasedContrast = true;
    } else if (a == "--reduce-motion") {
      c.options.appearance.reduceMotion = true;
    } else if (a == "--out") {
      auto v = value();
      if (!v || v->empty()) return UsageError{"--out needs a file name"};
      c.out = *v;
    } else if (a == "--scale") {
      auto v = value();
      auto n = v ? number(*v) : std::nullopt;
      if (!n || *n < 1 || *n > 4) return UsageError{"--scale needs a number from 1 to 4"};
      c.options.scale = *n;
    } else if (a == "--time") {
      auto v = value();
      auto n = v ? number(*v) : std::nullopt;
      if (!n || *n < 0 || *n > 1e6) return UsageError{"--time needs a number of seconds from 0 to 1000000"};
      c.options.time = *n;
    } else if (a == "--pointer") {
      auto v = value();
      const std::size_t comma = v ? v->find(',') : std::string::npos;
      // Without a comma both halves must stay unset: npos + 1 wraps to 0, so a lone 0.5 would
      // otherwise serve as X and as Y.
      auto x = comma != std::string::npos ? number(v->substr(0, comma)) : std::nullopt;
      auto y = comma != std::string::npos ? number(v->substr(comma + 1)) : std::nullopt;
      if (!x || !y || std::fabs(*x) > 1 || std::fabs(*y) > 1) {
        return UsageError{"--pointer needs X,Y with each from -1 to 1"};
      }
      c.options.pointer = std::array<float, 2>{static_cast<float>(*x), static_cast<float>(*y)};
    } else if (!a.empty() && a[0] == '-') {
      return UsageError{"unknown option: " + a};
    } else if (c.page.empty()) {
      c.page = a;
    } else {
      return UsageError{"only one page can be given"};
    }
  }
  if (c.page.empty()) return UsageError{"a page file is needed"};
  if (c.kind == Command::Kind::render && c.out.empty()) return UsageError{"render needs --out FILE.png"};
  if (c.kind == Command::Kind::show && !c.out.empty()) return UsageError{"show takes no --out"};
  return c;
}

}  // namespace sorvenix::preview
