/*
 * Finds web links in plain text and shortens the long ones for display while keeping their full
 * URLs. The text is first repaired and cut, then scanned for candidate byte ranges, and each
 * candidate is parsed to check its scheme. Only then are long runs replaced, because the ranges
 * refer to the text as it was scanned. Lengths that a reader sees are counted in grapheme
 * clusters, positions in bytes.
 */
#include "SorvenixPreviewUI/Cards/LinkedText.hpp"

#include "Platform/Text/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace sorvenix::preview {

namespace {

namespace ptext = platform::text;

bool isASCIIAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `s` is folded, so `prefix` must be in lower case. `at` must not exceed the size of `s`, or
// the subtraction would wrap.
bool startsWithFolded(std::string_view s, std::size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[at + i]) != prefix[i]) return false;
  }
  return true;
}

// A link starts at a word start: not inside a word, an address, a path or
// another link.
bool atWordStart(std::string_view s, std::size_t at) {
  if (at == 0) return true;
  const char before = s[at - 1];
  // Only ASCII letters and digits block a link here. A byte of a non-ASCII character does not, so
  // a link directly after Chinese text is found.
  if (isASCIIAlnum(before)) return false;
  return before != '@' && before != '.' && before != '/' && before != '-' && before != '_' && before != ':' &&
         before != '%' && before != '&' && before != '=' && before != '?' && before != '#';
}

// The code point at `at` and its length; a lone byte counts as itself.
std::pair<UChar32, std::size_t> codePointAt(std::string_view s, std::size_t at) {
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  // `U8_NEXT` moves `i` past the sequence and sets `c` to a negative value for malformed bytes,
  // which `endsLink` takes as the end of the link.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return {c, static_cast<std::size_t>(i) - at};
}

bool endsLink(UChar32 c) {
  if (c < 0) return true;
  if (c < 0x80) {
    return c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"' || c == '`' || c == '{' || c == '}' || c == '|' ||
           c == '\\' || c == '^';
  }
  // Spaces, and the CJK punctuation that ends a sentence without a space.
  return u_isUWhiteSpace(c) || u_charType(c) == U_CONTROL_CHAR || (c >= 0x3000 && c <= 0x303F) ||
         (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || c == 0x2026 || c == 0x201C || c == 0x201D ||
         c == 0x2018 || c == 0x2019 || c == 0x00AB || c == 0x00BB;
}

// Drops trailing sentence punctuation and closing brackets that were not
// opened inside the link.
std::size_t trimmedEnd(std::string_view s, std::size_t begin, std::size_t end) {
  // Takes one character per pass, as each removal can expose another. For a run ending in
  // "x_(y))." the full stop goes first, then one bracket, as two closing ones outnumber one
  // opening; the remaining pair balances and the loop stops.
  while (end > begin) {
    const char c = s[end - 1];
    if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '\'' || c == '*') {
      --end;
      continue;
    }
    auto unbalanced = [&](char open, char close) {
      if (c != close) return false;
      const std::string_view link = s.substr(begin, end - begin);
      return std::count(link.begin(), link.end(), close) > std::count(link.begin(), link.end(), open);
    };
    if (unbalanced('(', ')') || unbalanced('[', ']')) {
      --end;
      continue;
    }
    break;
  }
  return end;
}

struct Match {
  std::size_t begin, end;
  std::string url;
};

// Whether the host of a link starting at `hostStart` could be a name; a
// "www." link needs a dot after its first label.
bool plausibleHost(std::string_view s, std::size_t hostStart, std::size_t end, bool needsDot) {
  std::size_t hostEnd = hostStart;
  while (hostEnd < end && s[hostEnd] != '/' && s[hostEnd] != '?' && s[hostEnd] != '#') ++hostEnd;
  std::string_view host = s.substr(hostStart, hostEnd - hostStart);
  // User information before the last "@" is skipped, so the checks below look at the host itself.
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(host[0]);
  // Bytes from 0x80 admit names in other scripts, and "[" admits a bracketed IPv6 address.
  if (!(isASCIIAlnum(host[0]) || first >= 0x80 || host[0] == '[')) return false;
  if (!needsDot) return true;
  const auto dot = host.find('.');
  return dot != std::string_view::npos && dot + 1 < host.size() && host[dot + 1] != '.';
}

// Goes through the text once from left to right. Each branch moves `i` forward, and a match
// resumes at its own end, so the results are in order and cannot overlap.
std::vector<Match> scan(std::string_view s) {
  std::vector<Match> found;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t schemeLength = 0;
    bool www = false;
    if (atWordStart(s, i)) {
      if (startsWithFolded(s, i, "https://")) {
        schemeLength = 8;
      } else if (startsWithFolded(s, i, "http://")) {
        schemeLength = 7;
      } else if (startsWithFolded(s, i, "www.")) {
        www = true;
      }
    }
    if (schemeLength == 0 && !www) {
      // A single byte is enough even inside a multi-byte character, because the prefixes are ASCII
      // and cannot match a byte in the middle of one.
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < s.size()) {
      const auto [c, length] = codePointAt(s, end);
      if (endsLink(c)) break;
      end += length;
    }
    end = trimmedEnd(s, i, end);
    const std::size_t hostStart = www ? i : i + schemeLength;
    if (end > hostStart && plausibleHost(s, hostStart, end, www)) {
      // The added scheme is only in the URL; the range still covers the text as written.
      std::string url = www ? "http://" + std::string(s.substr(i, end - i)) : std::string(s.substr(i, end - i));
      found.push_back({i, end, std::move(url)});
      i = end;
    } else {
      i += www ? 4 : schemeLength;
    }
  }
  return found;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding as the platform's URL path does it; a malformed escape
// is kept as written.
std::string percentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // True only when two more characters follow, so a "%" too near the end is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  // Repaired only after the whole loop, since one character may be spread over several escapes,
  // and the decoded bytes need not form valid UTF-8.
  return ptext::repairUTF8(out);
}

std::string firstCharacters(std::string_view s, std::size_t count) {
  return std::string(s.substr(0, ptext::graphemePrefixLength(s, count)));
}

}  // namespace

// Cuts from the outside in: the fragment goes first, so that a "/" or "?" inside it is not taken
// for a delimiter. What follows the scheme in "host:80/a%20b?q=1" gives host "host", path "/a b"
// and query "q=1".
std::optional<WebURL> parseWebURL(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  WebURL parts;
  parts.scheme = std::string(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const auto authorityEnd = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
  // This must precede the port search: with a password but no port, the last colon would be the
  // one before the password.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // A bracketed IPv6 host contains colons of its own, so it is taken up to "]" instead of being
  // cut at the last colon.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    authority = close == std::string_view::npos ? authority.substr(1) : authority.substr(1, close - 1);
  } else if (const auto port = authority.rfind(':'); port != std::string_view::npos) {
    authority = authority.substr(0, port);
  }
  parts.host = std::string(authority);
  const auto question = tail.find('?');
  parts.path = percentDecoded(tail.substr(0, question));
  if (question != std::string_view::npos) parts.query = std::string(tail.substr(question + 1));
  return parts;
}

namespace linked {

std::string shortened(const WebURL& url) {
  std::string_view host = url.host;
  if (host.substr(0, 4) == "www.") host.remove_prefix(4);
  std::string tail = url.path;
  if (url.query) tail += "?" + *url.query;
  // "/guides/garden/spring" has 21 characters and becomes "/guides/garden/s" with an ellipsis. A
  // cut tail shows 17 characters, so it is at least two shorter than before.
  if (ptext::graphemeCount(tail) < 19) {
    if (tail == "/") tail.clear();
  } else {
    tail = firstCharacters(tail, 16) + "\u2026";
  }
  return std::string(host) + tail;
}

AttributedText attributed(std::string_view input) {
  AttributedText out;
  out.text = ptext::repairUTF8(input);
  const std::size_t kept = ptext::graphemePrefixLength(out.text, kMaximumCharacters);
  if (kept < out.text.size()) {
    out.text.resize(kept);
    out.text += "\u2026";
  }
  if (out.text.find("http") == std::string::npos) return out;

  std::vector<Match> matches = scan(out.text);
  // The scan accepts the scheme in any case, so the exact comparison is made here. It also drops
  // URLs that do not parse, which the dereference of `parseWebURL` below relies on.
  std::erase_if(matches, [](const Match& m) {
    const auto parts = parseWebURL(m.url);
    return !parts || (parts->scheme != "http" && parts->scheme != "https");
  });
  // Replace long runs from the last to the first, so that earlier byte
  // ranges stay where they are.
  std::vector<TextLink> links;
  for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
    const std::string_view run = std::string_view(out.text).substr(m->begin, m->end - m->begin);
    std::size_t end = m->end;
    if (ptext::graphemeCount(run) >= kShortenedFrom) {
      const std::string display = shortened(*parseWebURL(m->url));
      out.text.replace(m->begin, m->end - m->begin, display);
      // Signed, because a shorter display gives a negative shift: a 60-byte run shown in 25 bytes
      // moves the links after it by -35. `links` holds just those, since the loop runs backwards.
      const std::ptrdiff_t moved =
          static_cast<std::ptrdiff_t>(display.size()) - static_cast<std::ptrdiff_t>(m->end - m->begin);
      for (TextLink& later : links) {
        later.begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(later.begin) + moved);
        later.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(later.end) + moved);
      }
      end = m->begin + display.size();
    }
    links.push_back({m->begin, end, m->url});
  }
  // Collected from last to first; reversing restores the ascending order that `AttributedText`
  // promises.
  std::reverse(links.begin(), links.end());
  out.links = std::move(links);
  return out;
}

}  // namespace linked

View linkedText(std::string_view content, TextStyle style, Colour linkColour) {
  AttributedText a = linked::attributed(content);
  return text(std::move(a.text), std::move(style), std::move(a.links), linkColour);
}

}  // namespace sorvenix::preview
