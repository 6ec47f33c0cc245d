// ItemRegistry: the items plug-ins publish with "items.changed", one table
// per providing plug-in (named by its plug-in id), a folded search text per
// item, one JSON file per provider ("<directory>/<provider>.json", a compact
// array of items) and a small search that ranks items by where the words
// occur.
//
// Search text: Foundation-style folding (case, diacritics, width) of the
// title, a line feed, then the folded subtitle; computed once when an item
// is loaded or changed. A search needs every folded query word in that text
// and orders hits by tier (0: the first non-empty line equals the words
// joined by single spaces, 1: begins with them, 2: holds every word, 3:
// otherwise), then by modified, newest first (absent counts as 0), then by
// title in plain byte order.
//
// Saving: a change marks its provider unsaved and arranges one delayed save
// a second later; changes within that second are written together, one file
// per changed provider, each replaced atomically. Saves are serialised, and
// each takes its snapshot only once it may write, so the files always end up
// holding the newest snapshot even when save() overlaps the delayed one.
// Destroying the registry writes nothing.
//
// Outside input is bounded (Bounds): a change that would leave a provider
// with more than maxItems items, or that holds an item with a text field
// longer than maxFieldBytes, is refused whole (logged, reported as no change); the
// stored items stay as they were.
//
// Errors: none are reported. A folder that cannot be listed loads as empty;
// files that cannot be read or decoded are skipped; failed writes and
// deletions are ignored.
//
// Threads: every member may be called from any thread. One mutex guards the
// tables and is held only in memory, never while files are read or written.
// The delayed save holds the registry weakly.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::host {

// What one provider may keep in the registry: items, and UTF-8 bytes per
// text field of an item.
struct ItemBounds {
  std::size_t maxItems = 200'000;
  std::size_t maxFieldBytes = 65'536;
};

class ItemRegistry : public std::enable_shared_from_this<ItemRegistry> {
 public:
  using Bounds = ItemBounds;

  // What one apply changed: the items that were new or differed, in upsert
  // order, and the ids of the stored items it deleted.
  struct Applied {
    std::vector<kit::Item> changed;
    std::vector<std::string> removed;
  };
  struct Hit {
    std::string provider;
    kit::Item item;
  };

  using Log = std::function<void(const std::string& line)>;
  // Runs `work` once, `delay` from now, on some thread other than the caller's.
  using Scheduler = std::function<void(std::chrono::steady_clock::duration delay, std::function<void()> work)>;

  // Loads every "*.json" file of `directory` (extension compared exactly;
  // the provider is the name less its last extension; of two items with one
  // id the later wins). Writes nothing. `log` gets refusals (null: nowhere);
  // `schedule` runs the delayed save (null: the global utility queue).
  static std::shared_ptr<ItemRegistry> create(std::string directory, Log log = {}, Scheduler schedule = {},
                                              Bounds bounds = {});

  ItemRegistry(const ItemRegistry&) = delete;
  ItemRegistry& operator=(const ItemRegistry&) = delete;

  const std::string& directory() const { return directory_; }

  // Applies one notification of `provider`: with `all`, every stored id not
  // in `upsert` is deleted first; then upserts (an item equal to the stored
  // one is skipped), then removals (unknown ids ignored). Both lists empty:
  // nothing changed and no save is arranged.
  Applied apply(const kit::ItemsChangedParams& change, const std::string& provider);

  // The items of `providers` holding every word of `query`, best first, at
  // most `limit`; empty for a query without words or a limit below 1.
  std::vector<Hit> search(std::string_view query, const std::set<std::string>& providers, std::int64_t limit) const;

  std::optional<kit::Item> item(const std::string& id, const std::string& provider) const;
  // Every stored item of the provider, in no defined order.
  std::vector<kit::Item> items(const std::string& provider) const;
  std::size_t count(const std::string& provider) const;

  // Forgets the provider's items and deletes its file; a pending delayed
  // save no longer writes it.
  void remove(const std::string& provider);

  // Writes the file of every provider changed since the last save.
  void save();

 private:
  // One provider's items and their search texts (folded title, "\n",
  // folded subtitle) in parallel flat arrays, so that a search scans only
  // the texts, in order; the index maps an id to its place. Removal moves
  // the last entry into the gap.
  struct Table {
    std::vector<kit::Item> items;
    std::vector<std::string> folded;
    // pairMask of each text: a search skips the texts that lack a pair of
    // adjacent bytes of a word without reading them.
    std::vector<std::uint64_t> pairs;
    std::unordered_map<std::string, std::size_t> index;

    const kit::Item* find(const std::string& id) const;
    void put(kit::Item item, std::string text);
    void erase(const std::string& id);
  };

  // One bit (of 64) per pair of adjacent bytes of `text`: when a word
  // occurs in a text, the word's bits are all among the text's.
  static std::uint64_t pairMask(std::string_view text);

  ItemRegistry(std::string directory, Log log, Scheduler schedule, Bounds bounds);
  std::optional<std::string> oversizedField(const kit::Item& item) const;
  void load();
  std::optional<std::string> refusal(const kit::ItemsChangedParams& change, const Table& stored) const;
  // With mutex_ held.
  void scheduleSave(const std::string& provider);

  const std::string directory_;
  const Log log_;
  const Scheduler schedule_;
  const Bounds bounds_;

  // Held by a save from its snapshot to its last write, and by remove()
  // until its file is gone, so files are written in snapshot order.
  std::mutex writeMutex_;

  mutable std::mutex mutex_;
  std::map<std::string, Table> tables_;  // guarded by mutex_
  std::set<std::string> unsaved_;        // guarded by mutex_
  bool saveScheduled_ = false;           // guarded by mutex_
};

}  // namespace sorvenix::host
