// The index's side of romanized spellings: one-line forwards to
// Spellings.hpp with the index's cache and arrays.
#include <utility>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/spelling/Spellings.hpp"

namespace sorvenix::core {

// Keeps the cache of romanized spellings in step with the index and adds matches from it to search
// results. Preparing spells new names first, then files entries, and changes the cache under the
// held lock. The const addSpelledMatches needs only a readable lock and uses the cache as it
// stands.
void FileIndex::prepareSpelledNames() {
  spellNewNames();
  fileSpelledEntries();
}

void FileIndex::spellNewNames() {
  lock.assertHeld();
  spellings::spellNewNames(spelledNames, makeEntryView());
}

void FileIndex::fileSpelledEntries() {
  lock.assertHeld();
  spellings::fileSpelledEntries(spelledNames, makeEntryView());
}

std::unordered_map<std::uint32_t, MatchTier> FileIndex::spelledTiers(std::string_view term) {
  lock.assertHeld();
  return spellings::spelledTiers(spelledNames, makeEntryView(), term);
}

void FileIndex::addSpelledMatches(SearchResult& result, std::span<const std::string> terms, bool cased) {
  prepareSpelledNames();
  // The const view selects the other overload; a plain call would recurse into this one.
  std::as_const(*this).addSpelledMatches(result, terms, cased);
}

void FileIndex::addSpelledMatches(SearchResult& result, std::span<const std::string> terms, bool cased) const {
  lock.assertReadable();
  spellings::addSpelledMatches(spelledNames, makeEntryView(), result, terms, cased);
}

}  // namespace sorvenix::core
