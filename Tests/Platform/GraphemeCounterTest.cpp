#include "Platform/Text/GraphemeCounter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Platform/Text/Text.hpp"

namespace sorvenix::platform::text {
namespace {

std::size_t countInPieces(std::string_view text, const std::vector<std::size_t>& cuts) {
  GraphemeCounter counter;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    counter.add(text.substr(from, cut - from));
    from = cut;
  }
  counter.add(text.substr(from));
  return counter.count();
}

// Texts whose clusters or sequences a cut may split: every cut into two
// pieces, and many into several, give the count of the whole.
TEST(GraphemeCounter, PiecesCountAsTheWhole) {
  const std::vector<std::string> texts = {
      "",
      "plain ascii",
      "a\r\nb\r\r\n\n",                                                             // CR LF is one character
      "e\xCC\x81\xCC\xA7 o\xCC\x88",                                                // combining marks
      "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB",                           // three regional indicators
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!",  // a family of three
      "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8\xEA\xB0\x80",                           // Hangul jamo, then a syllable
      "a\xE2\x82 b\xF0\x9F\x98",            // sequences cut short, one at the end
      "\xE0\x80\xFF\xC0\xAF\xED\xA0\x80x",  // overlong, invalid, surrogate
      "\r\xCC\x81\xD8\x80\xD8\x80x",        // a mark after CR; prepended marks
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::size_t whole = graphemeCount(text);
    EXPECT_EQ(countInPieces(text, {}), whole);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) EXPECT_EQ(countInPieces(text, {cut}), whole) << cut;
  }
  std::mt19937 random(7);
  std::string joined;
  for (int i = 0; i < 200; ++i) joined += texts[random() % texts.size()];
  for (int round = 0; round < 50; ++round) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = random() % 8; at < joined.size(); at += 1 + random() % 16) cuts.push_back(at);
    EXPECT_EQ(countInPieces(joined, cuts), graphemeCount(joined));
  }
}

// A cluster longer than the counter holds (marks upon marks, an emoji
// sequence of hundreds, a run of Hangul trailing jamo) counts as one
// whatever the pieces, and the counter keeps little of it: a file of one
// endless cluster costs neither its size in memory nor time that grows
// with the square of it.
TEST(GraphemeCounter, AClusterOfAnyLengthIsOneAndHeldInLittleMemory) {
  const auto repeated = [](std::string_view unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
  };
  const std::vector<std::string> clusters = {
      "a" + repeated("\xCC\x81", 5000),                                     // combining acute accents
      repeated("\xF0\x9F\x91\xA8\xE2\x80\x8D", 1000) + "\xF0\x9F\x91\xA9",  // man, joiner, ... woman
      "\xE1\x84\x80\xE1\x85\xA1" + repeated("\xE1\x86\xA8", 3000),          // Hangul L V, then T upon T
  };
  for (const std::string& cluster : clusters) {
    const std::string text = "b" + cluster + "x" + cluster;
    ASSERT_EQ(graphemeCount(text), 4u);
    for (const std::size_t piece : {std::size_t{5}, std::size_t{1000}, text.size()}) {
      SCOPED_TRACE(piece);
      GraphemeCounter counter;
      std::size_t mostHeld = 0;
      for (std::size_t from = 0; from < text.size(); from += piece) {
        counter.add(std::string_view(text).substr(from, piece));
        mostHeld = std::max(mostHeld, counter.heldBytes());
      }
      EXPECT_EQ(counter.count(), 4u);
      EXPECT_LE(mostHeld, GraphemeCounter::maxHeldClusterBytes + 3);
    }
  }
}

}  // namespace
}  // namespace sorvenix::platform::text
