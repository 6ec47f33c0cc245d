// Spelling names into records and finding terms in them.
#include "Platform/Text/Text.hpp"
#include "SorvenixCore/spelling/SpelledNames.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>

#include "SorvenixCore/spelling/NameTokens.hpp"
#include "SorvenixCore/spelling/Pinyin.hpp"

namespace sorvenix::core {

namespace {

// A name never gets more spellings than this; the product of readings stops
// multiplying before it would reach 5.
constexpr std::size_t kMaxNameSpellings = 4;

using platform::text::isASCII;

// One word of a name with the readings it may take.
struct Syllable {
  const std::string* choices;  // readings of a Han word, else the word's text
  std::size_t choiceCount;
  bool han;
};

// The full form, initials and their flags of one spelling.
struct Spelling {
  std::string full;
  std::string fullFlags;
  std::string initials;
  std::string initialsFlags;

  void build(const std::vector<Syllable>& syllables, const std::vector<std::uint8_t>& choice) {
    full.clear();
    fullFlags.clear();
    initials.clear();
    initialsFlags.clear();
    std::uint8_t start = SpelledNames::syllableStartFlag | SpelledNames::wordStartFlag;
    for (std::size_t i = 0; i < syllables.size(); ++i) {
      const std::string& text = syllables[i].choices[choice[i]];
      if (text.empty()) continue;
      if (syllables[i].han && isASCII(text)) {
        const auto first = static_cast<char>(start | SpelledNames::hanFlag);
        full += text;
        fullFlags += first;
        fullFlags.append(text.size() - 1, static_cast<char>(SpelledNames::hanFlag));
        initials += text.front();
        initialsFlags += first;
        start = SpelledNames::syllableStartFlag;
      } else {
        // A non-Han word, or a Han character read as its own bytes: never a
        // Han syllable, so no match can rest on it alone.
        const auto first = static_cast<char>(SpelledNames::syllableStartFlag | SpelledNames::wordStartFlag);
        full += text;
        fullFlags += first;
        fullFlags.append(text.size() - 1, '\0');
        initials += text;
        initialsFlags += first;
        initialsFlags.append(text.size() - 1, '\0');
        start = SpelledNames::syllableStartFlag | SpelledNames::wordStartFlag;
      }
    }
  }
};

template <typename Bytes>
void appendBytes(std::vector<std::uint8_t>& to, const Bytes& from) {
  to.insert(to.end(), reinterpret_cast<const std::uint8_t*>(from.data()),
            reinterpret_cast<const std::uint8_t*>(from.data()) + from.size());
}

// Calls found(offset) for every occurrence of needle in haystack, overlapping
// ones included, in ascending order. Blocks of 16 candidate offsets are
// screened at once on the needle's first and last bytes; short needles of a
// few letters occur often in pinyin, which makes a byte-at-a-time search slow.
template <typename Found>
void forEachOccurrence(const std::uint8_t* haystack, std::size_t n, std::string_view needle, Found&& found) {
  const std::size_t m = needle.size();
  if (m == 0 || n < m) return;
  const auto* word = reinterpret_cast<const std::uint8_t*>(needle.data());
  const std::size_t last = n - m;  // the last offset an occurrence can start at
  std::size_t o = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(static_cast<char>(word[0]));
  const __m128i final = _mm_set1_epi8(static_cast<char>(word[m - 1]));
  for (; o + 16 <= last + 1; o += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + o));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + o + m - 1));
    auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
    while (mask != 0) {
      const std::size_t at = o + static_cast<std::size_t>(__builtin_ctz(mask));
      mask &= mask - 1;
      if (std::memcmp(haystack + at, word, m) == 0) found(at);
    }
  }
#endif
  for (; o <= last; ++o) {
    if (haystack[o] == word[0] && std::memcmp(haystack + o, word, m) == 0) found(o);
  }
}

// Every occurrence of term in bytes that begins on a byte with startBit,
// lies inside one record and touches a Han byte.
void matchRecords(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& flags,
                  const std::vector<std::int32_t>& starts, std::string_view term, std::uint8_t startBit,
                  std::unordered_map<std::int32_t, bool>& result) {
  const std::size_t m = term.size();
  std::size_t record = 0;  // occurrences come in ascending order: walk forward
  forEachOccurrence(bytes.data(), bytes.size(), term, [&](std::size_t o) {
    if ((flags[o] & startBit) == 0) return;
    while (static_cast<std::size_t>(starts[record + 1]) <= o) ++record;
    if (o + m > static_cast<std::size_t>(starts[record + 1])) return;
    bool touchesHan = false;
    for (std::size_t i = o; i < o + m && !touchesHan; ++i) touchesHan = (flags[i] & SpelledNames::hanFlag) != 0;
    if (!touchesHan) return;
    const auto r = static_cast<std::int32_t>(record);
    if (o == static_cast<std::size_t>(starts[record])) {
      result[r] = true;
    } else {
      result.try_emplace(r, false);
    }
  });
}

}  // namespace

void SpelledNames::add(std::int32_t name, std::string_view text) {
  const std::vector<NameToken> words = nameWords(nameTokens(text));
  if (std::none_of(words.begin(), words.end(), [](const NameToken& w) { return w.han.has_value(); })) {
    return;
  }

  std::vector<Syllable> syllables;
  syllables.reserve(words.size());
  for (const NameToken& word : words) {
    if (word.han) {
      auto found = readings.find(*word.han);
      if (found == readings.end()) found = readings.emplace(*word.han, Pinyin::readings(*word.han)).first;
      // Map nodes stay put when the map grows, so the pointer stays valid.
      syllables.push_back({found->second.data(), found->second.size(), true});
    } else {
      syllables.push_back({&word.text, 1, false});
    }
  }

  // The product of choices, first spelling first; a word whose choices would
  // make 5 or more spellings contributes only its first reading.
  std::vector<std::vector<std::uint8_t>> spellings(1);
  for (std::size_t i = 0; i < syllables.size(); ++i) {
    std::size_t choices = syllables[i].choiceCount;
    if (spellings.size() * choices > kMaxNameSpellings) choices = 1;
    std::vector<std::vector<std::uint8_t>> next;
    next.reserve(spellings.size() * choices);
    for (const auto& spelling : spellings) {
      for (std::size_t c = 0; c < choices; ++c) {
        next.push_back(spelling);
        next.back().push_back(static_cast<std::uint8_t>(c));
      }
    }
    spellings = std::move(next);
  }

  const std::size_t firstRecord = recordName.size();
  Spelling spelling;
  for (const auto& choice : spellings) {
    spelling.build(syllables, choice);
    const std::string_view fullForm = spelling.full;
    bool repeated = false;
    for (std::size_t r = firstRecord; r < recordName.size() && !repeated; ++r) {
      const std::string_view earlier(reinterpret_cast<const char*>(full.data()) + fullStart[r],
                                     static_cast<std::size_t>(fullStart[r + 1] - fullStart[r]));
      repeated = earlier == fullForm;
    }
    if (repeated) continue;
    // Offsets are Int32; a cache that would pass them takes no more records.
    constexpr std::size_t limit = std::numeric_limits<std::int32_t>::max();
    if (full.size() + spelling.full.size() > limit || initials.size() + spelling.initials.size() > limit) {
      break;
    }
    recordName.push_back(name);
    appendBytes(full, spelling.full);
    appendBytes(fullFlags, spelling.fullFlags);
    fullStart.push_back(static_cast<std::int32_t>(full.size()));
    appendBytes(initials, spelling.initials);
    appendBytes(initialsFlags, spelling.initialsFlags);
    initialsStart.push_back(static_cast<std::int32_t>(initials.size()));
  }

  if (recordName.size() == firstRecord) return;
  entries[name].clear();
}

std::unordered_map<std::int32_t, bool> SpelledNames::records(std::string_view term) const {
  std::unordered_map<std::int32_t, bool> result;
  matchRecords(full, fullFlags, fullStart, term, syllableStartFlag, result);
  // Initials of one or two letters are too common inside names to match
  // anywhere but at a word start.
  matchRecords(initials, initialsFlags, initialsStart, term, term.size() <= 2 ? wordStartFlag : syllableStartFlag,
               result);
  return result;
}

std::int64_t SpelledNames::allocatedBytes() const {
  auto bytes = [](const auto& v) { return static_cast<std::int64_t>(v.capacity() * sizeof(v[0])); };
  std::int64_t total = bytes(full) + bytes(fullFlags) + bytes(initials) + bytes(initialsFlags);
  total += bytes(recordName) + bytes(fullStart) + bytes(initialsStart);
  // An unused map reports one built-in bucket that holds no memory.
  if (entries.bucket_count() > 1) total += 12 * static_cast<std::int64_t>(entries.bucket_count());
  for (const auto& [name, ids] : entries) total += 32 + bytes(ids);
  return total;
}

}  // namespace sorvenix::core
