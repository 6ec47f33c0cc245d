// AnswerCache<Value>: values a plug-in fetched from a slow source (a web
// service, a large file), kept under string keys in one JSON file so that
// they survive restarts. value() serves a fresh value at once, hands an
// older one to `stale` while a new one is fetched, and falls back to the
// older one when fetching fails.
//
// The file: `folder` when given, else the user's caches folder
// ($XDG_CACHE_HOME) plus the plug-in's identifier (APP_SANDBOX_CONTAINER_ID,
// which the host's sandbox sets to it) or "sorvenix-plugin"; then name +
// ".json" (a "/" in name makes a subfolder). It holds one object: key ->
// {"value": <Value as JSON>, "fetched": seconds since 1970, "used": seconds
// since 1970}. A missing or damaged file (an entry without one of the three
// keys, a value that does not decode) gives an empty cache and is replaced
// by the next save. Saves write a snapshot atomically (Platform/Files/
// ReplaceFile.hpp), creating the folder; a failed save is ignored.
//
// Value is any type the record codec (Codec.hpp) reads and writes.
//
// Threads: every member may be called from any thread at once. One lock
// guards the entries, held only for map operations: never while fetch or
// stale runs or the file is written. Two value() calls for the same missing
// key both fetch; the result stored last stays.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "plugin-kit/Codec.hpp"
#include "plugin-kit/tasks/Task.hpp"

namespace sorvenix::kit {

namespace answer_cache {
// Seconds since 1970 from the wall clock.
double wallClock();
// Where a cache named name lives (see above).
std::string fileFor(const std::string& name, const std::optional<std::string>& folder);
// The file's bytes; nothing when it cannot be read.
std::optional<std::string> load(const std::string& file);
// Writes bytes to file atomically, creating its folder; failures ignored.
void save(const std::string& file, const std::string& bytes);
}  // namespace answer_cache

template <class Value>
class AnswerCache {
 public:
  using Clock = std::function<double()>;  // seconds since 1970
  using Fetch = std::function<Value()>;

  // Loads the file; never fails, creates nothing.
  explicit AnswerCache(const std::string& name, const std::optional<std::string>& folder = std::nullopt,
                       Clock clock = answer_cache::wallClock)
      : file_(answer_cache::fileFor(name, folder)), clock_(std::move(clock)) {
    if (const auto bytes = answer_cache::load(file_)) {
      try {
        entries_ = decodeText<Entries>(*bytes);
      } catch (const RPCError&) {
        entries_.clear();
      }
    }
  }

  const std::string& file() const { return file_; }

  // The value under key and its age in seconds; does not count as a use.
  std::optional<std::pair<Value, double>> cached(const std::string& key) const {
    const double now = clock_();
    std::lock_guard guard(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return std::pair<Value, double>(found->second.value, now - found->second.fetched);
  }

  // The value under key: the stored one while younger than fresh seconds;
  // else stale (when given) gets the stored one and fetch runs. When fetch
  // fails, the stored value is returned, or the error rethrown when there is
  // none; a CancellationError is always rethrown. Marks the key used.
  Value value(const std::string& key, double fresh, const std::function<void(const Value&)>& stale,
              const Fetch& fetch) {
    const double now = clock_();
    std::optional<Entry> entry;
    {
      std::lock_guard guard(lock_);
      if (const auto found = entries_.find(key); found != entries_.end()) {
        found->second.used = now;
        entry = found->second;
      }
    }
    if (entry && now - entry->fetched < fresh) {
      save();
      return entry->value;
    }
    if (entry && stale) stale(entry->value);
    try {
      return update(key, fetch);
    } catch (const CancellationError&) {
      throw;
    } catch (...) {
      if (!entry) throw;
      return entry->value;
    }
  }

  // Waits for fetch, stores its value under key (keeping the key's last
  // use) and saves. Errors: rethrows what fetch threw; nothing changes.
  Value update(const std::string& key, const Fetch& fetch) {
    Value fetched = fetch();
    const double now = clock_();
    {
      std::lock_guard guard(lock_);
      const auto found = entries_.find(key);
      const double used = found == entries_.end() ? now : found->second.used;
      entries_.insert_or_assign(key, Entry{fetched, now, used});
    }
    save();
    return fetched;
  }

  // Keys used within the last seconds, most recently used first.
  std::vector<std::string> keys(double usedWithin) const {
    const double cutoff = clock_() - usedWithin;
    std::vector<std::pair<double, std::string>> recent;
    {
      std::lock_guard guard(lock_);
      for (const auto& [key, entry] : entries_) {
        if (entry.used >= cutoff) recent.emplace_back(entry.used, key);
      }
    }
    std::stable_sort(recent.begin(), recent.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> result;
    for (auto& [used, key] : recent) result.push_back(std::move(key));
    return result;
  }

  // Drops key (if present) and saves.
  void remove(const std::string& key) {
    {
      std::lock_guard guard(lock_);
      entries_.erase(key);
    }
    save();
  }

  // Drops every entry not used within the last seconds and saves.
  void prune(double unusedFor) {
    const double cutoff = clock_() - unusedFor;
    {
      std::lock_guard guard(lock_);
      std::erase_if(entries_, [&](const auto& item) { return !(item.second.used >= cutoff); });
    }
    save();
  }

 private:
  struct Entry {
    Value value{};
    double fetched = 0;
    double used = 0;
    static constexpr auto jsonFields() {
      return std::tuple{field("value", &Entry::value), field("fetched", &Entry::fetched), field("used", &Entry::used)};
    }
  };
  using Entries = std::map<std::string, Entry>;

  void save() const {
    Entries snapshot;
    {
      std::lock_guard guard(lock_);
      snapshot = entries_;
    }
    if (const auto bytes = encode(snapshot)) answer_cache::save(file_, *bytes);
  }

  const std::string file_;
  const Clock clock_;
  mutable std::mutex lock_;
  Entries entries_;  // guarded by lock_
};

}  // namespace sorvenix::kit
