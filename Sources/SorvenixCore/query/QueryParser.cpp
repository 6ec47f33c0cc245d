/*
 * Turns text into clauses of literals and records highlight spans for the syntax it meets. Parse
 * cuts the text into blank-separated tokens, cuts each token at its unquoted bars, and turns each
 * piece into a literal; grouping then joins the resulting terms and bars into clauses. Bars are
 * remembered by their index in the shared span list, so that list may only grow until grouping is
 * done and is sorted afterwards. A term collects its own spans first, so they can still be marked
 * as ignored before they join the shared list.
 */
#include "SorvenixCore/query/QueryParser.hpp"

#include <algorithm>

#include "Platform/Text/WhiteSpace.hpp"
#include "SorvenixCore/base/Ascii.hpp"
#include "SorvenixCore/query/QueryText.hpp"

namespace sorvenix::core {

namespace {

using querytext::is;

bool isUnquoted(const QueryParser::QueryCharacter& c, char ascii) { return !c.quoted && is(c.value, ascii); }

std::string withoutLeadingDots(std::string s) {
  // "..tar.gz" becomes "tar.gz"; a string of dots alone becomes empty.
  const std::size_t n = s.find_first_not_of('.');
  s.erase(0, n == std::string::npos ? s.size() : n);
  return s;
}

}  // namespace

std::vector<std::vector<Query::Literal>> QueryParser::parse(std::string_view text) {
  std::string repaired;
  text = querytext::validText(text, repaired);

  std::vector<Element> elements;
  for (const std::vector<QueryCharacter>& token : tokens(text)) {
    // Modifiers pass from one alternative to the next, never across a blank.
    std::optional<Query::Literal> inherited;
    const Characters chars(token);
    std::size_t start = 0;
    auto addTerm = [&](std::size_t end) {
      // A dropped term leaves `inherited` as it was, so in "case:a|!|b" the setting still reaches
      // b.
      if (std::optional<TermResult> r = term(chars.subspan(start, end - start), inherited)) {
        elements.push_back({Element::Kind::term, std::move(r->literal), 0});
        inherited = std::move(r->passOn);
      }
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (!isUnquoted(chars[i], '|')) continue;
      addTerm(i);
      spans.push_back(makeSpan(chars.subspan(i, 1), Query::SpanKind::op));
      elements.push_back({Element::Kind::bar, {}, spans.size() - 1});
      start = i + 1;
    }
    addTerm(chars.size());
  }

  std::vector<std::vector<Query::Literal>> clauses = group(elements);
  // Sorting must follow group, which finds bar spans by index. The spans are out of order until
  // here because tokens records all the quotes before any other span is added.
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Query::Span& a, const Query::Span& b) { return a.range.location < b.range.location; });
  return clauses;
}

std::vector<std::vector<QueryParser::QueryCharacter>> QueryParser::tokens(std::string_view text) {
  std::vector<std::vector<QueryCharacter>> result;
  std::vector<QueryCharacter> current;
  bool inQuote = false;
  for (const querytext::Grapheme& g : querytext::graphemes(text)) {
    if (is(g.bytes, '"')) {
      // Quotes leave a span but no character, so a"b c"d is one token of five characters and ""
      // alone yields none.
      spans.push_back({{g.at, g.units}, Query::SpanKind::quote});
      inQuote = !inQuote;
    } else if (!inQuote && platform::text::startsWithWhiteSpace(g.bytes)) {
      if (!current.empty()) result.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back({g.bytes, inQuote, g.at, g.units});
    }
  }
  if (!current.empty()) result.push_back(std::move(current));
  return result;
}

std::optional<QueryParser::TermResult> QueryParser::term(Characters chars,
                                                         const std::optional<Query::Literal>& inherit) {
  if (chars.empty()) return std::nullopt;
  Term t;
  Query::Literal& lit = t.literal;

  std::size_t pos = 0;
  if (isUnquoted(chars[0], '!')) {
    lit.negated = true;
    t.spans.push_back(makeSpan(chars.subspan(0, 1), Query::SpanKind::op));
    pos = 1;
  }
  pos = modifiers(chars, pos, t);

  // After "ext:" pos is already chars.size(), so this loop does nothing and "*" or "/" in an
  // extension stays plain text. Otherwise parts holds one more entry than wildcards.
  for (std::size_t i = pos; i < chars.size(); ++i) {
    const QueryCharacter& c = chars[i];
    if (isUnquoted(c, '*') || isUnquoted(c, '?')) {
      t.wildcards.push_back(is(c.value, '*') ? Query::Pattern::star() : Query::Pattern::one());
      t.parts.emplace_back();
      t.spans.push_back(makeSpan(chars.subspan(i, 1), Query::SpanKind::wildcard));
    } else {
      t.parts.back() += c.value;
      // Quoting is not tested here: a "/" between quotes makes a path literal too.
      if (is(c.value, '/')) lit.inPath = true;
    }
  }
  std::string text;
  for (const std::string& part : t.parts) text += part;
  const bool hasWildcards = !t.wildcards.empty();

  bool tookExtensions = false;
  std::optional<Query::Literal> passOn;
  if (t.hasModifier) {
    passOn = lit;  // its settings, without text: it has none yet
  } else if (inherit) {
    // Negation is not inherited: in "!file:a|b" b is limited to files but not negated. A term with
    // its own modifiers takes nothing from the one before.
    lit.kind = inherit->kind;
    lit.caseSensitive = inherit->caseSensitive;
    lit.inPath = lit.inPath || inherit->inPath;
    passOn = inherit;
    // Only the presence of an inherited list matters; its entries are not copied. A wildcard
    // alternative stays ordinary text: "ext:pdf|a*" means the extension pdf or a name matching a*.
    if (inherit->extensions && !hasWildcards) {
      // After "ext:a|" the alternatives are further extensions.
      std::vector<std::string> list;
      if (!text.empty()) list.push_back(withoutLeadingDots(querytext::fold(text)));
      lit.extensions = std::move(list);
      text.clear();
      tookExtensions = true;
    }
  }

  lit.folded = querytext::fold(text);
  lit.raw = querytext::composed(text);
  if (hasWildcards) lit.glob = glob(t.parts, t.wildcards, lit.caseSensitive);

  // A lone "!" is dropped, but "file:" is kept without text and selects by kind alone.
  const bool dropped =
      !t.hasModifier && !tookExtensions && !lit.glob && lit.folded.empty() && lit.kind == Query::Kind::all;
  for (Query::Span& s : t.spans) {
    if (dropped) s.kind = Query::SpanKind::ignored;
    spans.push_back(s);
  }
  if (dropped) return std::nullopt;
  return TermResult{std::move(lit), std::move(passOn)};
}

std::size_t QueryParser::modifiers(Characters chars, std::size_t from, Term& t) {
  std::size_t pos = from;
  for (;;) {
    std::size_t j = pos;
    while (j < chars.size() && !chars[j].quoted && querytext::isASCIILetter(chars[j].value)) ++j;
    // The letters count as a modifier only with an unquoted ":" right after them; otherwise pos is
    // returned unchanged and they become text.
    if (j == pos || j == chars.size() || !isUnquoted(chars[j], ':')) return pos;
    std::string word;
    for (std::size_t k = pos; k < j; ++k) {
      const char ch = chars[k].value[0];
      word.push_back(lowerASCII(ch));
    }
    if (!Query::reservedModifiers().contains(word)) return pos;

    t.spans.push_back(makeSpan(chars.subspan(pos, j + 1 - pos), Query::SpanKind::modifier));
    t.hasModifier = true;
    pos = j + 1;
    // A later kind word replaces an earlier one, so "file:folder:x" means folders, while path and
    // case add up.
    if (word == "file" || word == "files") {
      t.literal.kind = Query::Kind::files;
    } else if (word == "folder" || word == "folders" || word == "dir") {
      t.literal.kind = Query::Kind::folders;
    } else if (word == "app" || word == "apps") {
      t.literal.kind = Query::Kind::apps;
    } else if (word == "path") {
      t.literal.inPath = true;
    } else if (word == "case") {
      t.literal.caseSensitive = true;
    } else {  // "ext" takes the rest of the term
      extensions(chars.subspan(pos), t);
      return chars.size();
    }
  }
}

void QueryParser::extensions(Characters chars, Term& t) {
  // The "ext:" span is the last one, as modifiers has just added it.
  const std::size_t extSpan = t.spans.size() - 1;
  std::vector<std::string> pieces(1);
  std::vector<std::size_t> separators;  // indices in t.spans; separator k follows piece k
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (isUnquoted(chars[i], ';')) {
      t.spans.push_back(makeSpan(chars.subspan(i, 1), Query::SpanKind::op));
      separators.push_back(t.spans.size() - 1);
      pieces.emplace_back();
    } else {
      pieces.back() += chars[i].value;
    }
  }
  for (std::string& piece : pieces) piece = withoutLeadingDots(querytext::fold(piece));

  // A ";" counts only between two extensions.
  bool extensionBefore = false;
  // For "ext:;pdf;;doc;" the pieces are "", pdf, "", doc, "": only the third ";" has an extension
  // before it and one right after, so the other three are ignored.
  for (std::size_t k = 0; k < separators.size(); ++k) {
    extensionBefore = extensionBefore || !pieces[k].empty();
    if (!extensionBefore || pieces[k + 1].empty()) t.spans[separators[k]].kind = Query::SpanKind::ignored;
  }

  std::vector<std::string> kept;
  for (std::string& piece : pieces) {
    if (!piece.empty()) kept.push_back(std::move(piece));
  }
  if (kept.empty()) {
    t.spans[extSpan].kind = Query::SpanKind::ignored;
    t.literal.extensions.reset();
    // The flag is worked out afresh: "file:ext:" still has a modifier, while a lone "ext:" has
    // none left and term drops it.
    t.hasModifier = std::any_of(t.spans.begin(), t.spans.end(),
                                [](const Query::Span& s) { return s.kind == Query::SpanKind::modifier; });
  } else {
    t.literal.extensions = std::move(kept);
  }
}

std::vector<Query::Pattern> QueryParser::glob(const std::vector<std::string>& parts,
                                              const std::vector<Query::Pattern>& wildcards, bool caseSensitive) {
  std::vector<Query::Pattern> pieces;
  // "*a" has the parts "" and "a" and gives star, a: empty parts add no piece.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string bytes = caseSensitive ? querytext::composed(parts[i]) : querytext::fold(parts[i]);
    if (!bytes.empty()) pieces.push_back(Query::Pattern::literalOf(std::move(bytes)));
    if (i < wildcards.size()) pieces.push_back(wildcards[i]);
  }
  return pieces;
}

Query::Span QueryParser::makeSpan(Characters chars, Query::SpanKind kind) {
  if (chars.empty()) return {{0, 0}, kind};
  const std::int64_t start = chars.front().at;
  // The end of the last character less the start: "file:" at offset 2 gives 6 + 1 - 2 = 5.
  return {{start, chars.back().at + chars.back().units - start}, kind};
}

std::vector<std::vector<Query::Literal>> QueryParser::group(std::vector<Element>& elements) {
  std::vector<std::vector<Query::Literal>> clauses;
  std::vector<Query::Literal> current;
  std::optional<std::size_t> pendingBar;
  // "a | b" joins across blanks, "a b" makes two clauses, and in "a||b" the second bar replaces
  // the first, which is ignored.
  for (Element& e : elements) {
    if (e.kind == Element::Kind::bar) {
      if (current.empty()) {
        spans[e.barSpan].kind = Query::SpanKind::ignored;  // nothing to its left
      } else {
        if (pendingBar) spans[*pendingBar].kind = Query::SpanKind::ignored;
        pendingBar = e.barSpan;
      }
    } else if (pendingBar) {
      current.push_back(std::move(e.literal));
      pendingBar.reset();
    } else {
      if (!current.empty()) clauses.push_back(std::move(current));
      current.assign(1, std::move(e.literal));
    }
  }
  if (pendingBar) spans[*pendingBar].kind = Query::SpanKind::ignored;
  if (!current.empty()) clauses.push_back(std::move(current));
  return clauses;
}

}  // namespace sorvenix::core
