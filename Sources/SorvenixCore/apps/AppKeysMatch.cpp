// Matching query terms against the keys of an application, and the typo test.
#include <algorithm>
#include <array>
#include <vector>

#include "SorvenixCore/apps/AppKeys.hpp"

namespace sorvenix::core {

namespace {

// The better (lower) of a match so far and a new one.
void improve(std::optional<AppMatch>& best, AppMatch candidate) {
  if (!best || rawValue(candidate) < rawValue(*best)) best = candidate;
}

// Whether term occurs in the name; in a reading only where a word's reading
// begins, so that "inle" does not find 音乐 through "yinle".
bool occurs(const AppKeys::Name& name, std::string_view term) {
  if (term.empty()) return false;
  const std::string_view bytes = name.bytes;
  for (std::size_t at = bytes.find(term); at != std::string_view::npos; at = bytes.find(term, at + 1)) {
    if (!name.spelled || name.starts[at]) return true;
  }
  return false;
}

// The best match of the first term in one name, given that every further
// term occurs in it; nothing when the first term does not occur there.
std::optional<AppMatch> matchIn(const AppKeys::Name& name, std::string_view first,
                                std::span<const std::string> further) {
  const std::string_view bytes = name.bytes;
  std::optional<AppMatch> best;
  bool found = false;
  for (std::size_t at = bytes.find(first); at != std::string_view::npos; at = bytes.find(first, at + 1)) {
    if (name.spelled && !name.starts[at]) continue;
    if (!found) {
      found = true;
      for (const std::string& term : further) {
        if (!occurs(name, term)) return std::nullopt;
      }
    }
    if (at == 0 && first.size() == bytes.size()) {
      improve(best, AppMatch::exact);
    } else if (name.starts[at]) {
      improve(best, AppMatch::word);
    } else if (first.size() >= 3) {
      // An occurrence inside a word counts only for 3 bytes or more: "tu"
      // is found in too many names to mean anything.
      improve(best, AppMatch::inside);
    }
  }
  return best;
}

// Optimal string alignment distance (Levenshtein with transpositions of two
// adjacent bytes, no substring edited twice) of term to the prefixes of word
// of lengths n - 1, n and n + 1 that word has. One table over the longest of
// those prefixes gives all three in its last column. Keeps its table between
// calls.
class PrefixDistance {
 public:
  // Whether some of those distances is at most k.
  bool within(std::string_view term, std::string_view word, std::size_t k) {
    const std::size_t n = term.size();
    const std::size_t rows = std::min(word.size(), n + 1);
    if (rows + 1 < n) return false;  // even the longest prefix is too short
    const std::size_t width = n + 1;
    table_.assign((rows + 1) * width, 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return table_[i * width + j]; };
    for (std::size_t j = 0; j <= n; ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= rows; ++i) {
      at(i, 0) = i;
      for (std::size_t j = 1; j <= n; ++j) {
        const std::size_t cost = word[i - 1] == term[j - 1] ? 0 : 1;
        std::size_t d = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
        if (i > 1 && j > 1 && word[i - 1] == term[j - 2] && word[i - 2] == term[j - 1]) {
          d = std::min(d, at(i - 2, j - 2) + 1);
        }
        at(i, j) = d;
      }
    }
    for (std::size_t length = n == 0 ? 0 : n - 1; length <= rows; ++length) {
      if (at(length, n) <= k) return true;
    }
    return false;
  }

 private:
  std::vector<std::size_t> table_;
};

}  // namespace

std::optional<AppMatch> AppKeys::match(std::span<const std::string> terms) const {
  if (terms.empty() || terms.front().empty()) return std::nullopt;
  const std::string_view first = terms.front();
  const std::span<const std::string> further = terms.subspan(1);
  std::optional<AppMatch> best;
  for (const Name& name : names) {
    if (const std::optional<AppMatch> found = matchIn(name, first, further)) improve(best, *found);
  }
  if (terms.size() == 1 && first.size() >= 2) {
    if (std::find(initials.begin(), initials.end(), first) != initials.end()) {
      improve(best, AppMatch::initials);
    } else if (std::any_of(initials.begin(), initials.end(),
                           [&](const std::string& s) { return std::string_view(s).starts_with(first); })) {
      improve(best, AppMatch::initialsStart);
    }
  }
  return best;
}

bool AppKeys::isTypo(std::string_view term) const {
  const std::size_t n = term.size();
  if (n <= 3) return false;
  if (std::any_of(term.begin(), term.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return false;
  }
  const std::size_t k = n < 8 ? 1 : 2;
  PrefixDistance distance;
  for (const std::string& word : wordList) {
    if (word.empty() || word.front() != term.front()) continue;
    if (distance.within(term, word, k)) return true;
  }
  return false;
}

}  // namespace sorvenix::core
