// A fixed ICU regular expression run over UTF-8 text with a bound on its
// work, so that a hostile page cannot hold a thread.
//
// Patterns are ICU syntax (never std::regex: its \s and \b differ and it
// recurses on the C stack). The text is searched in place through a UTF-8
// UText; positions are byte offsets into it, and a match never splits a
// character. Bytes that are not well-formed UTF-8 read as U+FFFD and come
// through unchanged.
//
// The bound: one operation (a whole replaceAll pass, or one find) may make
// workPerByte backtracking saves per byte of its text, and at least
// minimumWork. Linear patterns over real pages stay far below it (under two
// saves per byte); patterns that turn quadratic on unclosed markup ("<p <p
// <p ...") run into it within a fraction of a second for a 512 KiB page.
// ICU's backtracking stack lives on the heap with ICU's own size limit, so a
// long text cannot overflow the thread's stack either. An operation that
// hits either limit fails as a whole, like a pattern that does not compile:
// callers take their fallback path.
//
// Threads: a BoundedRegex is immutable after construction; every operation
// makes its own matcher, so one object serves all threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
class RegexMatcher;
U_NAMESPACE_END

namespace sorvenix::kit {

// One match inside the text of a pass; valid during the callback only.
class RegexMatch {
 public:
  RegexMatch(std::string_view text, const icu::RegexMatcher& matcher) : text_(text), matcher_(matcher) {}
  // Group n of the match ($n; 0 is the whole match); empty when the group
  // took no part in it.
  std::string_view group(int n) const;

 private:
  std::string_view text_;
  const icu::RegexMatcher& matcher_;
};

class BoundedRegex {
 public:
  static constexpr std::int64_t workPerByte = 8;
  static constexpr std::int64_t minimumWork = 100'000;

  // Compiles `pattern` with ICU flags (UREGEX_CASE_INSENSITIVE, ...). A
  // pattern that does not compile makes every operation fail.
  BoundedRegex(std::string_view pattern, std::uint32_t flags);
  ~BoundedRegex();
  BoundedRegex(const BoundedRegex&) = delete;
  BoundedRegex& operator=(const BoundedRegex&) = delete;

  // `text` with every match, found left to right without overlap, replaced
  // by what `replace` appends to the output. Nothing when the pattern did not
  // compile or the pass ran out of work or memory.
  using Replacer = std::function<void(const RegexMatch& match, std::string& out)>;
  std::optional<std::string> replaceAll(std::string_view text, const Replacer& replace) const;

  // The same with a fixed replacement; "$0" in it stands for the whole match
  // (no other character of `replacement` is special).
  std::optional<std::string> replaceAll(std::string_view text, std::string_view replacement) const;

  struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
  };
  // The first match that starts at or after byte offset `from`; nothing when
  // there is none, and also when the search failed (every caller falls back
  // the same way in both cases).
  // Requires: `from` <= text.size() and lies on a character boundary.
  std::optional<Range> find(std::string_view text, std::size_t from = 0) const;

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace sorvenix::kit
