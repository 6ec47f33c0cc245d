/*
 * Reads release notes with Markdown-style headings and bullets and decides whether a version's
 * notes are due to be shown. parse() turns lines into versions, groups and changes, adding to the
 * last version and group opened; section() instead returns the text below one version's heading,
 * unparsed. isDue() combines a parsed list with the version last seen, compared piece by piece in
 * isVersion(). The helpers that split and trim return views into the text they are given, which
 * must outlive them, and step by whole UTF-8 characters so that Unicode spaces and line ends are
 * recognized.
 */
#include "SorvenixCore/support/ReleaseNotes.hpp"

#include "Platform/Text/WhiteSpace.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace sorvenix::core {
namespace {

// The code point at `i` (advancing `i`); -1 for an ill-formed byte.
UChar32 next(std::string_view s, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  auto at = static_cast<int32_t>(i);
  UChar32 c;
  // U8_NEXT reads a byte without checking the end first, so i must be below s.size(); it also
  // moves past ill-formed bytes, which keeps the callers' loops going forward.
  U8_NEXT(bytes, at, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(at);
  return c;
}

bool isLineEnd(UChar32 c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// The piece after the last line end is added even when empty, so empty text gives one empty line.
// A carriage return followed by a line feed counts as two ends, with an empty line between them.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    if (isLineEnd(next(text, i))) {
      result.push_back(text.substr(start, at - start));
      start = i;
    }
  }
  result.push_back(text.substr(start));
  return result;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    if (isWhitespace(next(text, i))) {
      if (at > start) result.push_back(text.substr(start, at - start));
      start = i;
    }
  }
  if (text.size() > start) result.push_back(text.substr(start));
  return result;
}

std::string_view trimmingWhitespace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t i = start;
    if (!isWhitespace(next(text, i))) break;
    start = i;
  }
  std::size_t end = start;  // end of the last non-white character
  for (std::size_t i = start; i < text.size();) {
    if (!isWhitespace(next(text, i))) end = i;
  }
  return text.substr(start, end - start);
}

bool isDash(std::string_view word) { return word == "\u2014" || word == "\u2013" || word == "-"; }

// Requires at least one word. The words "2.0", "-", "May" give version 2.0 and date May; when only
// dashes follow the version, no date is assigned.
ReleaseNotes versionFrom(const std::vector<std::string_view>& headingWords) {
  ReleaseNotes notes;
  notes.version = std::string(headingWords.front());
  std::string date;
  for (std::size_t i = 1; i < headingWords.size(); ++i) {
    if (isDash(headingWords[i])) continue;
    if (!date.empty()) date += ' ';
    date += headingWords[i];
  }
  if (!date.empty()) notes.date = std::move(date);
  return notes;
}

bool hasChange(const ReleaseNotes& notes) {
  return std::any_of(notes.groups.begin(), notes.groups.end(), [](const auto& g) { return !g.changes.empty(); });
}

// Anything but an optional sign and ASCII digits counts as 0, as does a number that does not fit
// 64 bits: "12b" gives 0, "+5" gives 5.
std::int64_t versionPiece(std::string_view piece) {
  std::string_view digits = piece;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  // Read with the sign so that the most negative value still fits.
  std::string text = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() ? value : 0;
}

std::vector<std::int64_t> versionPieces(std::string_view version) {
  std::vector<std::int64_t> pieces;
  std::size_t start = 0;
  while (start <= version.size()) {
    const auto dot = version.find('.', start);
    const auto end = dot == std::string_view::npos ? version.size() : dot;
    // Empty pieces are skipped, so 1..2 reads as 1, 2.
    if (end > start) pieces.push_back(versionPiece(version.substr(start, end - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return pieces;
}

}  // namespace

std::vector<ReleaseNotes> ReleaseNotes::parse(std::string_view text) {
  std::vector<ReleaseNotes> versions;
  for (std::string_view line : lines(text)) {
    const std::string_view trimmed = platform::text::trimmingBlanks(line);
    if (trimmed.starts_with("## ")) {
      const auto headingWords = words(platform::text::trimmingBlanks(trimmed.substr(3)));
      if (!headingWords.empty()) versions.push_back(versionFrom(headingWords));
      continue;
    }
    // Text before the first version heading belongs to no version and is dropped.
    if (versions.empty()) continue;
    auto& groups = versions.back().groups;
    if (trimmed.starts_with("### ")) {
      groups.push_back({std::string(platform::text::trimmingBlanks(trimmed.substr(4))), {}});
    } else if (trimmed.starts_with("- ") || trimmed.starts_with("* ")) {
      // A change listed before any group heading goes into a default-made group.
      if (groups.empty()) groups.emplace_back();
      groups.back().changes.emplace_back(platform::text::trimmingBlanks(trimmed.substr(2)));
    } else if (!trimmed.empty() && !groups.empty() && !groups.back().changes.empty()) {
      std::size_t i = 0;
      // Only an indented line continues a change, which is why the untrimmed line is tested: "-
      // Faster" followed by "  search" gives "Faster search".
      if (isWhitespace(next(line, i))) (groups.back().changes.back() += ' ') += trimmed;
    }
  }
  std::erase_if(versions, [](const ReleaseNotes& notes) { return !hasChange(notes); });
  return versions;
}

std::optional<std::string> ReleaseNotes::section(std::string_view of, std::string_view in) {
  bool started = false;
  std::string collected;
  bool first = true;
  for (std::string_view line : lines(in)) {
    // A line starting with "### " does not match, so group headings stay in the section.
    if (line.starts_with("## ")) {
      if (started) break;
      const auto headingWords = words(line.substr(3));
      started = !headingWords.empty() && headingWords.front() == of;
      continue;
    }
    if (!started) continue;
    if (!first) collected += '\n';
    collected += line;
    first = false;
  }
  if (!started) return std::nullopt;
  const std::string_view trimmed = trimmingWhitespace(collected);
  // A heading with only white space below it gives the same result as a missing one.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool ReleaseNotes::isDue(std::string_view version, std::optional<std::string_view> lastSeen, bool onboarded,
                         const std::vector<ReleaseNotes>& notes) {
  if (version.empty() || !onboarded) return false;
  std::size_t i = 0;
  const UChar32 first = next(version, i);
  // A version must start with a numeric character; one such as "dev" is never due.
  if (first < 0 || u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
  if (std::none_of(notes.begin(), notes.end(), [&](const ReleaseNotes& n) { return n.version == version; })) {
    return false;
  }
  // With 1.9 last seen, 1.10 is due, as 9 < 10; once the same or a newer version was seen, it is
  // not.
  return !lastSeen || isVersion(*lastSeen, version);
}

bool ReleaseNotes::isVersion(std::string_view a, std::string_view before) {
  const auto left = versionPieces(a), right = versionPieces(before);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    // The shorter version is padded with zeros, so 1.2 and 1.2.0 are equal and neither comes
    // before the other.
    const std::int64_t x = i < left.size() ? left[i] : 0, y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace sorvenix::core
