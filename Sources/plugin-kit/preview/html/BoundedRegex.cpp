/*
 * Each operation opens its UTF-8 text as a UText, takes a fresh matcher from the compiled pattern
 * and sets its work limit before the search begins; start does all three. replaceAll then walks
 * the matches, handing each to a callback through a RegexMatch that reads the live matcher, while
 * find stops at the first. A failed pass gives nothing, so half-built output never reaches the
 * caller.
 */
#include "plugin-kit/preview/html/BoundedRegex.hpp"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <limits>

namespace sorvenix::kit {
namespace {

// ICU counts a matcher's work in ticks of this many backtracking saves.
constexpr std::int64_t savesPerTick = 10'000;

std::int32_t timeLimit(std::size_t textBytes) {
  // Up to 12,500 bytes the minimum holds: 100,000 / 10,000 + 1 gives 11 ticks. A 512 KiB text gets
  // 524,288 * 8 / 10,000 + 1 = 420. The size is capped before the multiplication so that the
  // product cannot overflow.
  const std::int64_t budget = std::max<std::int64_t>(
      BoundedRegex::minimumWork,
      static_cast<std::int64_t>(std::min<std::size_t>(textBytes, std::numeric_limits<std::int64_t>::max() / 16)) *
          BoundedRegex::workPerByte);
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(budget / savesPerTick + 1, std::numeric_limits<std::int32_t>::max()));
}

struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

// A matcher of `pattern` over `text` with the work limit of the text's
// size; nothing when ICU refuses (no memory).
struct Run {
  // Declared first so that it is destroyed last, after the matcher that was reset to it.
  std::unique_ptr<UText, UTextCloser> input;
  std::unique_ptr<icu::RegexMatcher> matcher;
};

std::optional<Run> start(const icu::RegexPattern& pattern, std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  Run run;
  run.input.reset(utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
  if (U_FAILURE(status)) return std::nullopt;
  run.matcher.reset(pattern.matcher(status));
  if (U_FAILURE(status) || !run.matcher) return std::nullopt;
  run.matcher->reset(run.input.get());
  run.matcher->setTimeLimit(timeLimit(text.size()), status);
  if (U_FAILURE(status)) return std::nullopt;
  return run;
}

}  // namespace

std::string_view RegexMatch::group(int n) const {
  UErrorCode status = U_ZERO_ERROR;
  const std::int64_t begin = matcher_.start64(n, status);
  const std::int64_t end = matcher_.end64(n, status);
  // ICU gives -1 for a group that took no part and an error for a number the pattern does not
  // have; both read as empty.
  if (U_FAILURE(status) || begin < 0 || end < begin) return {};
  return text_.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

BoundedRegex::BoundedRegex(std::string_view pattern, std::uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size())));
  pattern_.reset(icu::RegexPattern::compile(source, flags, where, status));
  if (U_FAILURE(status)) pattern_.reset();
}

// Defined here because the header only forward-declares RegexPattern, and unique_ptr needs the
// complete type to delete it.
BoundedRegex::~BoundedRegex() = default;

std::optional<std::string> BoundedRegex::replaceAll(std::string_view text, const Replacer& replace) const {
  if (!pattern_) return std::nullopt;
  auto run = start(*pattern_, text);
  if (!run) return std::nullopt;
  icu::RegexMatcher& matcher = *run->matcher;
  std::string out;
  std::size_t copied = 0;
  UErrorCode status = U_ZERO_ERROR;
  // False means either no further match or an error, hence the second look at status after the
  // loop. With "a<br>b" and "<br>" replaced by a line feed, begin 1 and end 5 add "a" and the line
  // feed, and the tail from 5 adds "b".
  while (matcher.find(status)) {
    const auto begin = static_cast<std::size_t>(matcher.start64(status));
    const auto end = static_cast<std::size_t>(matcher.end64(status));
    if (U_FAILURE(status)) return std::nullopt;
    out.append(text, copied, begin - copied);
    replace(RegexMatch(text, matcher), out);
    copied = end;
  }
  if (U_FAILURE(status)) return std::nullopt;  // out of work or of backtracking memory
  out.append(text, copied);
  return out;
}

std::optional<std::string> BoundedRegex::replaceAll(std::string_view text, std::string_view replacement) const {
  return replaceAll(text, [replacement](const RegexMatch& match, std::string& out) {
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      // At the last character compare sees one character only, so a closing "$" is copied as it
      // is.
      if (replacement.compare(i, 2, "$0") == 0) {
        out.append(match.group(0));
        ++i;
      } else {
        out.push_back(replacement[i]);
      }
    }
  });
}

std::optional<BoundedRegex::Range> BoundedRegex::find(std::string_view text, std::size_t from) const {
  if (!pattern_) return std::nullopt;
  auto run = start(*pattern_, text);
  if (!run) return std::nullopt;
  icu::RegexMatcher& matcher = *run->matcher;
  UErrorCode status = U_ZERO_ERROR;
  if (!matcher.find(static_cast<std::int64_t>(from), status) || U_FAILURE(status)) return std::nullopt;
  const auto begin = static_cast<std::size_t>(matcher.start64(status));
  const auto end = static_cast<std::size_t>(matcher.end64(status));
  if (U_FAILURE(status)) return std::nullopt;
  return Range{begin, end};
}

}  // namespace sorvenix::kit
