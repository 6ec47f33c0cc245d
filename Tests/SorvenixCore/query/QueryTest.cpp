/*
 * Pins down the query language by writing parsed results as short strings and comparing them with
 * tables. The describe overloads turn literals, clauses and spans into that notation, the clause
 * one calling the literal one for each alternative. The tables go through Query, which maps
 * full-width signs as well as parsing; the last test drives QueryParser directly, to show what it
 * does without that mapping.
 */
#include "SorvenixCore/query/Query.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SorvenixCore/query/QueryParser.hpp"

namespace sorvenix::core {
namespace {

// A literal written compactly: !file:case:path:ext[a,b]:"folded"(raw) glob[a * ?]
// (raw only when it differs from folded).
std::string describe(const Query::Literal& l) {
  // The prefixes come out in this fixed order, whatever order the query had them in, so the
  // expected strings must keep to it.
  std::string s;
  if (l.negated) s += "!";
  switch (l.kind) {
    case Query::Kind::all:
      break;
    case Query::Kind::files:
      s += "file:";
      break;
    case Query::Kind::folders:
      s += "folder:";
      break;
    case Query::Kind::apps:
      s += "app:";
      break;
  }
  if (l.caseSensitive) s += "case:";
  if (l.inPath) s += "path:";
  // An absent list prints nothing, while a list that is present but empty would print "ext[]:", so
  // the two cannot be confused.
  if (l.extensions) {
    s += "ext[";
    for (std::size_t i = 0; i < l.extensions->size(); ++i) s += (i ? "," : "") + (*l.extensions)[i];
    s += "]:";
  }
  s += "\"" + l.folded + "\"";
  if (l.raw != l.folded) s += "(" + l.raw + ")";
  if (l.glob) {
    s += " glob[";
    for (std::size_t i = 0; i < l.glob->size(); ++i) {
      const Query::Pattern& p = (*l.glob)[i];
      if (i) s += " ";
      s += p.kind == Query::Pattern::Kind::star ? "*" : p.kind == Query::Pattern::Kind::one ? "?" : p.bytes;
    }
    s += "]";
  }
  return s;
}

// Clauses joined by " & ", alternatives by " | ".
std::string describe(const std::vector<std::vector<Query::Literal>>& clauses) {
  // No brackets are written, and "|" binds tighter than "&": "a|b c" is two clauses, of which the
  // first has two alternatives.
  std::string s;
  for (std::size_t c = 0; c < clauses.size(); ++c) {
    if (c) s += " & ";
    for (std::size_t i = 0; i < clauses[c].size(); ++i) s += (i ? " | " : "") + describe(clauses[c][i]);
  }
  return s;
}

// Spans as kind letter, location and, when not 1, "+length":
// m modifier, o op, q quote, w wildcard, x ignored.
std::string describe(const std::vector<Query::Span>& spans) {
  std::string s;
  for (const Query::Span& span : spans) {
    if (!s.empty()) s += " ";
    // The enum's number picks the letter, so the span kinds must keep the order modifier, op,
    // quote, wildcard, ignored; inserting one in the middle would mislabel those after it.
    s += "moqwx"[static_cast<int>(span.kind)];
    s += std::to_string(span.range.location);
    if (span.range.length != 1) s += "+" + std::to_string(span.range.length);
  }
  return s;
}

struct ParseCase {
  const char* text;
  const char* clauses;
  const char* spans;
};

TEST(Query, ParsesTheLanguage) {
  // Offsets count UTF-16 units of the text as typed. In "😀 !a" the emoji takes 0 and 1 and the
  // blank 2, so the "!" is o3. Of separators in a row only the last is an op, and only if
  // something follows: in "EXT:.PDF;;doc" the ";" at 8 is ignored and the one at 9 counts. A
  // modifier before the first alternative carries over to the next, as "folder:a|b" shows.
  const ParseCase cases[] = {
      // blanks, quotes
      {"", "", ""},
      {"   ", "", ""},
      {"\"\"", "", "q0 q1"},
      {"\"a b\"", "\"a b\"", "q0 q4"},
      {"a\"b c\"d", "\"ab cd\"", "q1 q5"},
      {"\"unterminated x", "\"unterminated x\"", "q0"},
      {"a\u3000b", "\"a\" & \"b\"", ""},
      // bars
      {"a|b c", "\"a\" | \"b\" & \"c\"", "o1"},
      {"a | b", "\"a\" | \"b\"", "o2"},
      {"a |b", "\"a\" | \"b\"", "o2"},
      {"a||b", "\"a\" | \"b\"", "x1 o2"},
      {"|a", "\"a\"", "x0"},
      {"a|", "\"a\"", "x1"},
      // negation
      {"!", "", "x0"},
      {"!a", "!\"a\"", "o0"},
      {"!!a", "!\"!a\"", "o0"},
      {"a|!b", "\"a\" | !\"b\"", "o1 o2"},
      {"file:!a", "file:\"!a\"", "m0+5"},
      // extension lists
      {"ext:pdf", "ext[pdf]:\"\"", "m0+4"},
      {"EXT:.PDF;;doc", "ext[pdf,doc]:\"\"", "m0+4 x8 o9"},
      {"ext:", "", "x0+4"},
      {"ext:;", "", "x0+4 x4"},
      {"ext:pdf|doc", "ext[pdf]:\"\" | ext[doc]:\"\"", "m0+4 o7"},
      {"ext:pdf|*.doc", "ext[pdf]:\"\" | \".doc\" glob[* .doc]", "m0+4 o7 w8"},
      {"ext:*", "ext[*]:\"\"", "m0+4"},
      {"ext:\"a;b\"", "ext[a;b]:\"\"", "m0+4 q4 q8"},
      {"file:ext:", "file:\"\"", "m0+5 x5+4"},
      // modifiers
      {"folder:a|b", "folder:\"a\" | folder:\"b\"", "m0+7 o8"},
      {"case:Foo|bar", "case:\"foo\"(Foo) | case:\"bar\"", "m0+5 o8"},
      {"file:a b", "file:\"a\" & \"b\"", "m0+5"},
      {"file:", "file:\"\"", "m0+5"},
      {"path:", "path:\"\"", "m0+5"},
      {"dir:x", "folder:\"x\"", "m0+4"},
      {"apps:x", "app:\"x\"", "m0+5"},
      {"foo:bar", "\"foo:bar\"", ""},
      {"FILE:x", "file:\"x\"", "m0+5"},
      {"file:case:Report", "file:case:\"report\"(Report)", "m0+5 m5+5"},
      {"\"file:\"x", "\"file:x\"", "q0 q6"},
      {"file\":\"x", "\"file:x\"", "q4 q6"},
      // paths and wildcards
      {"a/b", "path:\"a/b\"", ""},
      {"a\"/\"b", "path:\"a/b\"", "q1 q3"},
      {"*", "\"\" glob[*]", "w0"},
      {"\"*\"", "\"*\"", "q0 q2"},
      {"a*b?", "\"ab\" glob[a * b ?]", "w1 w3"},
      {"a**b", "\"ab\" glob[a * * b]", "w1 w2"},
      {"case:R*e", "case:\"re\"(Re) glob[R * e]", "m0+5 w6"},
      // full-width syntax
      {"\uFF01foo", "!\"foo\"", "o0"},
      {"foo\uFF01", "\"foo\uFF01\"", ""},
      {"ext\uFF1Apdf", "ext[pdf]:\"\"", "m0+4"},
      {"a\uFF0Fb", "path:\"a/b\"", ""},
      {"a\uFF5Cb", "\"a\" | \"b\"", "o1"},
      {"\"\uFF01\"", "\"\uFF01\"", "q0 q2"},
      {"x.ext\uFF1Apdf", "\"x.ext\uFF1Apdf\"", ""},
      // UTF-16 offsets, graphemes, composition
      {"ab ext:c", "\"ab\" & ext[c]:\"\"", "m3+4"},
      {"\U0001F600 !a", "\"\U0001F600\" & !\"a\"", "o3"},
      {"e\u0301|B", "\"\u00E9\" | \"b\"(B)", "o2"},
      {"R\u00C9SUM\u00C9", "\"r\u00E9sum\u00E9\"(R\u00C9SUM\u00C9)", ""},
  };
  for (const ParseCase& c : cases) {
    const Query q(c.text);
    EXPECT_EQ(describe(q.clauses), c.clauses) << "text: " << c.text;
    EXPECT_EQ(describe(q.spans), c.spans) << "text: " << c.text;
  }
}

TEST(Query, DerivedValues) {
  struct Case {
    const char* text;
    bool plain;
    const char* primary;  // describe() of the primary, "-" when absent
    std::vector<std::string> caseTerms;
  };
  // Negated terms, clauses with alternatives, paths, wildcards and bare extension lists are passed
  // over for the primary, so "a|b c" gives "c". The case terms are the raw spellings of terms
  // typed with capitals, except under "case:": "Foo bar" gives "Foo", "case:Foo" gives none.
  const Case cases[] = {
      {"", true, "-", {}},
      {"   ", true, "-", {}},
      {"foo bar", true, "\"foo\"", {}},
      {"Foo bar", true, "\"foo\"(Foo)", {"Foo"}},
      {"R\u00C9SUM\u00C9", true, "\"r\u00E9sum\u00E9\"(R\u00C9SUM\u00C9)", {"R\u00C9SUM\u00C9"}},
      {"case:Foo", false, "case:\"foo\"(Foo)", {}},
      {"!a b", false, "\"b\"", {}},
      {"a|b c", false, "\"c\"", {}},
      {"x/y z", false, "\"z\"", {}},
      {"*.pdf z", false, "\"z\"", {}},
      {"file:x Y", false, "file:\"x\"", {"Y"}},
      {"ext:pdf", false, "-", {}},
      {"!zzz", false, "-", {}},
  };
  for (const Case& c : cases) {
    const Query q(c.text);
    EXPECT_EQ(q.isEmpty(), q.clauses.empty()) << c.text;
    EXPECT_EQ(q.isPlain(), c.plain) << c.text;
    const auto primary = q.primary();
    EXPECT_EQ(primary ? describe(*primary) : "-", c.primary) << c.text;
    EXPECT_EQ(q.caseTerms(), c.caseTerms) << c.text;
  }
  EXPECT_TRUE(Query("").isEmpty());
  // Two quotes leave spans but no clause, so the query is empty; "file:" has no text either, yet
  // its modifier makes a clause.
  EXPECT_TRUE(Query("\"\"").isEmpty());
  EXPECT_FALSE(Query("file:").isEmpty());
}

TEST(Query, Needles) {
  // The longest literal piece wins: "report" has six bytes against four in ".pdf". Two extensions,
  // a negation, a path or a lone star give an empty needle. In "ext:pdf Foo" only the first
  // literal is asked, hence ".pdf".
  const std::pair<const char*, const char*> cases[] = {
      {"*report*.pdf", "report"},  {"a*bc*de", "bc"},  // first of the longest pieces
      {"case:*RePort*", "report"},                     // case-sensitive pieces are folded for the search
      {"ext:pdf", ".pdf"},         {"ext:pdf;doc", ""}, {"!x", ""}, {"a/b", ""}, {"*", ""}, {"Foo", "foo"},
      {"ext:pdf Foo", ".pdf"},
  };
  for (const auto& [text, needle] : cases) {
    const Query q(text);
    ASSERT_FALSE(q.clauses.empty()) << text;
    EXPECT_EQ(q.clauses[0][0].needle(), needle) << text;
  }
}

TEST(Query, ReservedModifiersAreTheTenWords) {
  EXPECT_EQ(Query::reservedModifiers(),
            (std::set<std::string>{"ext", "file", "files", "folder", "folders", "dir", "path", "case", "app", "apps"}));
}

TEST(Query, HalfwidthSyntaxMapsOnlyOutsideQuotesAndWhereSyntaxCanStand) {
  // Each full-width sign is one UTF-16 unit, as is its ASCII twin, so the mapping shifts no
  // offsets and spans still fit the typed text.
  const std::pair<const char*, const char*> cases[] = {
      {"\uFF01a \uFF01b|\uFF01c", "!a !b|!c"},
      {"a\u3000\uFF01b", "a\u3000!b"},  // an ideographic space starts a term
      {"a\uFF01", "a\uFF01"},           // not at a term start
      {"!\uFF01a", "!!a"},              // right after "!"
      {"file\uFF1A\uFF01a", "file:!a"},
      {"x.ext\uFF1Apdf", "x.ext\uFF1Apdf"},  // the letters began after "."
      {"\"\uFF0F\uFF5C\" \uFF0F\uFF5C", "\"\uFF0F\uFF5C\" /|"},
      {"\"ab\"\uFF1Ax", "\"ab\"\uFF1Ax"},  // a closing quote ends any word
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Query::halfwidthSyntax(in), out) << in;
}

TEST(Query, InvalidUTF8IsReadWithReplacementCharacters) {
  const Query q(std::string("a\xFF|b"));
  // The stray byte becomes one U+FFFD, a single UTF-16 unit, which puts the bar at 2.
  EXPECT_EQ(describe(q.clauses), "\"a\uFFFD\" | \"b\"");
  EXPECT_EQ(describe(q.spans), "o2");
}

TEST(QueryParser, ParseSortsSpansAndLeavesTextUnmapped) {
  QueryParser parser;
  // The quotes are at 3 and 5, the bar at 9 and the "!" at 10. The opening full-width sign stays
  // part of the first term, whereas Query would read it as a negation, so direct callers of the
  // parser must map the text first if they want that.
  const auto clauses = parser.parse("\uFF01a \"q\" ab|!c");
  EXPECT_EQ(describe(clauses), "\"\uFF01a\" & \"q\" & \"ab\" | !\"c\"");
  EXPECT_EQ(describe(parser.spans), "q3 q5 o9 o10");
}

}  // namespace
}  // namespace sorvenix::core
