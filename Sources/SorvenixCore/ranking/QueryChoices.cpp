/*
 * Keeps a scored table of chosen paths per query inside a JSON defaults suite. Looking up takes
 * one reading of the suite, checks the table's shape and sorts one entry's paths; recording does
 * its whole read, change and write inside a single update callback. Both go through the same key
 * and parsing helpers, so what one stores the other finds. The only state in memory is the store
 * handle, which a mutex guards.
 */
#include "SorvenixCore/ranking/QueryChoices.hpp"

#include "Platform/Text/Text.hpp"
#include "Platform/Text/WhiteSpace.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace sorvenix::core {
namespace {

constexpr const char* tableKey = "queryChoices";
constexpr const char* switchKey = "rankRecentlyUsed";
// Seconds from 1970-01-01 to the reference date 2001-01-01, both UTC.
constexpr double referenceDate = 978'307'200;

std::mutex defaultsMutex;
std::optional<platform::Defaults> currentDefaults;  // guarded by defaultsMutex; made on first use

using Scores = std::vector<std::pair<std::string, double>>;

// The kind is tested first because to_number throws on a value that is no number; integers and
// doubles both come back as double.
std::optional<double> numberOf(const boost::json::value& value) {
  if (!value.is_number()) return std::nullopt;
  return value.to_number<double>();
}

// The stored table when it is an object of objects; nullopt otherwise.
std::optional<boost::json::object> validTable(const boost::json::value* stored) {
  if (stored == nullptr || !stored->is_object()) return std::nullopt;
  const auto& table = stored->get_object();
  for (const auto& entry : table) {
    // One malformed entry rejects the whole table. The helpers below rely on this when they call
    // get_object() on entries without a test.
    if (!entry.value().is_object()) return std::nullopt;
  }
  return table;
}

// The paths of the key's entry: none unless "paths" maps strings to numbers.
Scores scoresOf(const boost::json::object& table, std::string_view key) {
  Scores scores;
  auto entry = table.find(key);
  if (entry == table.end()) return scores;
  const auto* paths = entry->value().get_object().if_contains("paths");
  if (paths == nullptr || !paths->is_object()) return scores;
  for (const auto& path : paths->get_object()) {
    auto score = numberOf(path.value());
    // A single score that is no number discards the paths gathered so far too, so the query counts
    // as never chosen.
    if (!score) return {};
    scores.emplace_back(std::string(path.key()), *score);
  }
  return scores;
}

void sortBest(Scores& scores) {
  std::sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) {
    // Breaking ties by path makes the order, and so the path cut at maxPaths, independent of the
    // stored order.
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
}

void evictOldest(boost::json::object& table) {
  if (table.size() <= QueryChoices::maxQueries) return;
  std::vector<std::pair<double, std::string>> byUse;
  byUse.reserve(table.size());
  for (const auto& entry : table) {
    const auto* used = entry.value().get_object().if_contains("used");
    // An entry without a numeric "used" gets 0, the reference date, and so goes before those used
    // later.
    byUse.emplace_back(used ? numberOf(*used).value_or(0) : 0, std::string(entry.key()));
  }
  std::sort(byUse.begin(), byUse.end());
  // With 501 entries the loop runs once and erases the one with the smallest time, equal times
  // going by key. The early return above keeps this unsigned subtraction from wrapping.
  for (std::size_t i = 0; i < byUse.size() - QueryChoices::maxQueries; ++i) table.erase(byUse[i].second);
}

}  // namespace

// Returns a copy, so the mutex is not held while callers read or update the store.
platform::Defaults QueryChoices::defaults() {
  std::lock_guard lock(defaultsMutex);
  if (!currentDefaults) currentDefaults = platform::Defaults::standard();
  return *currentDefaults;
}

void QueryChoices::setDefaults(platform::Defaults defaults) {
  std::lock_guard lock(defaultsMutex);
  currentDefaults = std::move(defaults);
}

bool QueryChoices::isEnabled() {
  auto value = defaults().value(switchKey);
  return !value || platform::boolFrom(*value);
}

std::string QueryChoices::key(std::string_view query) {
  return platform::text::lowercase(platform::text::trimmingBlanks(query));
}

std::vector<std::string> QueryChoices::paths(std::string_view query) {
  const platform::Defaults store = defaults();
  auto stored = store.values();
  auto value = stored.find(switchKey);
  if (value != stored.end() && !platform::boolFrom(value->value())) return {};
  auto table = validTable(stored.if_contains(tableKey));
  if (!table) return {};
  Scores scores = scoresOf(*table, key(query));
  sortBest(scores);
  std::vector<std::string> result;
  result.reserve(scores.size());
  for (auto& score : scores) result.push_back(std::move(score.first));
  return result;
}

void QueryChoices::record(std::string_view query, std::string_view path, Date now) {
  const std::string queryKey = key(query);
  if (queryKey.empty()) return;
  const double used = std::chrono::duration<double>(now.time_since_epoch()).count() - referenceDate;
  defaults().update([&](boost::json::object& stored) {
    // An invalid table is replaced by an empty one here, and the write at the end overwrites it.
    boost::json::object table = validTable(stored.if_contains(tableKey)).value_or(boost::json::object());
    Scores scores = scoresOf(table, queryKey);
    bool found = false;
    for (auto& [p, score] : scores) {
      // Choosing A, A, then B gives A 1, then 1.7, then 1.19, with B at 1, so A still leads; a
      // second B gives A 0.833 and B 1.7.
      score *= decay;
      if (p == path) {
        score += 1;
        found = true;
      }
    }
    if (!found) scores.emplace_back(std::string(path), 1.0);
    sortBest(scores);
    // Sorting comes first so that the lowest scores are cut. Scores built here sum to less than 1
    // ÷ (1 − 0.7), about 3.33, hence less than 2.33 after decay: at most two older paths can
    // outrank a new one at 1.0, which therefore survives.
    if (scores.size() > maxPaths) scores.resize(maxPaths);

    boost::json::object paths;
    for (const auto& [p, score] : scores) paths[p] = score;
    boost::json::object entry;
    entry["paths"] = std::move(paths);
    entry["used"] = used;
    table[queryKey] = std::move(entry);
    // Runs after the insertion, so the new entry counts towards the limit and the stored table
    // stays within it.
    evictOldest(table);
    stored[tableKey] = std::move(table);
  });
}

}  // namespace sorvenix::core
