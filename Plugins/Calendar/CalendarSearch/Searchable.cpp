/*
 * Folds an item's text once, when its entry is built, and answers queries by substring tests on
 * that text. found filters by range and words, sorts what is left, then keeps the first entry of
 * each id until the limit is reached. The sort has to come before repeated ids are dropped, since
 * it decides which occurrence stands for a recurring event. It moves pointers into the caller's
 * list, so no entry is copied along the way.
 */
#include "CalendarSearch/Searchable.hpp"

#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <unordered_set>

namespace sorvenix::calendar {

namespace {

std::vector<std::string> folded(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const std::string& word : words) out.push_back(platform::text::foundationFold(word));
  return out;
}

// Orders entries for a query without a range: upcoming ones first.
struct UpcomingFirst {
  Date now;

  // With now at 10, the starts 3, 12, none, 9, 11 come out as 11, 12, 9, 3, none. Past the group
  // test both entries are on the same side of now, so an upcoming pair surely has starts to
  // dereference.
  bool operator()(const Searchable* a, const Searchable* b) const {
    const bool aUpcoming = isUpcoming(*a);
    const bool bUpcoming = isUpcoming(*b);
    if (aUpcoming != bUpcoming) return aUpcoming;
    if (aUpcoming) return *a->start() < *b->start();
    return pastKey(*a) > pastKey(*b);
  }

  bool isUpcoming(const Searchable& e) const { return e.start() && *e.start() >= now; }
  // Undated entries count as past, at the earliest possible instant.
  static Date pastKey(const Searchable& e) { return e.start().value_or(Date::min()); }
};

// Orders entries inside a range: earliest first, undated ones last.
bool earliestFirst(const Searchable* a, const Searchable* b) {
  // found's range filter has already dropped undated entries; the fallback keeps the order well
  // defined without relying on that.
  return a->start().value_or(Date::max()) < b->start().value_or(Date::max());
}

}  // namespace

Searchable::Searchable(std::string id, std::optional<Date> start, const std::vector<std::optional<std::string>>& fields)
    : id_(std::move(id)), start_(start) {
  std::string joined;
  // A flag rather than joined.empty(), so that an empty first field still gets its separator: ""
  // and "a" give "\na".
  bool first = true;
  for (const std::optional<std::string>& field : fields) {
    if (!field) continue;
    if (!first) joined += '\n';
    joined += *field;
    first = false;
  }
  text_ = std::make_shared<const std::string>(platform::text::foundationFold(joined));
}

Searchable Searchable::withStart(std::optional<Date> start) const {
  // The copy shares the text pointer; sharing is sound because the string is const.
  Searchable entry(*this);
  entry.start_ = start;
  return entry;
}

bool Searchable::hasFolded(const std::vector<std::string>& foldedWords) const {
  return std::all_of(foldedWords.begin(), foldedWords.end(),
                     [&](const std::string& word) { return text_->find(word) != std::string::npos; });
}

bool Searchable::has(const std::vector<std::string>& words) const { return hasFolded(folded(words)); }

std::vector<Searchable::Result> Searchable::found(const TimeWords::ParsedQuery& query,
                                                  const std::vector<Searchable>& entries, Date now, int limit) {
  // Without this test a query with neither range nor words would match every entry, and a negative
  // limit would turn into a huge one in the cast below.
  if ((!query.range && query.words.empty()) || limit <= 0) return {};
  // Folded once here, not once per entry as calling has in the loop would do.
  const std::vector<std::string> words = folded(query.words);
  std::vector<const Searchable*> kept;
  for (const Searchable& entry : entries) {
    if (query.range && !(entry.start_ && query.range->contains(*entry.start_))) continue;
    if (entry.hasFolded(words)) kept.push_back(&entry);
  }
  if (query.range)
    std::stable_sort(kept.begin(), kept.end(), earliestFirst);
  else
    std::stable_sort(kept.begin(), kept.end(), UpcomingFirst{now});
  std::vector<Result> results;
  // The views point at ids in entries, which stay put during the loop; ids inside results can move
  // when that vector grows.
  std::unordered_set<std::string_view> seen;
  for (const Searchable* entry : kept) {
    if (results.size() == static_cast<std::size_t>(limit)) break;
    if (seen.insert(entry->id_).second) results.push_back({entry->id_, entry->start_});
  }
  return results;
}

std::vector<std::string> Searchable::find(const TimeWords::ParsedQuery& query, const std::vector<Searchable>& entries,
                                          Date now, int limit) {
  std::vector<std::string> ids;
  for (Result& result : found(query, entries, now, limit)) ids.push_back(std::move(result.id));
  return ids;
}

}  // namespace sorvenix::calendar
