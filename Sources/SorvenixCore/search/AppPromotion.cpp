// Application promotion and the listing: the installed applications that
// match a query move to the front of a sorted result, and the paths chosen
// before for the query move before them.
#include <algorithm>
#include <limits>
#include <utility>

#include "SorvenixCore/base/Ascii.hpp"
#include "SorvenixCore/search/AppPromotion.hpp"
#include "SorvenixCore/query/Query.hpp"

namespace sorvenix::core {

namespace {

constexpr std::size_t kAbsent = std::numeric_limits<std::size_t>::max();

// One promoted application.
struct Front {
  std::int32_t id;
  AppMatch match;
  bool running;
  double score;
  std::size_t position;  // its index in the result before promotion; kAbsent when not there
  std::string path;
};

// Sorting keys in order: better match, running, higher boost, earlier in the
// result, shorter file name (UTF-8 bytes), path.
bool frontsBefore(const Front& a, const Front& b) {
  if (a.match != b.match) return rawValue(a.match) < rawValue(b.match);
  if (a.running != b.running) return a.running;
  if (a.score != b.score) return a.score > b.score;
  if (a.position != b.position) return a.position < b.position;
  const auto nameLength = [](const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path.size() : path.size() - slash - 1;
  };
  const std::size_t la = nameLength(a.path);
  const std::size_t lb = nameLength(b.path);
  if (la != lb) return la < lb;
  return a.path < b.path;
}

// A literal that names applications by their name and nothing else.
bool isPlainName(const Query::Literal& literal) {
  return !literal.negated && (literal.kind == Query::Kind::all || literal.kind == Query::Kind::apps) &&
         !literal.caseSensitive && !literal.inPath && !literal.extensions && !literal.glob && !literal.folded.empty();
}

// The query's terms when it is plain: one literal per clause, each a plain
// name; nothing otherwise.
std::optional<std::vector<std::string>> plainTerms(const Query& query, std::string_view suffix) {
  if (query.clauses.empty()) return std::nullopt;
  std::vector<std::string> terms;
  for (const std::vector<Query::Literal>& clause : query.clauses) {
    if (clause.size() != 1 || !isPlainName(clause.front())) return std::nullopt;
    // "firefox.desktop" means the application firefox. The folded term is
    // already in lower case.
    const std::string& folded = clause.front().folded;
    if (!suffix.empty() && folded.size() > suffix.size() && folded.ends_with(suffix)) {
      terms.push_back(folded.substr(0, folded.size() - suffix.size()));
    } else {
      terms.push_back(folded);
    }
  }
  return terms;
}

bool hasExactOrPrefix(const std::vector<std::uint8_t>& tiers) {
  return std::any_of(tiers.begin(), tiers.end(), [](std::uint8_t t) {
    return t == rawValue(MatchTier::exact) || t == rawValue(MatchTier::prefix);
  });
}

// The fronts' values (frontValue of each), then the values at the positions
// not moved, in their order.
template <typename Vector, typename FrontValue>
Vector frontsFirst(const Vector& values, const std::vector<Front>& fronts, const std::vector<bool>& moved,
                   FrontValue&& frontValue) {
  Vector out;
  out.reserve(values.size() + fronts.size());
  for (const Front& front : fronts) out.push_back(frontValue(front));
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!moved[i]) out.push_back(values[i]);
  }
  return out;
}

}  // namespace

std::vector<std::int32_t> listed(FileIndex& index, SearchResult& result, const Query& query,
                                 const RunningApps& running, std::span<const std::string> chosen) {
  index.prepareSearch();
  return listed(std::as_const(index), result, query, running, chosen);
}

std::size_t promoteApps(FileIndex& index, SearchResult& result, const Query& query, const RunningApps& running) {
  index.prepareSearch();
  return promoteApps(std::as_const(index), result, query, running);
}

std::vector<std::int32_t> listed(const FileIndex& index, SearchResult& result, const Query& query,
                                 const RunningApps& running, std::span<const std::string> chosen) {
  index.lock.assertReadable();
  promoteApps(index, result, query, running);
  std::vector<std::int32_t> ids = result.ids;
  if (chosen.empty()) return ids;
  const auto found = index.lookupPaths(chosen);
  // From the last to the first, so that the first chosen ends up in front.
  for (auto path = chosen.rbegin(); path != chosen.rend(); ++path) {
    const auto entry = found.find(*path);
    if (entry == found.end()) continue;
    const auto at = std::find(ids.begin(), ids.end(), entry->second);
    if (at != ids.end()) std::rotate(ids.begin(), at, at + 1);
  }
  return ids;
}

std::size_t promoteApps(const FileIndex& index, SearchResult& result, const Query& query,
                        const RunningApps& running) {
  index.lock.assertReadable();
  const std::string suffix = loweredASCII(index.appSuffix);
  const std::optional<std::vector<std::string>> terms = plainTerms(query, suffix);
  if (!terms) return 0;

  std::vector<std::int32_t> candidates;
  for (const std::int32_t id : index.installedApps().apps) {
    if (!(index.flags[id] & deletedFlag) && index.nameBytes(id).size() > suffix.size()) candidates.push_back(id);
  }
  std::vector<std::pair<std::int32_t, AppMatch>> recorded;
  for (const std::int32_t id : candidates) {
    if (const std::optional<AppMatch> match = index.keys(id).match(*terms)) recorded.emplace_back(id, *match);
  }
  // Near misses only when nothing else fits: a one-term query that found no
  // name starting with it.
  if (recorded.empty() && terms->size() == 1 && !hasExactOrPrefix(result.tiers)) {
    for (const std::int32_t id : candidates) {
      if (index.keys(id).isTypo(terms->front())) recorded.emplace_back(id, AppMatch::typo);
    }
  }
  if (recorded.empty()) return 0;

  std::unordered_map<std::int32_t, std::size_t> positions;
  for (const auto& [id, match] : recorded) positions.emplace(id, kAbsent);
  for (std::size_t i = 0; i < result.ids.size(); ++i) {
    if (const auto it = positions.find(result.ids[i]); it != positions.end()) it->second = i;  // the last wins
  }
  // One application has nothing to be ordered against: the processes are
  // not read for it.
  static const RunningApps::Paths kNone;
  const RunningApps::Paths& runningPaths = recorded.size() >= 2 ? running.get() : kNone;
  std::vector<Front> fronts;
  fronts.reserve(recorded.size());
  for (const auto& [id, match] : recorded) {
    const AppKeys& appKeys = index.keys(id);
    const auto score = index.boost.find(id);
    fronts.push_back(Front{id, match, runningPaths.contains(appKeys.path), score == index.boost.end() ? 0.0 : score->second,
                           positions.at(id), appKeys.path});
  }
  std::stable_sort(fronts.begin(), fronts.end(), frontsBefore);

  std::vector<bool> moved(result.ids.size(), false);
  for (const Front& front : fronts) {
    if (front.position != kAbsent) moved[front.position] = true;
  }
  const std::size_t count = result.ids.size();
  const bool graded = result.tiers.size() == count;
  const bool cased = result.caseExact.size() == count;
  // An application the search did not find is graded as found inside a name.
  if (graded) {
    result.tiers = frontsFirst(result.tiers, fronts, moved, [&](const Front& f) {
      return f.position == kAbsent ? rawValue(MatchTier::infix) : result.tiers[f.position];
    });
  }
  if (cased) {
    result.caseExact = frontsFirst(result.caseExact, fronts, moved, [&](const Front& f) {
      return f.position != kAbsent && result.caseExact[f.position];
    });
  }
  result.ids = frontsFirst(result.ids, fronts, moved, [](const Front& f) { return f.id; });
  return fronts.size();
}

bool bring(const FileIndex& index, const std::string& path, std::vector<std::int32_t>& toFrontOf, bool always) {
  index.lock.assertReadable();
  const auto found = index.lookupPaths(std::span<const std::string>(&path, 1));
  const auto entry = found.find(path);
  if (entry == found.end()) return false;
  const auto at = std::find(toFrontOf.begin(), toFrontOf.end(), entry->second);
  if (at != toFrontOf.end()) {
    std::rotate(toFrontOf.begin(), at, at + 1);
    return true;
  }
  if (!always) return false;
  toFrontOf.insert(toFrontOf.begin(), entry->second);
  return true;
}

}  // namespace sorvenix::core
