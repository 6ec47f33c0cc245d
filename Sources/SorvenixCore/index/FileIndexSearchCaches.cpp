// The caches a search reads, brought up to date before searches read them
// beside each other.
#include <cassert>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/spelling/Spellings.hpp"

namespace sorvenix::core {

void FileIndex::prepareSearch() {
  lock.assertHeld();
  takeEntriesByName(false);
  installedApps();
  apps.makeEveryKey(layoutVersion, [this](std::int32_t ofApp) { return makeKeys(ofApp); });
  // Places and applications find their folders with look-ups, which may
  // make the key table: it is brought up to date (or made, when look-ups
  // want it) last.
  preparePlaces();
  prepareSpelledNames();
  pathLookup.keepKeysCurrent(makeEntryView());
}

FileIndex::SearchPreparation FileIndex::searchPreparation() const {
  lock.assertReadable();
  const EntryView view = makeEntryView();
  const bool current = apps.isCurrent(view, {appLocations, appExtras, appSuffix}) &&
                       apps.hasEveryKey(layoutVersion) && places.layout.fits(layoutVersion) &&
                       places.hasRoom(count()) && spellings::isCurrent(spelledNames, view) &&
                       !pathLookup.keysAreBehind(view);
  if (!current) return SearchPreparation::needed;
  // Searches answer without these; they only speed them up.
  const bool wanted = entriesByNameBuild.finished() || pathLookup.wantsKeys(view);
  return wanted ? SearchPreparation::worthwhile : SearchPreparation::none;
}

void FileIndex::assertSearchPrepared() const {
  assert(searchPreparation() != SearchPreparation::needed && "the search was not prepared (prepareSearch)");
}

}  // namespace sorvenix::core
