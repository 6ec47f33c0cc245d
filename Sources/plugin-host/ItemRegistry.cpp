// ItemRegistry: loading, applying changes, lookups and saving.
#include "plugin-host/ItemRegistry.hpp"

#include <dirent.h>
#include <unistd.h>

#include <unordered_set>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Files/ReadFile.hpp"
#include "Platform/Files/ReplaceFile.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-kit/Codec.hpp"
#include "plugin-kit/RPCError.hpp"

namespace sorvenix::host {

namespace {

constexpr auto saveDelay = std::chrono::seconds(1);
// Item files are ours; the cap only keeps a damaged or planted file from
// taking all memory.
constexpr std::size_t maxFileBytes = std::size_t{1} << 30;

// The line feed is added even without a subtitle, so the first one marks where the title's part
// ends. Query words are split at white space and hold no line feed, so no match can straddle title
// and subtitle.
std::string searchText(const kit::Item& item) {
  std::string text = platform::text::foundationFold(item.title);
  text.push_back('\n');
  if (item.subtitle) text += platform::text::foundationFold(*item.subtitle);
  return text;
}

// A provider id that names a file of the folder and nothing else.
bool isFileName(const std::string& provider) {
  // The explicit length of 2 keeps the NUL in the set of refused characters; a provider with a NUL
  // would cut the path short at c_str().
  return !provider.empty() && provider != "." && provider != ".." &&
         provider.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

// The pointer leads into `items`, so it holds only until the next put or erase, and only while the
// caller keeps the registry's mutex.
const kit::Item* ItemRegistry::Table::find(const std::string& id) const {
  const auto found = index.find(id);
  return found == index.end() ? nullptr : &items[found->second];
}

// Inserts or replaces by id, keeping all three arrays and the index in step. A new id gets the
// current size as its place before anything is appended: with three items stored it is given place
// 3, where push_back then puts it.
void ItemRegistry::Table::put(kit::Item item, std::string text) {
  const auto [place, inserted] = index.try_emplace(item.id, items.size());
  // Taken first, since `text` is moved from below.
  const std::uint64_t mask = pairMask(text);
  if (inserted) {
    items.push_back(std::move(item));
    folded.push_back(std::move(text));
    pairs.push_back(mask);
  } else {
    items[place->second] = std::move(item);
    folded[place->second] = std::move(text);
    pairs[place->second] = mask;
  }
}

// Fills the gap with the last entry, so no other place changes. Erasing place 1 of four moves
// entry 3 to place 1, points its id there and drops the old tail.
void ItemRegistry::Table::erase(const std::string& id) {
  const auto found = index.find(id);
  if (found == index.end()) return;
  const std::size_t gap = found->second;
  index.erase(found);
  // Skipped when the erased entry is itself the last: the index line would otherwise bring the
  // erased id back.
  if (gap + 1 != items.size()) {
    items[gap] = std::move(items.back());
    folded[gap] = std::move(folded.back());
    pairs[gap] = pairs.back();
    index[items[gap].id] = gap;
  }
  items.pop_back();
  folded.pop_back();
  pairs.pop_back();
}

ItemRegistry::ItemRegistry(std::string directory, Log log, Scheduler schedule, Bounds bounds)
    : directory_(std::move(directory)), log_(std::move(log)), schedule_(std::move(schedule)), bounds_(bounds) {}

std::shared_ptr<ItemRegistry> ItemRegistry::create(std::string directory, Log log, Scheduler schedule, Bounds bounds) {
  if (!schedule) {
    schedule = [](std::chrono::steady_clock::duration delay, std::function<void()> work) {
      platform::globalQueue(platform::QoS::utility).asyncAfter(delay, std::move(work));
    };
  }
  // The constructor is private, so make_shared can't be used. The registry must be owned by a
  // shared_ptr, or weak_from_this in scheduleSave would give an empty pointer and the delayed save
  // would do nothing.
  std::shared_ptr<ItemRegistry> registry(
      new ItemRegistry(std::move(directory), std::move(log), std::move(schedule), bounds));
  registry->load();
  return registry;
}

void ItemRegistry::load() {
  // Nobody else sees the registry yet; the lock only keeps the analysers calm.
  std::lock_guard guard(mutex_);
  DIR* listing = opendir(directory_.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    const std::size_t dot = name.rfind('.');
    // A dot at place 0 is refused because ".json" would name an empty provider. Only the last dot
    // counts: "a.b.json" belongs to the provider "a.b".
    if (dot == std::string::npos || dot == 0 || name.compare(dot + 1, std::string::npos, "json") != 0) continue;
    const auto bytes = platform::files::readRegularFile(directory_ + "/" + name, maxFileBytes);
    if (!bytes) continue;
    std::vector<kit::Item> decoded;
    try {
      decoded = kit::decodeText<std::vector<kit::Item>>(*bytes);
    } catch (const kit::RPCError&) {
      continue;
    }
    Table table;
    for (kit::Item& item : decoded) {
      // Folded in a statement of its own: within one call, reading the item and moving it would
      // have no fixed order.
      std::string folded = searchText(item);
      table.put(std::move(item), std::move(folded));
    }
    tables_[name.substr(0, dot)] = std::move(table);
  }
  closedir(listing);
}

// The first text field of `item` longer than the bound, by name.
std::optional<std::string> ItemRegistry::oversizedField(const kit::Item& item) const {
  // Counts bytes, not characters; a text of exactly the bound passes.
  const auto over = [this](const std::string& text) { return text.size() > bounds_.maxFieldBytes; };
  if (over(item.id)) return "id";
  if (over(item.kind)) return "kind";
  if (over(item.title)) return "title";
  if (item.subtitle && over(*item.subtitle)) return "subtitle";
  if (item.url && over(*item.url)) return "url";
  return std::nullopt;
}

// Sets make a repeated id count once. With 10 items stored, upserting a new "a" and a stored "b"
// and removing both gives 10 + 1 - 2 = 9. An id enters `gone` only if it is stored or being added,
// so the subtraction can't go below zero. With `all`, nothing stored is counted as kept.
std::optional<std::string> ItemRegistry::refusal(const kit::ItemsChangedParams& change, const Table& stored) const {
  // The count after the change, worked out without making it.
  std::unordered_set<std::string_view> added;
  for (const kit::Item& item : change.upsert) {
    if (change.all || !stored.find(item.id)) added.insert(item.id);
  }
  std::unordered_set<std::string_view> gone;
  for (const std::string& id : change.remove) {
    if (added.contains(id) || (!change.all && stored.find(id))) gone.insert(id);
  }
  const std::size_t kept = change.all ? 0 : stored.items.size();
  const std::size_t count = kept + added.size() - gone.size();
  if (count > bounds_.maxItems) {
    return "it would hold " + std::to_string(count) + " items, more than " + std::to_string(bounds_.maxItems);
  }
  return std::nullopt;
}

// Field lengths depend on the change alone and are checked before locking. The item count depends
// on the table, so it is checked under the same lock that then makes the change, and no other
// apply can slip in between.
ItemRegistry::Applied ItemRegistry::apply(const kit::ItemsChangedParams& change, const std::string& provider) {
  for (const kit::Item& item : change.upsert) {
    if (const auto field = oversizedField(item)) {
      if (log_) {
        log_("plugin " + provider + " items refused: the " + *field + " of an item is longer than " +
             std::to_string(bounds_.maxFieldBytes) + " bytes");
      }
      return {};
    }
  }

  Applied applied;
  std::optional<std::string> refused;
  {
    std::lock_guard guard(mutex_);
    Table& table = tables_[provider];
    refused = refusal(change, table);
    if (!refused) {
      if (change.all) {
        std::unordered_set<std::string_view> keep;
        for (const kit::Item& item : change.upsert) keep.insert(item.id);
        // Ids are copied out first, since erase reorders `items` and would upset a loop still
        // running over it.
        std::vector<std::string> dropped;
        for (const kit::Item& stored : table.items) {
          if (!keep.contains(stored.id)) dropped.push_back(stored.id);
        }
        for (const std::string& id : dropped) table.erase(id);
        applied.removed = std::move(dropped);
      }
      for (const kit::Item& item : change.upsert) {
        const kit::Item* stored = table.find(item.id);
        // Compares with the table as already updated, so an id repeated in `upsert` is reported
        // again only if its content differs from the one before.
        if (stored && *stored == item) continue;
        table.put(item, searchText(item));
        applied.changed.push_back(item);
      }
      for (const std::string& id : change.remove) {
        // Removals come after upserts, so an id that is new in both lists ends up absent, yet
        // appears in both `changed` and `removed`.
        if (!table.find(id)) continue;
        table.erase(id);
        applied.removed.push_back(id);
      }
      if (!applied.changed.empty() || !applied.removed.empty()) scheduleSave(provider);
    }
  }
  // Logged after the lock is released, so the callback doesn't run with the registry's mutex held.
  if (refused && log_) log_("plugin " + provider + " items refused: " + *refused);
  return applied;
}

// One timer serves all providers: a change at 0 s arranges the save, one at 0.6 s only joins
// `unsaved_`, and both are written at about 1 s. The scheduler is called with mutex_ held and
// save() takes that mutex, so running the work at once on this thread would deadlock.
void ItemRegistry::scheduleSave(const std::string& provider) {
  unsaved_.insert(provider);
  if (saveScheduled_) return;
  saveScheduled_ = true;
  schedule_(saveDelay, [weak = weak_from_this()] {
    if (const auto registry = weak.lock()) registry->save();
  });
}

std::optional<kit::Item> ItemRegistry::item(const std::string& id, const std::string& provider) const {
  std::lock_guard guard(mutex_);
  const auto table = tables_.find(provider);
  if (table == tables_.end()) return std::nullopt;
  const kit::Item* stored = table->second.find(id);
  if (!stored) return std::nullopt;
  // Copied while the lock is held, as the pointer may dangle afterwards.
  return *stored;
}

std::vector<kit::Item> ItemRegistry::items(const std::string& provider) const {
  std::lock_guard guard(mutex_);
  const auto table = tables_.find(provider);
  if (table == tables_.end()) return {};
  return table->second.items;
}

std::size_t ItemRegistry::count(const std::string& provider) const {
  std::lock_guard guard(mutex_);
  const auto table = tables_.find(provider);
  return table == tables_.end() ? 0 : table->second.items.size();
}

// Takes the two mutexes in the same order as save(), which rules out a deadlock between them.
// Waiting for writeMutex_ lets a save under way finish first, so it can't recreate the file after
// the unlink.
void ItemRegistry::remove(const std::string& provider) {
  std::lock_guard writing(writeMutex_);
  {
    std::lock_guard guard(mutex_);
    tables_.erase(provider);
    unsaved_.erase(provider);
  }
  if (isFileName(provider)) unlink((directory_ + "/" + provider + ".json").c_str());
}

void ItemRegistry::save() {
  // The snapshot is taken while holding writeMutex_, so a later snapshot is
  // never overwritten by an earlier one still on its way to the disk.
  std::lock_guard writing(writeMutex_);
  std::vector<std::pair<std::string, std::vector<kit::Item>>> snapshot;
  {
    std::lock_guard guard(mutex_);
    for (const std::string& provider : unsaved_) {
      const auto table = tables_.find(provider);
      // A provider whose items were all removed is still written, as an empty array, so the old
      // items don't return at the next load.
      snapshot.emplace_back(provider, table == tables_.end() ? std::vector<kit::Item>{} : table->second.items);
    }
    // Cleared under the same lock as the copying, so a change that comes during the writes marks
    // its provider again and arranges a new save.
    unsaved_.clear();
    saveScheduled_ = false;
  }
  // Usual for a delayed save after an explicit save() has already written everything.
  if (snapshot.empty()) return;
  platform::files::makeFolders(directory_);
  for (const auto& [provider, list] : snapshot) {
    // Items of a provider whose id can't be a file name stay in memory only.
    if (!isFileName(provider)) continue;
    const auto bytes = kit::encode(list);
    if (!bytes) continue;
    platform::files::replaceFile(directory_ + "/" + provider + ".json", *bytes);
  }
}

}  // namespace sorvenix::host
