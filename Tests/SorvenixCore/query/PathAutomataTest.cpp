/*
 * Compares two automata that read text in pieces with other ways of getting the same answer, over
 * thousands of random patterns and texts. The substring automaton is held against
 * std::string::find and the glob automaton against Matcher. Each text is cut in two, and the state
 * left by the first piece is fed into the run over the second, so a state that forgets part of a
 * match shows up as a mismatch. Fixed seeds make a failing round come back on the next run.
 */
#include "SorvenixCore/query/PathAutomata.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "SorvenixCore/query/CompiledQuery.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/search/Matcher.hpp"

namespace sorvenix::core {
namespace {

std::string lowered(std::string s) {
  // Folds ASCII only, so the bytes of "é" and "€" pass through unchanged; the alphabets here hold
  // no capital beyond ASCII.
  for (char& c : s) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
  return s;
}

// Small alphabets make patterns overlap themselves, where a wrong fallback
// state misses occurrences.
std::string randomText(std::mt19937& rng, const std::vector<std::string>& alphabet, std::size_t maxLength) {
  std::string s;
  const std::size_t n = rng() % (maxLength + 1);
  for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
  return s;
}

TEST(SubstringAutomaton, FindsWhatASubstringSearchFinds) {
  std::mt19937 rng(8);
  const std::vector<std::string> alphabet{"a", "b", "A", "/"};
  for (int round = 0; round < 3000; ++round) {
    std::string pattern = lowered(randomText(rng, alphabet, 6));
    if (pattern.empty()) pattern = "a";
    const bool fold = rng() % 2 == 0;
    const SubstringAutomaton automaton(pattern, fold);
    const std::string text = randomText(rng, alphabet, 24);
    // Run in two pieces, as a child resumes from its folder's state.
    const std::size_t cut = text.empty() ? 0 : rng() % text.size();
    // One flag serves both runs, so a hit in the first piece must still count after the second.
    // For pattern "aab" and text "aaab" cut at 3, the first run must end remembering "aa" for the
    // "b" to complete it.
    bool seen = false;
    auto s = automaton.run(automaton.start(), std::string_view(text).substr(0, cut), seen);
    automaton.run(s, std::string_view(text).substr(cut), seen);
    const std::string haystack = fold ? lowered(text) : text;
    ASSERT_EQ(seen, haystack.find(pattern) != std::string::npos)
        << "pattern \"" << pattern << "\" in \"" << text << "\"" << (fold ? " folding" : "");
  }
}

TEST(GlobAutomaton, AgreesWithTheMatcher) {
  std::mt19937 rng(9);
  FileIndex index("/");
  const std::vector<std::string> alphabet{"a", "b", "B", "/", "\xC3\xA9", "\xE2\x82\xAC"};
  for (int round = 0; round < 3000; ++round) {
    Query::Literal literal;
    literal.inPath = true;
    literal.caseSensitive = rng() % 3 == 0;
    std::vector<Query::Pattern> glob;
    const int pieces = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < pieces; ++i) {
      switch (rng() % 3) {
        case 0:
          glob.push_back(Query::Pattern::star());
          break;
        case 1:
          glob.push_back(Query::Pattern::one());
          break;
        default: {
          std::string bytes = randomText(rng, alphabet, 3);
          if (!literal.caseSensitive) bytes = lowered(bytes);
          // Empty draws are dropped and a literal never follows a literal, so the glob can have
          // fewer pieces than were drawn, or none.
          if (!bytes.empty() && (glob.empty() || glob.back().kind != Query::Pattern::Kind::literal)) {
            glob.push_back(Query::Pattern::literalOf(bytes));
          }
        }
      }
    }
    literal.glob = glob;
    Query query;
    query.clauses = {{literal}};
    const CompiledQuery compiled(query);
    const Matcher matcher(compiled, index);
    const GlobAutomaton automaton(glob, !literal.caseSensitive);

    // A piece may take up to three bytes, so a random cut can land inside a character and is moved
    // back. In "a€b" a cut at 3 passes the continuation bytes at 3 and 2 and stops at 1, where "€"
    // begins.
    const std::string text = randomText(rng, alphabet, 8);
    // Resume at a character boundary with no "?" pending, as a child
    // resumes at the "/" after its folder.
    std::size_t cut = text.empty() ? 0 : rng() % text.size();
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    GlobAutomaton::State carry = 0;
    auto s = automaton.run(automaton.start(), std::string_view(text).substr(0, cut), carry);
    carry = 0;
    s = automaton.run(s, std::string_view(text).substr(cut), carry);
    const bool expected = matcher.text(compiled.literals.front(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                       static_cast<std::int64_t>(text.size()), !literal.caseSensitive);
    ASSERT_EQ(automaton.accepts(s), expected) << "text \"" << text << "\", glob of " << glob.size() << " pieces";
  }
}

}  // namespace
}  // namespace sorvenix::core
