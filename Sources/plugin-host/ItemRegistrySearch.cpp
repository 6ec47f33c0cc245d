// ItemRegistry: the search over the folded texts of the stored items.
#include <algorithm>

#include "Platform/Text/Text.hpp"
#include "plugin-host/ItemRegistry.hpp"

namespace sorvenix::host {

namespace {

// A plain scan: the texts are short, and memmem's set-up per call costs more
// than it saves on them.
bool holds(std::string_view text, std::string_view term) { return text.find(term) != std::string_view::npos; }

// The first non-empty line: the folded title, or the folded subtitle when
// the title is empty.
std::string_view headLine(std::string_view text) {
  // Skipping leading line feeds handles an empty title: "\nnotes" gives "notes", while
  // "report\nnotes" gives "report".
  const std::size_t start = text.find_first_not_of('\n');
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// For the query "annual report", the head "annual report" is tier 0, "annual report draft" 1 and
// "report, annual" 2; a head with only "report", the other word being in the subtitle, is 3.
int tier(std::string_view head, std::string_view whole, const std::vector<std::string>& terms) {
  if (head == whole) return 0;
  if (head.starts_with(whole)) return 1;
  const bool all = std::all_of(terms.begin(), terms.end(), [&](const std::string& term) { return holds(head, term); });
  return all ? 2 : 3;
}

}  // namespace

std::uint64_t ItemRegistry::pairMask(std::string_view text) {
  std::uint64_t mask = 0;
  for (std::size_t at = 1; at < text.size(); ++at) {
    // The casts to unsigned char keep bytes above 127 from being sign-extended over the other half
    // of the pair.
    const std::uint32_t pair = static_cast<std::uint32_t>(static_cast<unsigned char>(text[at - 1])) << 8 |
                               static_cast<unsigned char>(text[at]);
    // The product wraps at 32 bits and the shift leaves its top six, a bit number from 0 to 63.
    // Different pairs can share a bit, so the mask can rule a text out but never prove a match.
    mask |= std::uint64_t{1} << ((pair * 0x9E3779B1u) >> 26);
  }
  return mask;
}

std::vector<ItemRegistry::Hit> ItemRegistry::search(std::string_view query, const std::set<std::string>& providers,
                                                    std::int64_t limit) const {
  const std::vector<std::string> terms = platform::text::splitAtWhiteSpace(platform::text::foundationFold(query));
  if (terms.empty() || limit <= 0) return {};
  std::uint64_t wanted = 0;
  // Masks are taken per word, not of the joined query, whose pairs around the spaces needn't occur
  // in a matching text. A one-byte word has no pairs and adds no bits.
  for (const std::string& term : terms) wanted |= pairMask(term);
  std::string whole;
  for (const std::string& term : terms) {
    if (!whole.empty()) whole.push_back(' ');
    whole += term;
  }

  struct Record {
    int tier;
    double modified;
    std::size_t order;  // collection order, so that equal records keep it
    const std::string* provider;
    const kit::Item* item;
  };
  std::vector<Record> records;
  // Held until the hits are copied, because the records point into the tables.
  std::lock_guard guard(mutex_);
  for (const std::string& provider : providers) {
    const auto table = tables_.find(provider);
    if (table == tables_.end()) continue;
    const Table& entries = table->second;
    for (std::size_t at = 0; at < entries.folded.size(); ++at) {
      if ((entries.pairs[at] & wanted) != wanted) continue;
      const std::string_view text = entries.folded[at];
      const bool match =
          std::all_of(terms.begin(), terms.end(), [&](const std::string& term) { return holds(text, term); });
      if (!match) continue;
      const kit::Item& item = entries.items[at];
      records.push_back(
          Record{tier(headLine(text), whole, terms), item.modified.value_or(0), records.size(), &table->first, &item});
    }
  }
  const auto before = [](const Record& a, const Record& b) {
    if (a.tier != b.tier) return a.tier < b.tier;
    if (a.modified != b.modified) return a.modified > b.modified;
    if (const int titles = a.item->title.compare(b.item->title); titles != 0) return titles < 0;
    return a.order < b.order;
  };
  // `limit` is above zero here, so the cast is exact. With 3 records and a limit of 10, `kept` is
  // 3, which keeps the sort's middle within the range.
  const std::size_t kept = std::min(records.size(), static_cast<std::size_t>(limit));
  // Orders just the part to be returned. partial_sort isn't stable, hence the collection order as
  // the last tie-break.
  std::partial_sort(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(kept), records.end(), before);
  std::vector<Hit> hits;
  hits.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) hits.push_back(Hit{*records[i].provider, *records[i].item});
  return hits;
}

}  // namespace sorvenix::host
