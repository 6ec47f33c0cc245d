// Grapheme-cluster boundaries (extended grapheme clusters, root locale).
//
// A BreakIterator is not thread-safe, so each thread keeps its own. It reads
// the UTF-8 bytes through a UText, so boundaries come out as byte offsets
// without a UTF-16 copy.
#include "Platform/Text/Text.hpp"
#include "Platform/Text/UTF8Decoding.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace sorvenix::platform::text {

namespace {

icu::BreakIterator& characterIterator() {
  thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
      std::fprintf(stderr, "ICU break data unavailable: %s\n", u_errorName(status));
      std::abort();
    }
    return it;
  }();
  return *iterator;
}

// Runs body(iterator) with the iterator set on well-formed utf8. The
// iterator keeps no reference to the text after this returns.
template <typename Body>
auto withText(std::string_view utf8, Body body) {
  icu::BreakIterator& it = characterIterator();
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  utext_openUTF8(&ut, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  it.setText(&ut, status);  // the iterator takes a shallow clone
  auto result = body(it);
  utext_close(&ut);
  return result;
}

// In ASCII the only cluster longer than a byte is CR LF.
bool isASCIIBoundary(std::string_view ascii, std::size_t offset) {
  return offset == 0 || offset >= ascii.size() || !(ascii[offset - 1] == '\r' && ascii[offset] == '\n');
}

std::vector<std::size_t> boundariesOfValid(std::string_view utf8) {
  std::vector<std::size_t> out;
  if (detail::isASCII(utf8)) {
    out.reserve(utf8.size() + 1);
    for (std::size_t i = 0; i <= utf8.size(); ++i)
      if (isASCIIBoundary(utf8, i)) out.push_back(i);
    return out;
  }
  return withText(utf8, [&](icu::BreakIterator& it) {
    for (int32_t b = it.first(); b != icu::BreakIterator::DONE; b = it.next())
      out.push_back(static_cast<std::size_t>(b));
    return out;
  });
}

std::size_t countOfValid(std::string_view utf8) {
  if (detail::isASCII(utf8)) {
    std::size_t count = 0;
    for (std::size_t i = 1; i <= utf8.size(); ++i) count += isASCIIBoundary(utf8, i);
    return count;
  }
  return withText(utf8, [](icu::BreakIterator& it) {
    std::size_t count = 0;
    it.first();
    while (it.next() != icu::BreakIterator::DONE) ++count;
    return count;
  });
}

}  // namespace

std::vector<std::size_t> graphemeBoundaries(std::string_view utf8) {
  if (isValidUTF8(utf8)) return boundariesOfValid(utf8);
  return boundariesOfValid(repairUTF8(utf8));
}

std::size_t graphemeCount(std::string_view utf8) {
  if (isValidUTF8(utf8)) return countOfValid(utf8);
  return countOfValid(repairUTF8(utf8));
}

std::size_t graphemePrefixLength(std::string_view utf8, std::size_t count) {
  if (count == 0) return 0;
  if (count >= utf8.size()) return utf8.size();  // a cluster is at least a byte
  if (detail::isASCII(utf8)) {
    std::size_t seen = 0;
    for (std::size_t i = 1; i <= utf8.size(); ++i) {
      if (isASCIIBoundary(utf8, i) && ++seen == count) return i;
    }
    return utf8.size();
  }
  return withText(utf8, [&](icu::BreakIterator& it) {
    int32_t at = it.first();
    for (std::size_t seen = 0; seen < count; ++seen) {
      const int32_t next = it.next();
      if (next == icu::BreakIterator::DONE) return utf8.size();
      at = next;
    }
    return static_cast<std::size_t>(at);
  });
}

std::size_t graphemeBoundaryAtOrBelow(std::string_view utf8, std::size_t byteLimit) {
  if (byteLimit >= utf8.size()) return utf8.size();
  if (detail::isASCII(utf8)) return isASCIIBoundary(utf8, byteLimit) ? byteLimit : byteLimit - 1;
  // ICU moves an offset inside a sequence to the sequence's start before
  // looking back, which would skip the boundary there; move it ourselves.
  for (int i = 0; i < 3 && byteLimit > 0 && (static_cast<unsigned char>(utf8[byteLimit]) & 0xC0) == 0x80; ++i)
    --byteLimit;
  return withText(utf8, [&](icu::BreakIterator& it) {
    const auto limit = static_cast<int32_t>(byteLimit);
    if (it.isBoundary(limit)) return byteLimit;
    const int32_t below = it.preceding(limit);
    return below == icu::BreakIterator::DONE ? std::size_t{0} : static_cast<std::size_t>(below);
  });
}

}  // namespace sorvenix::platform::text
