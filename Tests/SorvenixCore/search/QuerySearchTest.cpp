// The query search: path literals by name narrowing, by path tables and on
// each entry's path agree; applications-only mode; one-entry matching.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "SorvenixCore/IndexFixtures.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "SorvenixCore/SearchOracle.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {
namespace {

using testing::expectSameResult;
using testing::matcherOracle;
using testing::TreeBuilder;

// Paths of the entries in the result, in result order, joined by " ".
std::string paths(FileIndex& index, const SearchResult& r) {
  std::string out;
  for (const std::int32_t id : r.ids) out += (out.empty() ? "" : " ") + index.path(id);
  return out;
}

// Whether the literal's text holds for the path bytes of entry e, as the
// matcher decides it without tables.
bool holdsOnPath(FileIndex& index, Query::Literal literal, std::int64_t e) {
  // A path table marks where the text holds, whether or not the literal is negated, so the
  // negation is dropped to ask the same question here. The literal is a copy, and the caller's
  // stays as it is.
  literal.negated = false;
  Query one;
  one.clauses = {{literal}};
  const CompiledQuery compiled(one);
  const Matcher matcher(compiled, index);
  // pathBytes already folds the path for a case-insensitive literal, which is why text() gets
  // false as its last argument and does not fold it again.
  const std::string path = index.pathBytes(e, !literal.caseSensitive);
  return matcher.text(compiled.literals.front(), reinterpret_cast<const std::uint8_t*>(path.data()),
                      static_cast<std::int64_t>(path.size()), false);
}

// Folder and file names with capitals, composed and decomposed accents.
const char* const folderNames[] = {"src",
                                   "Src",
                                   "docs",
                                   "DOCS",
                                   "old",
                                   "lib",
                                   "a b",
                                   "Caf\xC3\xA9",
                                   "Cafe\xCC\x81",
                                   "Stra\xC3\x9F"
                                   "e",
                                   "s\xC3\xA9"
                                   "c"};
// "mainxc" differs from "main.c" only at the dot, so a dot taken for a wildcard would show up as
// an extra match.
const char* const fileNames[] = {"main.c", "Main.c",         "a.txt",  "a.txt.bak",
                                 "b.TXT",  "readme",         "mainxc", "r\xC3\xA9sum\xC3\xA9.txt",
                                 "x",      "Caf\xC3\xA9.txt"};

// Path queries, each of which can go more than one way.
const char* const pathQueries[] = {
    "src/",
    "*/src/main.c",
    "*main.c",
    "*/docs/*.txt",
    "case:Caf\xC3\xA9/",
    "case:*/Caf\xC3\xA9/*.txt",
    "me/",
    "docs/ main",
    "!src/ main.c",
    "path:old",
    "*/s?c/*",
    "*/caf?/*",
    "src/ | docs/ x",
    "case:Src/*",
    "ext:txt a/",
    // Texts whose last piece names can end: within one name, across names,
    // from the root path, in either case and spelling.
    "path:old a",
    "src/main main",
    "b/s main",
    "b/src/main m",
    "me/src/m m",
    "c/a a",
    "!path:src main.c",
    "case:Src/Main main",
    "caf\xC3\xA9/r r",
    "case:Caf\xC3\xA9/x x",
    "docs/old/a.t a",
    "x/ma a|m",
};

void buildRandomTree(FileIndex& index, std::mt19937& rng) {
  TreeBuilder tree(index);
  for (int i = 0; i < 300; ++i) {
    std::string path;
    // Zero to three folders, so some files lie directly under the root.
    const int depth = static_cast<int>(rng() % 4);
    for (int d = 0; d < depth; ++d) path += std::string(folderNames[rng() % std::size(folderNames)]) + "/";
    tree.add(path + fileNames[rng() % std::size(fileNames)]);
  }
  for (const char* gone : {"old", "src/old", "docs"}) {
    const auto& ids = tree.ids();
    // The tree is random and may lack one of these paths, so each is looked up before it is
    // deleted. markDeleted takes a span, hence the local copy whose address can be given.
    if (auto it = ids.find(gone); it != ids.end()) {
      const std::int32_t id = it->second;
      index.markDeleted(std::span(&id, 1), true);
    }
  }
}

// The search, matches() and each path literal's table all give what the
// matcher gives on each entry's path bytes.
TEST(QuerySearch, PathRoutesAgree) {
  // The root's own path is part of each entry's path: "me/" holds for everything under "/Users/me"
  // but finds no such help under "/". Seeding inside the loop gives both roots the same sequence
  // of draws.
  for (const char* root : {"/Users/me", "/"}) {
    std::mt19937 rng(21);
    FileIndex index(root);
    std::lock_guard lock(index.lock);
    buildRandomTree(index, rng);
    for (const char* text : pathQueries) {
      const std::string context = std::string("root ") + root + ", query \"" + text + "\"";
      const Query query(text);
      const SearchResult expected = matcherOracle(index, query);
      expectSameResult(index.search(text), expected, context);

      std::vector<std::uint8_t> member(static_cast<std::size_t>(index.count()), 0);
      for (const std::int32_t id : expected.ids) member[static_cast<std::size_t>(id)] = 1;
      // Runs one step past the last entry on purpose: count() is not a valid entry and must not
      // match.
      for (std::int64_t e = 0; e <= index.count(); ++e) {
        const bool expectMatch = e < index.count() && member[static_cast<std::size_t>(e)];
        ASSERT_EQ(index.matches(e, query), expectMatch) << context << ", entry " << e;
      }

      // The entry count is passed so that the table budget is worked out for this index;
      // pathLiterals then holds just the literals that were granted a table.
      const CompiledQuery compiled(query, index.count());
      for (const Query::Literal& literal : compiled.pathLiterals) {
        // Globs and plain texts have separate table builders, and both must agree with the
        // decision made on the path itself.
        const std::vector<std::uint8_t> table = literal.glob ? index.pathGlobTable(literal) : index.pathTable(literal);
        ASSERT_EQ(table.size(), static_cast<std::size_t>(index.count()));
        for (std::int64_t e = 1; e < index.count(); ++e) {
          ASSERT_EQ(table[static_cast<std::size_t>(e)] != 0, holdsOnPath(index, literal, e))
              << context << ", literal \"" << literal.raw << "\", " << index.path(static_cast<std::int32_t>(e));
        }
      }
    }
  }
}

TEST(QuerySearch, PathTermsMatchWholePathsFromTheRoot) {
  FileIndex index("/Users/me");
  std::lock_guard lock(index.lock);
  TreeBuilder tree(index);
  for (const char* p : {"docs/a.txt", "docs/old/b.txt", "docs/a.txt.bak", "src/main.c", "lib/src/Main.c", "lib/xmain.c",
                        "\xC3\xA9t\xC3\xA9/x"}) {
    tree.add(p);
  }
  // The root path "/Users/me" precedes the name of each entry below it, so all of them contain
  // "me/"; the one subtracted is the root.
  EXPECT_EQ(index.search("me/").ids.size(), static_cast<std::size_t>(index.count() - 1));
  // In a path glob "*" also crosses slashes, which lets "docs/old/b.txt" in, and the glob must
  // reach the end of the path, which keeps "a.txt.bak" out.
  EXPECT_EQ(paths(index, index.search("*/docs/*.txt")), "/Users/me/docs/a.txt /Users/me/docs/old/b.txt");
  EXPECT_EQ(paths(index, index.search("*/src/main.c")), "/Users/me/src/main.c /Users/me/lib/src/Main.c");
  EXPECT_EQ(paths(index, index.search("case:*/src/main.c")), "/Users/me/src/main.c");
  EXPECT_EQ(paths(index, index.search("*main.c")),
            "/Users/me/src/main.c /Users/me/lib/src/Main.c /Users/me/lib/xmain.c");
  // "?" stands for one character, so each two-byte "é" takes one. The folder itself does not
  // match, since the pattern wants a further slash after it.
  EXPECT_EQ(paths(index, index.search("*/?t?/*")), "/Users/me/\xC3\xA9t\xC3\xA9/x");
  EXPECT_EQ(paths(index, index.search("/Users/*")), paths(index, index.search("me/")));
}

// A name condition leaving 20,000 entries is narrowed; one more and the path
// tables answer: the same entries either way.
TEST(QuerySearch, NarrowedAndTableRoutesGiveTheSameResult) {
  std::vector<int> polls;  // by the search of "*/src/main.c", per k
  for (const int k : {20'000, 20'001}) {
    FileIndex index("/r");
    std::lock_guard lock(index.lock);
    NameBatch batch;
    // With one name per batch the id returned by append is that entry's own, so it can serve as
    // the parent in the next call.
    auto add = [&](std::string_view name, bool isDir, std::int32_t parent) {
      batch.reset();
      batch.add(name, isDir, false);
      return index.append(batch, parent);
    };
    for (int i = 0; i < k; ++i) {
      std::int32_t folder = add("p" + std::to_string(i), true, 0);
      // One "main.c" in five lies in a "src" or "Src" folder, alternating: i = 0 gives "src", 5
      // gives "Src", 10 gives "src" again. For k = 20,000 that is 2,000 files under each spelling,
      // enough for the case-sensitive query to differ from the others.
      if (i % 5 == 0) folder = add(i % 10 == 0 ? "src" : "Src", true, folder);
      add("main.c", false, folder);
    }
    // Contains "main.c" without ending in it, so it is no match for the globs and does not shift
    // their count of k names across the limit.
    add("main.cc", false, 0);
    for (const char* text : {"*/src/main.c", "*main.c", "src/ main.c", "case:Src/ main.c"}) {
      expectSameResult(index.search(text), matcherOracle(index, Query(text)),
                       std::string(text) + " with " + std::to_string(k) + " names");
    }
    std::atomic<int> count{0};
    // The counter never falls below zero, so the callback counts the checks and cancels nothing.
    index.search("*/src/main.c", [&] { return ++count < 0; });
    polls.push_back(count);
  }
  // The table route runs more cancellation checks than the narrowed one.
  EXPECT_GT(polls[1], polls[0]);
}

TEST(QuerySearch, ApplicationsOnlyDecidesTheInstalledApplications) {
  FileIndex index("/");
  std::lock_guard lock(index.lock);
  index.appLocations = {"/usr/share/applications"};
  index.appExtras = {"/opt/tool.desktop"};
  TreeBuilder tree(index);
  for (const char* p :
       {"usr/share/applications/b-tool.desktop", "usr/share/applications/editor.desktop",
        "usr/share/applications/a-tool.desktop", "tmp/tool.desktop", "home/tool.txt", "opt/tool.desktop"}) {
    tree.add(p);
  }
  // The three entries in the listed location count, and so does "/opt/tool.desktop" through
  // appExtras; "/tmp/tool.desktop" has the right suffix but lies in neither.
  const std::vector<std::int32_t> apps = index.installedApps().apps;
  ASSERT_EQ(apps.size(), 4u);
  for (const char* text : {"app:tool", "app: tool", "apps:TOOL"}) {
    const SearchResult all = matcherOracle(index, Query(text));
    std::vector<std::int32_t> inListOrder;
    // These queries return matches in the order of the installed list, which need not be id order,
    // so the oracle's ids are rearranged to that order before comparing. "editor.desktop" drops
    // out, leaving three of the four.
    for (const std::int32_t app : apps) {
      if (std::find(all.ids.begin(), all.ids.end(), app) != all.ids.end()) inListOrder.push_back(app);
    }
    EXPECT_EQ(index.search(text).ids, inListOrder) << text;
    EXPECT_EQ(inListOrder.size(), 3u) << text;
  }
  // These are compared with the oracle's result as it stands, without rearranging it by the
  // application list.
  for (const char* text : {"!app:tool", "app:tool|tool.txt", "!app: tool"}) {
    expectSameResult(index.search(text), matcherOracle(index, Query(text)), text);
  }
}

TEST(QuerySearch, MatchesOneEntry) {
  FileIndex index("/r");
  std::lock_guard lock(index.lock);
  TreeBuilder tree(index);
  const std::int32_t report = tree.add("docs/Report.pdf");
  const std::int32_t gone = tree.add("docs/report.txt");
  index.markDeleted(std::span(&gone, 1), true);
  struct Case {
    std::int64_t id;
    const char* text;
    bool expected;
  };
  // Besides ordinary hits and misses this covers ids that must be refused whatever the text: the
  // root, though its path "/r" contains "r", a negative id, a deleted entry and one past the end.
  // An empty query matches no entry here.
  for (const Case& c : std::initializer_list<Case>{
           {report, "report", true},
           {report, "docs/ ext:pdf", true},
           {report, "*/docs/*.pdf", true},
           {report, "case:report", false},
           {report, "!report", false},
           {report, "", false},
           {0, "r", false},
           {-1, "report", false},
           {gone, "report", false},
           {index.count(), "report", false},
       }) {
    EXPECT_EQ(index.matches(c.id, Query(c.text)), c.expected) << c.id << " \"" << c.text << '"';
  }
}

TEST(QuerySearch, CancelledQuerySearchGivesASubset) {
  FileIndex index("/r");
  std::lock_guard lock(index.lock);
  NameBatch batch;
  // Makes 300 folders of 500 files each, 150,300 entries below the root. File names repeat after
  // 97 numbers, so many entries share a name.
  for (int f = 0; f < 300; ++f) {
    batch.reset();
    batch.add("d" + std::to_string(f), true, false);
    const std::int32_t folder = index.append(batch, 0);
    batch.reset();
    for (int i = 0; i < 500; ++i) batch.add("n" + std::to_string(i % 97) + (i % 3 ? ".txt" : ".c"), false, false);
    index.append(batch, folder);
  }
  // Fixes the processor count for the rest of the test, so the work is not divided according to
  // the machine it runs on.
  platform::ScopedProcessorCount count(2);
  for (const char* text : {"d1/", "*/d2*.txt", "!n1", "n1 !c", "ext:c d"}) {
    const SearchResult full = index.search(text);
    for (int allowed : {0, 1, 2, 3, 4, 6, 9}) {
      std::atomic<int> polls{0};
      // The first "allowed" polls answer no and later ones answer yes, so 0 cancels at the very
      // first check and 3 at the fourth. Once cancelled it stays so, as the counter only grows.
      const SearchResult part = index.search(text, [&] { return ++polls > allowed; });
      // A cancelled search may miss entries, but what it returns must be in the full result and in
      // ascending order.
      EXPECT_TRUE(testing::isAscendingSubset(part, full)) << text << " after " << allowed << " polls";
    }
  }
}

}  // namespace
}  // namespace sorvenix::core
