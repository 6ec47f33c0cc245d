/*
 * Builds a query from typed text and answers questions about the result. The constructor first
 * maps full-width operators to ASCII, then hands the text to a one-use parser and takes over its
 * clauses and spans. The later questions only read the clauses: three of them look for clauses
 * holding one positive name-text literal, while the needle works on a single literal.
 */
#include "SorvenixCore/query/Query.hpp"

#include "Platform/Text/WhiteSpace.hpp"
#include "SorvenixCore/query/QueryParser.hpp"
#include "SorvenixCore/query/QueryText.hpp"

namespace sorvenix::core {

namespace {

// A literal that stands alone in its clause and names text a name must hold.
bool isSingleTextLiteral(const std::vector<Query::Literal>& clause) {
  if (clause.size() != 1) return false;
  const Query::Literal& l = clause.front();
  return !l.negated && !l.inPath && !l.glob && !l.folded.empty();
}

}  // namespace

Query::Query(std::string_view text) {
  QueryParser parser;
  // The mapped string is a temporary that lives until this statement ends, which is enough because
  // the clauses own their bytes. The spans are taken after parse, which marks and sorts them last.
  clauses = parser.parse(halfwidthSyntax(text));
  spans = std::move(parser.spans);
}

bool Query::isPlain() const {
  for (const auto& clause : clauses) {
    if (!isSingleTextLiteral(clause)) return false;
    const Literal& l = clause.front();
    if (l.kind != Kind::all || l.caseSensitive || l.extensions) return false;
  }
  return true;
}

std::optional<Query::Literal> Query::primary() const {
  for (const auto& clause : clauses) {
    if (isSingleTextLiteral(clause)) return clause.front();
  }
  return std::nullopt;
}

std::vector<std::string> Query::caseTerms() const {
  std::vector<std::string> terms;
  for (const auto& clause : clauses) {
    if (!isSingleTextLiteral(clause)) continue;
    const Literal& l = clause.front();
    if (!l.caseSensitive && l.raw != l.folded) terms.push_back(l.raw);
  }
  return terms;
}

std::string Query::Literal::needle() const {
  if (negated || inPath) return {};
  if (glob) {
    const Pattern* longest = nullptr;
    for (const Pattern& p : *glob) {
      // The strict > keeps the first of equally long pieces: "ab*cd*e" gives "ab".
      if (p.kind == Pattern::Kind::literal && (!longest || p.bytes.size() > longest->bytes.size())) {
        longest = &p;
      }
    }
    if (!longest) return {};
    // Case-sensitive pieces keep their case; the needle search wants folded bytes.
    return caseSensitive ? querytext::fold(longest->bytes) : longest->bytes;
  }
  if (!folded.empty()) return folded;
  // With several extensions no single one is in every match, so no needle is given. An inherited
  // list can hold an empty string, as in "ext:a|.".
  if (extensions && extensions->size() == 1 && !extensions->front().empty()) {
    return "." + extensions->front();
  }
  return {};
}

const std::set<std::string>& Query::reservedModifiers() {
  static const std::set<std::string> words{"ext", "file", "files", "folder", "folders",
                                           "dir", "path", "case",  "app",    "apps"};
  return words;
}

std::string Query::halfwidthSyntax(std::string_view input) {
  std::string repaired;
  const std::string_view text = querytext::validText(input, repaired);
  std::string out;
  out.reserve(text.size());
  bool inQuote = false;
  bool atTermStart = true;
  bool inWord = false;
  for (const querytext::Grapheme& g : querytext::graphemes(text)) {
    const std::string_view c = g.bytes;
    const bool isQuote = querytext::is(c, '"');
    std::string_view d = c;
    // The two flags differ for an opening quote and for a character inside quotes; they agree for
    // a closing quote and for text outside, so only the branch below maps anything.
    if (isQuote != inQuote) {
      inQuote = true;  // an opening quote, or a character between quotes
    } else {
      inQuote = false;
      if (c == "\uFF0F") {
        d = "/";
      } else if (c == "\uFF5C") {
        d = "|";
      } else if (c == "\uFF01" && atTermStart) {
        d = "!";
      } else if (c == "\uFF1A" && inWord) {
        d = ":";
      }
    }
    out += d;

    if (querytext::isASCIILetter(d)) {
      if (atTermStart) {
        inWord = true;
        atTermStart = false;
      } else if (inWord || inQuote) {
        atTermStart = false;
      } else {
        inWord = false;
        atTermStart = false;
      }
    } else if (inQuote) {
      inWord = false;
      atTermStart = false;
    } else {
      inWord = false;
      // A ":" opens a new term start so that modifiers chain: in "case：ext：pdf" both colons are
      // mapped.
      atTermStart = platform::text::startsWithWhiteSpace(d) || querytext::is(d, '|') || querytext::is(d, '!') ||
                    querytext::is(d, ':');
    }
  }
  return out;
}

}  // namespace sorvenix::core
