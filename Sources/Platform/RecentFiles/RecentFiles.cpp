/*
 * Turns the text of a bookmark file into local paths, each with its latest date and a use count.
 * parseRecentFiles hands each bookmark under the root to entryOf, which decodes the path first,
 * then gathers dates through takeLater and adds up the counts. Failure travels as nullopt: an
 * unreadable date or count is passed over, while a refused path or the lack of any date drops the
 * entry.
 */
#include "Platform/RecentFiles/RecentFiles.hpp"

#include "Platform/Paths/Paths.hpp"
#include "Platform/Files/ReadFile.hpp"

#include <fcntl.h>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>

namespace sorvenix::platform::recent {
namespace {

constexpr std::size_t maxFileSize = 64u << 20;
// Dates are kept in nanoseconds, which reach from 1677 to 2262: only years
// well inside that range are taken.
constexpr int minYear = 1900, maxYear = 2200;
constexpr std::int64_t maxSeconds = 7'258'118'400;  // 2200-01-01

// "bookmark:application" → "application": the prefix a writer chose for the
// namespace does not matter.
std::string_view localName(const char* name) {
  // Text and comment nodes have an empty name in pugixml, so they match none of the element names
  // sought and the walks pass over them.
  std::string_view s(name);
  const auto colon = s.rfind(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only s is folded to lower case, so prefix must be given in lower case.
bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Reads exactly `digits` decimal digits at `pos`.
std::optional<int> number(std::string_view s, std::size_t& pos, std::size_t digits) {
  if (pos + digits > s.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Moves only on success; a failed read leaves pos where it was.
  pos += digits;
  return value;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// Takes the whole attribute or nothing: "12x" stops from_chars before the end and gives nullopt,
// not 12. Empty, negative and overflowing values are refused too.
std::optional<std::int64_t> count(const pugi::xml_attribute& attribute) {
  if (!attribute) return std::nullopt;
  std::string_view text = attribute.value();
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<Date> legacyTimestamp(const pugi::xml_attribute& attribute) {
  auto seconds = count(attribute);
  // Checked before the conversion, because a larger number of seconds could overflow the
  // nanoseconds of a Date.
  if (!seconds || *seconds > maxSeconds) return std::nullopt;
  return Date(std::chrono::seconds(*seconds));
}

void takeLater(std::optional<Date>& latest, std::optional<Date> date) {
  if (date && (!latest || *date > *latest)) latest = date;
}

std::optional<RecentFile> entryOf(const pugi::xml_node& bookmark) {
  auto path = pathFromFileURI(bookmark.attribute("href").value());
  if (!path) return std::nullopt;
  std::optional<Date> lastUsed;
  // A missing attribute reads as an empty string, which parseDate refuses, so takeLater leaves
  // lastUsed alone.
  takeLater(lastUsed, parseDate(bookmark.attribute("visited").value()));
  takeLater(lastUsed, parseDate(bookmark.attribute("modified").value()));
  std::optional<std::int64_t> uses;
  for (auto info : bookmark.children()) {
    if (localName(info.name()) != "info") continue;
    for (auto metadata : info.children()) {
      if (localName(metadata.name()) != "metadata") continue;
      for (auto applications : metadata.children()) {
        if (localName(applications.name()) != "applications") continue;
        for (auto application : applications.children()) {
          if (localName(application.name()) != "application") continue;
          auto modified = parseDate(application.attribute("modified").value());
          // The older timestamp counts only when "modified" is missing or unreadable, even if it
          // is the later of the two.
          takeLater(lastUsed, modified ? modified : legacyTimestamp(application.attribute("timestamp")));
          if (auto n = count(application.attribute("count"))) {
            const std::int64_t sum = uses.value_or(0);
            // Compares before adding, since signed overflow is undefined; a sum too large stays at
            // the maximum.
            uses = *n > std::numeric_limits<std::int64_t>::max() - sum ? std::numeric_limits<std::int64_t>::max()
                                                                       : sum + *n;
          }
        }
      }
    }
  }
  if (!lastUsed) return std::nullopt;
  return RecentFile{std::move(*path), *lastUsed, uses};
}

}  // namespace

std::string recentlyUsedFile() { return paths::dataHome() + "/recently-used.xbel"; }

std::vector<RecentFile> readRecentFiles(const std::string& path) {
  auto text = files::readRegularFile(path, maxFileSize);
  return text ? parseRecentFiles(*text) : std::vector<RecentFile>{};
}

std::vector<RecentFile> parseRecentFiles(std::string_view xml) {
  pugi::xml_document document;
  // One syntax error loses the whole list: what pugixml parsed before it is not used.
  if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) return {};
  const pugi::xml_node root = document.document_element();
  if (localName(root.name()) != "xbel") return {};
  std::vector<RecentFile> result;
  for (auto bookmark : root.children()) {
    if (localName(bookmark.name()) != "bookmark") continue;
    if (auto entry = entryOf(bookmark)) result.push_back(std::move(*entry));
  }
  return result;
}

std::optional<std::string> pathFromFileURI(std::string_view uri) {
  if (!startsWithIgnoringCase(uri, "file://")) return std::nullopt;
  std::string_view rest = uri.substr(7);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  // The length test keeps out hosts that merely begin with "localhost".
  if (!host.empty() && !(host.size() == 9 && startsWithIgnoringCase(host, "localhost"))) return std::nullopt;
  rest = rest.substr(slash);
  if (rest.find('#') != std::string_view::npos) return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path.push_back(rest[i]);
      continue;
    }
    // Both digits must lie inside the text: "/%4" has size 3 and its escape starts at 1, so 1 + 2
    // >= 3 refuses it.
    if (i + 2 >= rest.size() || hexValue(rest[i + 1]) < 0 || hexValue(rest[i + 2]) < 0) return std::nullopt;
    const char byte = static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
    // A NUL would end the path early in C calls, and a decoded slash would add a folder level the
    // URI did not have.
    if (byte == '\0' || byte == '/') return std::nullopt;
    path.push_back(byte);
    i += 2;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<Date> parseDate(std::string_view s) {
  using namespace std::chrono;
  std::size_t pos = 0;
  auto year = number(s, pos, 4);
  if (!year || !expect(s, pos, '-')) return std::nullopt;
  auto month = number(s, pos, 2);
  if (!month || !expect(s, pos, '-')) return std::nullopt;
  auto day = number(s, pos, 2);
  if (!day || !expect(s, pos, 'T')) return std::nullopt;
  auto hour = number(s, pos, 2);
  if (!hour || !expect(s, pos, ':')) return std::nullopt;
  auto minute = number(s, pos, 2);
  if (!minute || !expect(s, pos, ':')) return std::nullopt;
  auto second = number(s, pos, 2);
  if (!second) return std::nullopt;
  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // ok() refuses days such as February 30. Second 60 is let through for leap seconds; the sum
  // below carries it into the next minute.
  if (!date.ok() || *year < minYear || *year > maxYear || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;

  nanoseconds fraction{0};
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    ++pos;
    // The first digit is worth a tenth of a second: ".25" gives 200,000,000 + 50,000,000 ns. After
    // nine digits scale is 0, so further digits are read but add nothing.
    long long scale = 100'000'000;
    const std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      fraction += nanoseconds((s[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  seconds offset{0};
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    auto offsetHours = number(s, pos, 2);
    if (!offsetHours) return std::nullopt;
    int offsetMinutes = 0;
    if (pos < s.size()) {
      // The result is ignored because the colon is optional: "+0530" and "+05:30" read alike,
      // while "+05:" fails at the minutes.
      expect(s, pos, ':');
      auto m = number(s, pos, 2);
      if (!m) return std::nullopt;
      offsetMinutes = *m;
    }
    if (*offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
    offset = seconds(sign * (*offsetHours * 3600 + offsetMinutes * 60));
  }
  if (pos != s.size()) return std::nullopt;
  const auto local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) + fraction;
  // A zone ahead of UTC is subtracted: 08:30 at "+05:30" (19,800 seconds) is 03:00 UTC.
  return time_point_cast<Date::duration>(local - offset);
}

}  // namespace sorvenix::platform::recent
