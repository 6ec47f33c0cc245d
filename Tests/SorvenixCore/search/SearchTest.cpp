// The text search: plain words by the pool scan, everything else by the
// query search, against brute force on generated trees.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "SorvenixCore/IndexFixtures.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "SorvenixCore/SearchOracle.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {
namespace {

using testing::expectSameResult;
using testing::isAscendingSubset;
using testing::matcherOracle;
using testing::NameForms;
using testing::plainOracle;
using testing::TreeBuilder;

// The result as "relative/path:tier" (":case" appended when flagged),
// space-separated, in result order.
std::string describeResult(FileIndex& index, const SearchResult& r) {
  std::ostringstream out;
  const std::string prefix = index.root + "/";
  for (std::size_t i = 0; i < r.ids.size(); ++i) {
    if (i > 0) out << ' ';
    out << index.path(r.ids[i]).substr(prefix.size()) << ':' << int{r.tiers.at(i)};
    if (!r.caseExact.empty() && r.caseExact[i]) out << ":case";
  }
  return out.str();
}

TEST(TextSearch, GradesNamesAndLeavesOutRootAndTombstones) {
  FileIndex index("/home/report");
  std::lock_guard lock(index.lock);
  TreeBuilder tree(index);
  for (const char* path :
       {"foobar", "abc", "Report.PDF", "my_report", "report.txt", "R\xC3\xA9sum\xC3\xA9.pdf",
        "Re\xCC\x81sume\xCC\x81 old.pdf", "docs/Report.PDF", "gone/report", "home", "xfoo", "barx"}) {
    tree.add(path);
  }
  const std::int32_t gone = tree["gone"];
  const std::int32_t home = tree["home"];
  index.markDeleted(std::span(&gone, 1), true);
  index.markDeleted(std::span(&home, 1), true);

  struct Case {
    const char* text;
    const char* expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", ""},
           {"   ", ""},
           {"home", ""},  // in the root path and a tombstone only
           {"gone", ""},
           {"bar foo", "foobar:3"},
           {"foo", "foobar:1 xfoo:3"},
           {"ab bc", "abc:1"},
           {"report", "Report.PDF:0 my_report:3 report.txt:0 docs/Report.PDF:0"},
           {"report report", "Report.PDF:0 my_report:3 report.txt:0 docs/Report.PDF:0"},
           {"REPORT", "Report.PDF:0 my_report:3 report.txt:0 docs/Report.PDF:0"},
           {"Report", "Report.PDF:0:case my_report:3 report.txt:0 docs/Report.PDF:0:case"},
           {"r\xC3\xA9sum\xC3\xA9", "R\xC3\xA9sum\xC3\xA9.pdf:0 Re\xCC\x81sume\xCC\x81 old.pdf:1"},
           {"R\xC3\xA9sum\xC3\xA9 OLD", "Re\xCC\x81sume\xCC\x81 old.pdf:1"},
           {"R\xC3\xA9sum\xC3\xA9", "R\xC3\xA9sum\xC3\xA9.pdf:0:case Re\xCC\x81sume\xCC\x81 old.pdf:1:case"},
           {"pdf !report", "R\xC3\xA9sum\xC3\xA9.pdf:3 Re\xCC\x81sume\xCC\x81 old.pdf:3"},
       }) {
    EXPECT_EQ(describeResult(index, index.search(c.text)), c.expected) << "text: \"" << c.text << '"';
  }
  // "xfoo" and "barx" lie side by side in the pool, with only a 0 byte between.
  EXPECT_EQ(describeResult(index, index.search(std::string("foo\0bar", 7))), "");
  EXPECT_EQ(describeResult(index, index.search(std::string("foo\0bar !zz", 11))), "");
}

// Names made of parts that exercise folding: capitals, composed and
// decomposed accents, a sharp s, Han characters, dots and blanks.
const char* const nameParts[] = {
    "report",
    "Report",
    "REPORT",
    "r\xC3\xA9sum\xC3\xA9",
    "R\xC3\xA9sum\xC3\xA9",
    "re\xCC\x81sume\xCC\x81",
    "caf\xC3\xA9",
    "Cafe\xCC\x81",
    "notes",
    ".txt",
    ".pdf",
    "-",
    "_",
    "2024",
    " ",
    "a",
    "b",
    "ab",
    "bc",
    "x.y",
    "Stra\xC3\x9F"
    "e",
    "\xC3\x89T\xC3\x89",
    // Last, so that large trees can leave it out: Han names make the search
    // prepare their romanized spellings, which takes long on many names.
    "\xE6\x97\xA5\xE6\x9C\xAC",
};

// Query words: most occur in the names, in several cases and spellings.
const char* const queryWords[] = {
    "report",
    "REPORT",
    "Report",
    "r\xC3\xA9sum\xC3\xA9",
    "R\xC3\xA9SUM\xC3\xA9",
    "re",
    "port",
    "caf\xC3\xA9",
    "Caf\xC3\xA9",
    "a",
    "ab",
    "bc",
    ".pdf",
    "2024",
    "x.y",
    "\xE6\x97\xA5\xE6\x9C\xAC",
    "stra\xC3\x9F"
    "e",
    "\xC3\xA9t\xC3\xA9",
    "zz",
    "t-2",
    "1",
    "E",
    "T\xC3\x89",
};

// Queries that the query search answers: the needle prefilter (with names
// it finds raw and names it leaves to their folded form), alternatives and
// negation over every entry; the first three cover each way.
const char* const otherQueries[] = {
    "!report pdf",
    "Report|caf\xC3\xA9",
    "!a",
    "case:R\xC3\xA9sum\xC3\xA9",
    "ext:pdf report",
    "*.pdf",
    "folder:a",
    "re*rt",
    "case:Report",
    "r\xC3\xA9sum\xC3\xA9 !2024",
    "file:ab bc",
    "ext:txt note",  // needles of one length: the word's, not the extension's
};

// A name of 1 to maxParts parts; with numbers, a number from 0 ..< numbers
// keeps names distinct, so the pool grows.
std::string randomName(std::mt19937& rng, int maxParts, std::uint32_t numbers, bool han) {
  std::string name;
  const int k = 1 + static_cast<int>(rng() % static_cast<std::uint32_t>(maxParts));
  const std::size_t parts = std::size(nameParts) - (han ? 0 : 1);
  for (int i = 0; i < k; ++i) name += nameParts[rng() % parts];
  // Half of the numbers go first, so that extensions and name starts vary.
  if (numbers > 0) {
    const std::string number = std::to_string(rng() % numbers);
    name = rng() % 2 ? number + "-" + name : name + "-" + number;
  }
  return name;
}

// folders x files entries below the root, appended a folder listing at a
// time. With a vocabulary, file names are drawn from it, so names repeat;
// Han names only in trees without one (small ones).
void fillTree(FileIndex& index, std::mt19937& rng, int folders, int files, int maxParts,
              const std::vector<std::string>& vocabulary = {}) {
  NameBatch batch;
  const bool han = vocabulary.empty();
  for (int f = 0; f < folders; ++f) {
    batch.reset();
    batch.add(randomName(rng, 2, 0, han) + std::to_string(f), true, false);
    const std::int32_t folder = index.append(batch, 0);
    batch.reset();
    for (int i = 0; i < files; ++i) {
      const bool isDir = rng() % 8 == 0;
      batch.add(han ? randomName(rng, maxParts, 0, true) : vocabulary[rng() % vocabulary.size()], isDir, false);
    }
    index.append(batch, folder);
  }
}

// count distinct long names (numbered, without Han).
std::vector<std::string> vocabulary(std::mt19937& rng, std::size_t count, int maxParts) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < count; ++i) words.push_back(randomName(rng, maxParts, 1'000'000, false));
  return words;
}

std::string randomQuery(std::mt19937& rng) {
  std::string text;
  const int k = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < k; ++i) text += std::string(i > 0 ? " " : "") + queryWords[rng() % std::size(queryWords)];
  return text;
}

// Checks a batch of queries on both processor counts against brute force.
void expectAgreement(FileIndex& index, std::mt19937& rng, int plainQueries, std::span<const char* const> others,
                     const char* tree) {
  const NameForms forms(index);
  std::vector<std::string> texts;
  for (int i = 0; i < plainQueries; ++i) texts.push_back(randomQuery(rng));
  texts.insert(texts.end(), others.begin(), others.end());
  for (const std::string& text : texts) {
    const Query query(text);
    const SearchResult expected = query.isPlain() ? plainOracle(index, forms, text) : matcherOracle(index, query);
    for (int processors : {1, 3}) {
      platform::ScopedProcessorCount count(processors);
      expectSameResult(index.search(text), expected,
                       std::string(tree) + " tree, \"" + text + "\" on " + std::to_string(processors) + " processors");
    }
  }
}

TEST(TextSearch, AgreesWithBruteForceInOneChunk) {
  std::mt19937 rng(3);
  FileIndex index("/r");
  std::lock_guard lock(index.lock);
  fillTree(index, rng, 40, 60, 4);
  const std::int32_t tombstone = 5;
  index.markDeleted(std::span(&tombstone, 1), true);
  ASSERT_LT(index.names.count(), 1 << 20);
  expectAgreement(index, rng, 60, otherQueries, "small");
}

// A pool of over 2 MiB and over 200,000 entries: the scan and the entries
// step both run in several chunks, how many depending on the processors.
TEST(TextSearch, AgreesWithBruteForceInManyChunks) {
  std::mt19937 rng(4);
  FileIndex index("/r");
  std::lock_guard lock(index.lock);
  fillTree(index, rng, 2000, 100, 0, vocabulary(rng, 75'000, 10));
  const std::int32_t tombstones[] = {7, 100'003, 200'001};
  index.markDeleted(tombstones, true);
  ASSERT_GE(index.names.count(), 2 << 20);
  ASSERT_GE(index.count(), 200'000);
  expectAgreement(index, rng, 10, std::span(otherQueries).first(3), "large");
}

// Searches after the first plain ones find entries through the names they
// matched (plain words and needles alike); entries appended, tombstoned or
// renumbered since must be found or left out all the same.
void expectAgreementAsTheIndexChanges(const std::vector<std::string>& words, std::span<const char* const> others) {
  std::mt19937 rng(5);
  FileIndex index("/r");
  std::lock_guard lock(index.lock);
  fillTree(index, rng, 40, 100, 0, words);
  expectAgreement(index, rng, 20, others, "fresh");
  // The table the second plain search started: from here on the searches
  // go through it and the entries appended after it.
  index.awaitEntriesByName();

  fillTree(index, rng, 2, 100, 0, words);  // a few appended
  std::vector<std::int32_t> tombstones;
  for (std::int32_t e = 3; e < index.count(); e += 97) tombstones.push_back(e);
  index.markDeleted(tombstones, true);
  expectAgreement(index, rng, 20, others, "appended to");

  fillTree(index, rng, 20, 100, 0, words);  // many appended
  expectAgreement(index, rng, 20, others, "grown");
  index.awaitEntriesByName();  // built for the grown index, stale once compacted

  index.compact();
  expectAgreement(index, rng, 20, others, "compacted");
}

TEST(TextSearch, AgreesWithBruteForceAsTheIndexChanges) {
  std::mt19937 rng(5);
  expectAgreementAsTheIndexChanges(vocabulary(rng, 3'000, 3), otherQueries);
}

// ASCII names, so that a needle leaves few of them (every name with a
// stored folded form is a candidate): the query search then decides only
// their entries.
TEST(TextSearch, NeedlesHeldByFewNamesAgreeAsTheIndexChanges) {
  std::mt19937 rng(6);
  std::vector<std::string> words;
  for (int i = 0; i < 3'000; ++i) {
    words.push_back((i % 3 ? "Report" : "notes") + std::to_string(rng() % 100'000) + (i % 2 ? ".pdf" : ".txt"));
  }
  const char* const needles[] = {"123 !pdf", "ext:pdf 42", "*99*", "!a 77", "77|88 !b", "case:Report1", "file:5 txt"};
  expectAgreementAsTheIndexChanges(words, needles);
}

TEST(TextSearch, CancelledSearchGivesAnAscendingSubset) {
  std::mt19937 rng(5);
  FileIndex index("/r");
  std::lock_guard lock(index.lock);
  fillTree(index, rng, 1300, 100, 0, vocabulary(rng, 30'000, 4));
  platform::ScopedProcessorCount count(3);
  // Plain words, the needle prefilter, every entry, a path table.
  for (const std::string text : {"re", "e", "report !zz", "!a", "r\xC3\xA9sum\xC3\xA9 t", "e /"}) {
    const SearchResult full = index.search(text);
    bool someCut = false;
    for (int allowed : {0, 1, 2, 3, 5, 8}) {
      std::atomic<int> polls{0};
      const SearchResult part = index.search(text, [&] { return ++polls > allowed; });
      EXPECT_TRUE(isAscendingSubset(part, full)) << text << " after " << allowed << " polls";
      someCut = someCut || part.ids.size() < full.ids.size();
    }
    EXPECT_TRUE(someCut) << text;
  }
}

}  // namespace
}  // namespace sorvenix::core
