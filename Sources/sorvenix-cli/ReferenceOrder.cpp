/*
 * Orders search results by comparing one prepared row with another, without keeping any state. A
 * name is folded by referenceFold, stripped of leading punctuation by key and cut into tokens,
 * while tier and caseMiss grade how well it matches the query. These values fill a Row, and
 * sortRows then orders the rows through rowOrder, which turns to compare for the names. The tokens
 * handed to compare must come from the key of the same name, since it works out the dropped bytes
 * again from the name itself.
 */
#include "sorvenix-cli/ReferenceOrder.hpp"

#include <algorithm>

#include "Platform/Text/Text.hpp"

namespace sorvenix::cli {
namespace {

bool isDigit(unsigned char b) { return b >= '0' && b <= '9'; }

// -1, 0 or 1 for the order of two tokens.
int compareTokens(const NameToken& x, const NameToken& y) {
  // Two bytes compare by value. A byte against a number can't tie, because a byte token is never a
  // digit: "." (46) sorts before any digit and "a" after.
  if (!x.isNumber && !y.isNumber) return x.first == y.first ? 0 : (x.first < y.first ? -1 : 1);
  if (!x.isNumber) return x.first < y.first ? -1 : 1;
  if (!y.isNumber) return y.first < x.first ? 1 : -1;
  // Leading zeros are already gone, so more digits means a larger number: "9" is shorter than "10"
  // and comes first. Working on text leaves no run too long to compare.
  if (x.digits.size() != y.digits.size()) return x.digits.size() < y.digits.size() ? -1 : 1;
  const int c = x.digits.compare(y.digits);
  return c == 0 ? 0 : (c < 0 ? -1 : 1);
}

// Each line decides only when the ones before it tied. The id comes last, so rows with different
// ids never compare equal.
int rowOrder(const Row& a, const Row& b) {
  if (a.far != b.far) return a.far ? 1 : -1;
  if (a.tier != b.tier) return a.tier < b.tier ? -1 : 1;
  if (a.caseMiss != b.caseMiss) return a.caseMiss < b.caseMiss ? -1 : 1;
  if (a.score.has_value() != b.score.has_value()) return a.score ? -1 : 1;
  if (a.score && *a.score != *b.score) return *a.score > *b.score ? -1 : 1;
  if (a.file != b.file) return a.file < b.file ? -1 : 1;
  if (const int c = compare(a.name, a.tokens, b.name, b.tokens); c != 0) return c;
  if (a.id != b.id) return a.id < b.id ? -1 : 1;
  return 0;
}

}  // namespace

std::string referenceFold(const core::FileIndex& index, std::int32_t id) {
  const core::FileIndex::ByteRange range = index.nameRange(id);
  // The view points into the index's own name bytes, so it is good only while the lock is held;
  // the returned string is a separate copy.
  const std::string_view stored(reinterpret_cast<const char*>(index.names.data()) + range.lowerBound,
                                static_cast<std::size_t>(range.count()));
  std::string folded;
  core::FileIndex::fold(stored, folded);
  return folded;
}

std::string_view key(std::string_view folded) {
  std::size_t dropped = 0;
  while (dropped < folded.size()) {
    const auto b = static_cast<unsigned char>(folded[dropped]);
    // Upper-case ASCII letters would be skipped too, so the input must already be folded. "__init"
    // gives "init", while "---" is returned whole.
    if (b >= 128 || isDigit(b) || (b >= 'a' && b <= 'z')) break;
    ++dropped;
  }
  return dropped == folded.size() ? folded : folded.substr(dropped);
}

std::vector<NameToken> tokens(std::string_view bytes) {
  std::vector<NameToken> result;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (!isDigit(b)) {
      result.push_back(NameToken{false, {}, b});
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < bytes.size() && isDigit(static_cast<unsigned char>(bytes[end]))) ++end;
    std::size_t start = i;
    while (start < end && bytes[start] == '0') ++start;
    // The token keeps the run's first digit as written, before zeros are dropped: "007" gives
    // digits "7" with first "0", and "000" gives empty digits.
    result.push_back(NameToken{true, std::string(bytes.substr(start, end - start)), b});
    i = end;
  }
  return result;
}

int compare(std::string_view a, std::span<const NameToken> ta, std::string_view b, std::span<const NameToken> tb) {
  for (std::size_t i = 0; i < ta.size() && i < tb.size(); ++i) {
    if (const int c = compareTokens(ta[i], tb[i]); c != 0) return c;
  }
  if (ta.size() != tb.size()) return ta.size() < tb.size() ? -1 : 1;
  // Equal tokens do not mean equal names. "a" comes before "_a" because it dropped fewer bytes;
  // "007" and "7" tie even there, and the byte comparison puts "007" first.
  const std::size_t droppedA = a.size() - key(a).size();
  const std::size_t droppedB = b.size() - key(b).size();
  if (droppedA != droppedB) return droppedA < droppedB ? -1 : 1;
  if (a == b) return 0;
  return a < b ? -1 : 1;  // string_view compares bytes as unsigned (char_traits<char>)
}

int tier(std::string_view name, std::uint32_t nameId, const std::optional<std::string>& primary,
         const std::unordered_map<std::uint32_t, core::MatchTier>& spelled) {
  if (!primary) return 0;
  // Only the first occurrence counts, so a name that both starts and ends with the term is graded
  // by its start.
  const std::size_t i = name.find(*primary);
  if (i == std::string_view::npos) {
    const auto found = spelled.find(nameId);
    return found == spelled.end() ? 2 : core::rawValue(found->second);
  }
  const std::size_t end = i + primary->size();
  if (i == 0) {
    if (name.size() == primary->size()) return 0;
    // The name is longer than the term here, so name[end] exists. For the term "report",
    // "report.pdf" gives 0, while "report.tar.gz" and "report." give 1.
    if (name[end] == '.' && name.size() - end >= 2 && name.find('.', end + 1) == std::string_view::npos) return 0;
    return 1;
  }
  // For the same term, "_report.pdf" gives 1 because its key starts at the match, and "myreport"
  // gives 3.
  if (i == name.size() - key(name).size()) return 1;
  if (end == name.size()) return 3;
  return 2;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

int caseMiss(std::string_view storedName, std::span<const std::string> caseTerms) {
  if (caseTerms.empty()) return 0;
  // Composing lets a name stored as "e" plus a combining accent match a term that holds the single
  // accented letter.
  const std::string composed = platform::text::nfc(storedName);
  for (const std::string& term : caseTerms) {
    if (!contains(composed, term)) return 1;
  }
  return 0;
}

void sortRows(std::vector<Row>& rows) {
  // The test must be strictly below 0: std::stable_sort requires that equal rows are not reported
  // as ordered.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return rowOrder(a, b) < 0; });
}

}  // namespace sorvenix::cli
