/*
 * Runs queries over small hand-built indexes and compares the matched entries, tiers and case
 * flags with written-out answers. Most Matcher tests go through Tree, which compiles the query,
 * records the entries under the index lock and turns the ids back into paths; a few set up a
 * Matcher by hand to control its tables or application states. The CompiledQuery tests check the
 * flat layout the matcher reads and which path literals get a table. The last test checks globs
 * against Python's fnmatch on random names and is skipped when Python cannot run.
 */
#include "SorvenixCore/search/Matcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SorvenixCore/IndexFixtures.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "Support/TextBytes.hpp"

namespace sorvenix::core {
namespace {

// A small index under the root "/" built from absolute paths; folders are
// the paths ending in "/".
class Tree {
 public:
  Tree() : index_("/") {}

  FileIndex& index() { return index_; }

  // Takes the index lock itself, so tests that lock the index for a Matcher of their own add their
  // paths first.
  std::int32_t add(const std::string& path) {
    std::lock_guard lock(index_.lock);
    return addLocked(path);
  }

  std::int32_t id(const std::string& path) const { return tree_[path]; }

  // Records every entry (root excluded) through a matcher of the query.
  SearchResult search(const std::string& text) {
    const Query query(text);
    const CompiledQuery compiled(query);
    // Held from building the matcher until the last entry is recorded, since the matcher, the
    // application cache and the name view all read the index.
    std::lock_guard lock(index_.lock);
    Matcher matcher(compiled, index_);
    const AppCache& apps = index_.installedApps();
    matcher.useApps(apps.places, apps.state);
    SearchResult result;
    index_.withNameView([&](const NameView& view) {
      for (std::int64_t e = 1; e < index_.count(); ++e) matcher.record(e, view, index_, result);
      return 0;
    });
    return result;
  }

  // The paths of the entries the query matches, in id order, joined by " ".
  std::string matching(const std::string& text) {
    std::string out;
    // search has released the index lock by the time it returns, so locking again for each path
    // does not lock twice. The loop binds to a member of the returned result, which keeps that
    // temporary alive to the end of the loop.
    for (const std::int32_t id : search(text).ids) {
      std::lock_guard lock(index_.lock);
      out += (out.empty() ? "" : " ") + index_.path(id);
    }
    return out;
  }

 private:
  std::int32_t addLocked(const std::string& path) { return tree_.add(path); }

  // Stays declared before tree_, whose initializer takes a reference to it; members are built in
  // declaration order.
  FileIndex index_;
  testing::TreeBuilder tree_{index_};
};

struct MatchCase {
  const char* query;
  const char* matches;  // paths, in id order
};

// Compares whole strings, so a case fails on a missing path, an extra one or a different order; an
// empty expectation means that nothing matches.
void expectMatches(Tree& tree, std::initializer_list<MatchCase> cases) {
  for (const MatchCase& c : cases) EXPECT_EQ(tree.matching(c.query), c.matches) << "query: " << c.query;
}

TEST(Matcher, Extensions) {
  Tree t;
  for (const char* p : {"/Report.PDF", "/a.b.pdf", "/.pdf", "/pdf", "/a.pdf.zip", "/a.tar.gz", "/a.doc", "/x."}) {
    t.add(p);
  }
  // The extension is what follows the last dot, provided something precedes that dot: "/.pdf" and
  // "/pdf" have none, and "a.tar.gz" answers to "gz" but not to "tar.gz". The negated query
  // returns exactly the other six of the eight entries.
  expectMatches(t, {
                       {"ext:pdf", "/Report.PDF /a.b.pdf"},
                       {"ext:.PDF", "/Report.PDF /a.b.pdf"},
                       {"ext:gz", "/a.tar.gz"},
                       {"ext:tar.gz", ""},
                       {"ext:pdf;doc", "/Report.PDF /a.b.pdf /a.doc"},
                       {"ext:pdf|doc", "/Report.PDF /a.b.pdf /a.doc"},
                       {"!ext:pdf", "/.pdf /pdf /a.pdf.zip /a.tar.gz /a.doc /x."},
                       {"ext:pdf report", "/Report.PDF"},
                   });
}

TEST(Matcher, GlobsAndText) {
  Tree t;
  // The literals are split after some hex escapes because a following "c" is itself a hex digit
  // and would be read as part of the escape.
  for (const char* p : {"/a.pdf", "/a.pdf.zip", "/report1", "/Report2", "/myreport", "/abc",
                        "/a\xE2\x82\xAC"
                        "c",
                        "/ac", "/abbc",
                        "/\xC3\x89"
                        "clair"}) {
    t.add(p);
  }
  // A glob has to cover the whole name, so "*.pdf" leaves out "/a.pdf.zip" and "report*" leaves
  // out "/myreport", while the plain text REPORT is found anywhere in a name. "?" takes one
  // character, not one byte: the three bytes of the euro sign fit it, but the empty gap in "/ac"
  // and the two letters in "/abbc" do not.
  expectMatches(t, {
                       {"*.pdf", "/a.pdf"},
                       {"report*", "/report1 /Report2"},
                       {"a?c",
                        "/abc /a\xE2\x82\xAC"
                        "c"},
                       {"*\xC3\xA9*",
                        "/\xC3\x89"
                        "clair"},  // the stored folded form
                       {"\xC3\x89"
                        "CLAIR",
                        "/\xC3\x89"
                        "clair"},
                       {"case:*\xC3\x89*",
                        "/\xC3\x89"
                        "clair"},
                       {"case:*\xC3\xA9*", ""},
                       {"REPORT", "/report1 /Report2 /myreport"},
                       {"case:Report", "/Report2"},
                   });
  EXPECT_EQ(t.search("*").ids.size(), 10u);
}

TEST(Matcher, CaseKindsAndNegation) {
  Tree t;
  for (const char* p : {"/README.md", "/Readme.md", "/docs/", "/docs.txt", "/docs/inner/"}) t.add(p);
  // Text without a slash is looked up in the entry's own name only: "dir:doc" finds "/docs" but
  // not "/docs/inner", whose name is "inner".
  expectMatches(t, {
                       {"case:README", "/README.md"},
                       {"readme", "/README.md /Readme.md"},
                       {"folder:", "/docs /docs/inner"},
                       {"dir:doc", "/docs"},
                       {"file:", "/README.md /Readme.md /docs.txt"},
                       {"!folder:", "/README.md /Readme.md /docs.txt"},
                       {"folder:in|readme", "/docs/inner"},  // the alternative inherits the kind
                       {"docs !txt", "/docs"},
                   });
}

TEST(Matcher, PathLiterals) {
  Tree t;
  // Folders along a path become entries too, which is why "path:other" below expects "/Other"
  // besides the file in it.
  for (const char* p : {"/Users/Me/Docs/a.txt", "/Users/Me/b.txt", "/Other/docs.txt"}) t.add(p);
  // The glob has 14 + 60 + 1 = 75 positions, beyond the 63 that still get a table. On longName the
  // 60 "?" take the 60 "x" and the final "*" takes ".txt".
  std::string longGlob = "/users/*/docs/";
  longGlob += std::string(60, '?');
  longGlob += "*";
  std::string longName = "/Users/Me/Docs/" + std::string(60, 'x') + ".txt";
  t.add(longName);
  expectMatches(t, {
                       {"docs/a", "/Users/Me/Docs/a.txt"},
                       {"case:Docs/a", "/Users/Me/Docs/a.txt"},
                       {"case:docs/a", ""},
                       {"/users/*/b.txt", "/Users/Me/b.txt"},
                       {"path:other", "/Other /Other/docs.txt"},
                       {longGlob.c_str(), longName.c_str()},
                   });
  // Without tables every path literal is decided on the entry's path; the
  // long glob never gets a table.
  const CompiledQuery compiled{Query(longGlob + " docs/a")};
  // path numbers the tables, not the literals: the long glob has -1 and uses up no number, so
  // "docs/a", although the second literal, gets table 0.
  EXPECT_EQ(compiled.literals[0].path, -1);
  EXPECT_EQ(compiled.literals[1].path, 0);
  ASSERT_EQ(compiled.pathLiterals.size(), 1u);
  EXPECT_EQ(compiled.pathLiterals[0].folded, "docs/a");
}

TEST(Matcher, PathTablesDecideTheirLiterals) {
  Tree t;
  const std::int32_t a = t.add("/x/a");
  const std::int32_t b = t.add("/y/b");
  const CompiledQuery compiled{Query("x/")};
  std::lock_guard lock(t.index().lock);
  Matcher matcher(compiled, t.index());
  // A deliberately contrary table shows that the table, not the path, decides.
  std::vector<std::uint8_t> table(static_cast<std::size_t>(t.index().count()), 0);
  // By its path "/x/a" would match "x/" and "/y/b" would not; the table marks only b, so a result
  // of b alone can come from nowhere else.
  table[static_cast<std::size_t>(b)] = 1;
  matcher.pathTables = table;
  // A table has one byte per entry, so the stride is the entry count; with a single path literal
  // it equals the whole table's length.
  matcher.pathStride = t.index().count();
  SearchResult r;
  t.index().withNameView([&](const NameView& view) {
    matcher.record(a, view, t.index(), r);
    matcher.record(b, view, t.index(), r);
    return 0;
  });
  EXPECT_EQ(r.ids, (std::vector<std::int32_t>{b}));
}

TEST(Matcher, TiersAndCaseFlags) {
  Tree t;
  const std::int32_t report = t.add("/Report.pdf");
  const std::int32_t mine = t.add("/my_report");
  const std::int32_t txt = t.add("/Report.txt");
  const std::int32_t lower = t.add("/report.txt");
  // "E" with a combining acute, followed by an already composed "é", so one name mixes both
  // spellings.
  const std::int32_t decomposed = t.add("/E\xCC\x81t\xC3\xA9 report");

  // "Report.pdf" gets tier 0, the term being the whole name up to the extension; "my_report" gets
  // 3, the term coming later in the name. The query has no capital, so no case flags are kept.
  // "!zzz" excludes nothing here.
  const SearchResult graded = t.search("report !zzz");
  EXPECT_EQ(graded.ids, (std::vector<std::int32_t>{report, mine, txt, lower, decomposed}));
  EXPECT_EQ(graded.tiers, (std::vector<std::uint8_t>{0, 3, 0, 0, 3}));
  EXPECT_TRUE(graded.caseExact.empty());

  // A capital in the query brings one flag per match, in the order of ids: true for "Report.pdf"
  // and "Report.txt", false for names that hold only "report".
  const SearchResult cased = t.search("Report !zzz");
  EXPECT_EQ(cased.caseExact, (std::vector<bool>{true, false, true, false, false}));

  const SearchResult composed = t.search("\xC3\x89t\xC3\xA9");  // the raw name is compared composed
  EXPECT_EQ(composed.ids, (std::vector<std::int32_t>{decomposed}));
  EXPECT_EQ(composed.caseExact, (std::vector<bool>{true}));
  EXPECT_EQ(composed.tiers, (std::vector<std::uint8_t>{1}));

  // A query of negated terms alone has no text to grade by, so all five entries match and tiers
  // stays empty.
  const SearchResult negatedOnly = t.search("!zzz");
  EXPECT_EQ(negatedOnly.ids.size(), 5u);
  EXPECT_TRUE(negatedOnly.tiers.empty());
}

TEST(CompiledQuery, LaysOutBytesAndRanges) {
  const CompiledQuery c{Query("ext:pdf;doc|*.TXT Report")};
  ASSERT_FALSE(c.bytes.empty());
  EXPECT_EQ(c.bytes[0], 0);
  // Ranges are half-open, so lowerBound equals upperBound for an empty text.
  auto text = [&](CompiledQuery::Range r) {
    return std::string(c.bytes.begin() + r.lowerBound, c.bytes.begin() + r.upperBound);
  };
  ASSERT_EQ(c.clauses.size(), 2u);
  // The "|" keeps the first two literals in one clause and the space starts a second: literals 0
  // and 1, then literal 2. Ranges count different things: those of clauses count literals,
  // extensions counts extensionRanges, glob counts patterns, and the remaining ones count bytes.
  EXPECT_EQ(c.clauses[0], (CompiledQuery::Range{0, 2}));
  EXPECT_EQ(c.clauses[1], (CompiledQuery::Range{2, 3}));
  ASSERT_EQ(c.extensionRanges.size(), 2u);
  EXPECT_EQ(text(c.extensionRanges[0]), "pdf");
  EXPECT_EQ(text(c.extensionRanges[1]), "doc");
  EXPECT_EQ(c.literals[0].extensions, (CompiledQuery::Range{0, 2}));
  EXPECT_FALSE(c.literals[0].hasText);
  // No extension list is nullopt rather than an empty range, so the two can be told apart.
  EXPECT_EQ(c.literals[1].extensions, std::nullopt);
  ASSERT_EQ(c.literals[1].glob, (CompiledQuery::Range{0, 2}));
  // "*.TXT" becomes two patterns: a star without bytes, then the folded text ".txt".
  EXPECT_EQ(c.patterns[0].kind, CompiledQuery::Pattern::Kind::star);
  EXPECT_EQ(c.patterns[0].bytes, (CompiledQuery::Range{}));
  EXPECT_EQ(text(c.patterns[1].bytes), ".txt");
  EXPECT_TRUE(c.literals[1].hasText);
  EXPECT_EQ(text(c.literals[2].folded), "report");
  EXPECT_EQ(text(c.literals[2].raw), "Report");
  // The raw spelling is stored directly behind the folded one.
  EXPECT_EQ(c.literals[2].raw.lowerBound, c.literals[2].folded.upperBound);
  EXPECT_EQ(text(*c.primary), "report");
  // Only "Report" counts as a case term; the capitals in the glob "*.TXT" add none.
  ASSERT_EQ(c.caseTerms.size(), 1u);
  EXPECT_EQ(text(c.caseTerms[0]), "Report");
  for (const auto& l : c.literals) EXPECT_EQ(l.path, -1);

  // Even an empty query keeps the leading zero byte, so bytes is not empty.
  const CompiledQuery empty{Query("")};
  EXPECT_EQ(empty.bytes, (std::vector<std::uint8_t>{0}));
  EXPECT_TRUE(empty.literals.empty() && empty.clauses.empty() && !empty.primary);
}

TEST(CompiledQuery, PathTablesStayWithinTheBudget) {
  // A glob of exactly 63 positions gets a table, one of 64 does not.
  EXPECT_EQ(CompiledQuery(Query("a/" + std::string(60, 'b') + "*")).literals[0].path, 0);
  EXPECT_EQ(CompiledQuery(Query("a/" + std::string(61, 'b') + "*")).literals[0].path, -1);

  // Many path terms on a large index: the first keeps its table, the rest
  // are matched on each entry's path.
  std::string many;
  // Gives "d0/ d1/ ... d49/ ", fifty path terms separated by spaces.
  for (int i = 0; i < 50; ++i) many += "d" + std::to_string(i) + "/ ";
  // The second argument is the entry count. At one byte per entry, fifty tables would take 500 MB
  // for 10,000,000 entries, but only 50 KB for the 1,000 used further down.
  const CompiledQuery big(Query(many), 10'000'000);
  EXPECT_EQ(big.literals[0].path, 0);
  EXPECT_EQ(big.pathLiterals.size(), 1u);

  const CompiledQuery small(Query(many), 1000);
  EXPECT_EQ(small.pathLiterals.size(), 50u);

  // A path term too long for its automaton is matched on each path.
  const CompiledQuery longTerm(Query("a/" + std::string(70'000, 'x')));
  EXPECT_EQ(longTerm.literals[0].path, -1);
  EXPECT_TRUE(longTerm.pathLiterals.empty());
}

TEST(Matcher, InstalledApplicationsByTheWalk) {
  Tree t;
  t.index().appLocations = {"/Applications", "/System/Applications", "/Users/me/Applications",
                            "/System/Library/CoreServices/Applications"};
  t.index().appExtras = {"/System/Library/CoreServices/Finder.app"};
  t.index().appSuffix = ".app";
  // "Xcode.app" enters the index only as a folder on the way to "Instruments.app"; it counts as an
  // application, while the bundle nested inside it does not. ".app" has nothing before the suffix
  // and "Stray.app" lies in no listed location. "Tool.APP" counts although it is a file and in
  // capitals, and "Finder.app" through appExtras.
  for (const char* p : {"/Applications/Safari.app/", "/Applications/Utilities/Terminal.app/",
                        "/Applications/Xcode.app/Contents/Applications/Instruments.app/", "/Applications/.app/",
                        "/Applications/Tool.APP", "/Users/me/Stray.app/", "/System/Library/CoreServices/Finder.app/"}) {
    t.add(p);
  }
  const std::string expected =
      "/Applications/Safari.app /Applications/Utilities/Terminal.app /Applications/Xcode.app /Applications/Tool.APP "
      "/System/Library/CoreServices/Finder.app";
  EXPECT_EQ(t.matching("app:"), expected);
  EXPECT_EQ(t.matching("app:term"), "/Applications/Utilities/Terminal.app");

  // Without the cache's states the walk decides the same.
  const CompiledQuery compiled{Query("app:")};
  std::lock_guard lock(t.index().lock);
  Matcher matcher(compiled, t.index());
  const AppPlaces places = t.index().appPlaces();
  matcher.useApps(places);
  SearchResult r;
  t.index().withNameView([&](const NameView& view) {
    for (std::int64_t e = 1; e < t.index().count(); ++e) matcher.record(e, view, t.index(), r);
    return 0;
  });
  // Joined by hand, as Tree::matching would take the lock this test already holds.
  std::string paths;
  for (const std::int32_t id : r.ids) paths += (paths.empty() ? "" : " ") + t.index().path(id);
  EXPECT_EQ(paths, expected);
}

// ---- glob against Python's fnmatch ----

// Runs a Python script with the given standard input; nothing when python3
// is missing or fails.
std::optional<std::string> runPython(const std::string& script, const std::string& input) {
  std::string pathTemplate = (std::filesystem::temp_directory_path() / "sorvenix-glob-XXXXXX").string();
  char* inputPath = pathTemplate.data();
  // mkstemp replaces the X's in place, so pathTemplate holds the real file name when the command
  // is put together below.
  const int fd = mkstemp(inputPath);
  if (fd < 0) return std::nullopt;
  close(fd);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python starts reading it.
  std::ofstream(inputPath, std::ios::binary) << input;
  // The script is passed inside single quotes, so it must not contain one itself; the script below
  // uses double quotes throughout.
  const std::string command = "python3 -c '" + script + "' < '" + pathTemplate + "' 2>/dev/null";
  std::string output;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    const int status = pclose(p);
    unlink(inputPath);
    // A failed run counts as no answer even when some output has already arrived.
    if (status != 0) return std::nullopt;
    return output;
  }
  unlink(inputPath);
  return std::nullopt;
}

using sorvenix::testing::hex;

TEST(Matcher, GlobAgreesWithPythonFnmatch) {
  // Names and patterns over ASCII, two- three- and four-byte characters.
  const std::vector<std::string> characters{
      "a", "b", "A", ".", "\xC3\xA9", "\xC3\x89", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::mt19937 rng(3);
  auto randomText = [&](std::size_t maxLength, bool wildcards) {
    std::string s;
    const std::size_t length = rng() % (maxLength + 1);
    for (std::size_t i = 0; i < length; ++i) {
      // With wildcards there are 8 + 3 = 11 choices: 0 to 7 pick a character, 8 gives "?", and
      // both 9 and 10 give "*", which makes "*" twice as likely as "?".
      const std::size_t k = rng() % (characters.size() + (wildcards ? 3 : 0));
      s += k < characters.size() ? characters[k] : (k == characters.size() ? "?" : "*");
    }
    return s;
  };
  struct Case {
    std::string name;
    std::string pattern;  // as typed, with "*" or "?"
    bool caseSensitive;
  };
  std::vector<Case> cases;
  while (cases.size() < 2000) {
    // Braces evaluate their items from left to right, so the draws come in a fixed order and the
    // seed gives the same cases on each run.
    Case c{randomText(7, false), randomText(5, true), rng() % 2 == 0};
    // Without a wildcard the query would be plain text, found anywhere in the name, whereas
    // fnmatch compares the whole name. An empty pattern becomes "*".
    if (c.pattern.find_first_of("*?") == std::string::npos) c.pattern += "*";
    cases.push_back(std::move(c));
  }

  // Python decides on the name as the matcher sees it: case-insensitive
  // literals lower only A-Z of the name and fold the pattern fully.
  std::string input;
  for (const Case& c : cases) {
    // An empty name would leave a line with two fields and break the three-way split in the
    // script, so "-" holds its place and is stripped there. The pattern needs no such mark, as it
    // has at least one wildcard. Hex keeps the fields free of spaces.
    input += (c.name.empty() ? "-" : hex(c.name)) + " " + hex(c.pattern) + " " + (c.caseSensitive ? "1" : "0") + "\n";
  }
  const std::string script =
      "import sys, fnmatch, unicodedata\n"
      "for line in sys.stdin:\n"
      "    n, p, cs = line.split()\n"
      "    n = bytes.fromhex(n.strip(\"-\")).decode(); p = bytes.fromhex(p).decode()\n"
      "    if cs == \"0\":\n"
      "        n = \"\".join(ch.lower() if \"A\" <= ch <= \"Z\" else ch for ch in n)\n"
      "        p = unicodedata.normalize(\"NFC\", p).lower()\n"
      "    print(1 if fnmatch.fnmatchcase(n, p) else 0)\n";
  const std::optional<std::string> output = runPython(script, input);
  if (!output) GTEST_SKIP() << "python3 is not available";

  std::istringstream answers(*output);
  for (const Case& c : cases) {
    int expected = -1;
    answers >> expected;
    const CompiledQuery compiled{Query((c.caseSensitive ? "case:" : "") + c.pattern)};
    ASSERT_EQ(compiled.literals.size(), 1u) << c.pattern;
    // A default Matcher given just these three parts is enough for text(), which is called here
    // without an index.
    Matcher m;
    m.bytes = compiled.bytes;
    m.patterns = compiled.patterns;
    m.literals = compiled.literals;
    const auto& lit = compiled.literals[0];
    const bool got = m.text(lit, reinterpret_cast<const std::uint8_t*>(c.name.data()),
                            static_cast<std::int64_t>(c.name.size()), !c.caseSensitive);
    ASSERT_EQ(got, expected == 1) << "name " << c.name << " pattern " << c.pattern << " case " << c.caseSensitive;
  }
}

}  // namespace
}  // namespace sorvenix::core
