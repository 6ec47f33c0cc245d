// The text an agent reads for a page of files.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Platform/Localization/Localized.hpp"
#include "agent/MCPServer.hpp"

namespace sorvenix::agent {

using platform::localization::localized;

namespace {

// A byte count as file sizes are shown: decimal units, "12 bytes", "12 KB",
// "1.2 MB", "1.23 GB".
std::string byteCount(std::int64_t bytes) {
  // Zero is answered apart, since the branch for small counts would give "0 bytes".
  if (bytes == 0) return "Zero KB";
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // The limit is 999.5 and not 1000 because KB are printed without decimals: 999,600 bytes are
  // 999.6 KB, which would round to "1000 KB", so the loop divides once more and the result is "1
  // MB". The second condition keeps the index on the last unit.
  while (value >= 999.5 && unit + 1 < std::size(units)) {
    value /= 1000;
    ++unit;
  }
  const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string number = text;
  // Zeros are stripped only behind a decimal point, so "1.50" becomes "1.5" and "2.0" becomes "2",
  // while "120" keeps its zero.
  if (number.find('.') != std::string::npos) {
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
  }
  return number + " " + units[unit];
}

std::string date(double seconds) {
  // Rounding down also holds for times before 1970: -0.5 becomes -1, where a plain cast would give
  // 0.
  const auto t = static_cast<std::time_t>(std::floor(seconds));
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string line(const AgentFile& item) {
  std::string lead;
  if (item.title) {
    lead = "“" + *item.title + "”";
    if (item.subtitle) lead += " " + *item.subtitle;
    lead += "  ";
  }
  std::string details = item.kind;
  if (item.size) details += ", " + byteCount(*item.size);
  // At most one date is shown, and the time of last use wins over the time of modification.
  if (item.lastUsed) {
    details += ", " + localized("opened {0}", "A file, last opened then (a date)", {date(*item.lastUsed)});
  } else if (item.modified) {
    details += ", " + localized("modified {0}", "A file, last modified then (a date)", {date(*item.modified)});
  }
  std::string text = lead + item.path + "  (" + details + ")";
  if (item.snippet && !item.snippet->empty()) {
    std::string snippet = *item.snippet;
    // Line feeds become spaces so that the passage stays on the one indented line under its file.
    for (char& c : snippet) {
      if (c == '\n') c = ' ';
    }
    text += "\n    “" + snippet + "”";
  }
  return text;
}

}  // namespace

std::string MCPServer::describe(const AgentSearchResult& result, const std::optional<std::string>&) {
  const auto count = static_cast<std::int64_t>(result.items.size());
  const std::string total = std::to_string(result.total);
  // An empty page with a total above zero means that the offset lies past the last match, which is
  // told apart from a search that found nothing.
  if (count == 0) {
    std::string text = result.total != 0
                           ? localized("No more matches (total {0}).", "Paging past the last result", {total})
                           : localized("No matches.", "");
    if (result.note) text += " " + *result.note;
    return text;
  }
  std::string text;
  // Offsets count from 0 and the shown range from 1: offset 50 with 50 items of 120 reads
  // "51–100". The last page takes this branch too, as "101–120".
  if (count < result.total) {
    const std::string range = std::to_string(result.offset + 1) + "\u2013" + std::to_string(result.offset + count);
    text =
        localized("{0} matches, showing {1}:", "Search results for an AI agent: how many, and which of them (“51–100”)",
                  {total, range});
  } else {
    text = result.total == 1 ? localized("{0} match:", "", {total}) : localized("{0} matches:", "", {total});
  }
  for (const AgentFile& item : result.items) text += "\n" + line(item);
  // The next offset is the number of matches passed so far, 50 + 50 = 100 in that example; on the
  // last page 100 + 20 reaches the total and the line is left out.
  if (result.offset + count < result.total) {
    text += "\n" + localized("More: offset {0}.", "offset: the MCP tool parameter's name, to page with",
                             {std::to_string(result.offset + count)});
  }
  if (result.note) text += "\n" + *result.note;
  return text;
}

}  // namespace sorvenix::agent
