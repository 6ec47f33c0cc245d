// Matcher: applies a compiled query to one entry of the index at a time.
//
// It decides whether an entry satisfies every clause and, for an entry that
// does, records the id, its match tier (graded by the query's primary
// literal) and its case flag (whether the name holds the case terms as
// typed) into a SearchResult.
//
// A matcher owns nothing: every field is a read-only view of an array that
// others keep alive and unchanged while it is used: the compiled query, the
// path tables of the query search, the application places and cache, and the
// index's arrays (the caller holds FileIndex::lock and is inside
// withNameView). Many threads may use one matcher at once, each recording
// into its own SearchResult.
//
// Per entry it reads only the flat arrays and allocates nothing, except that
// a case-sensitive literal on a name with a stored folded form, the case
// check of such a name and a path literal without a table build bytes in a
// per-thread scratch string.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "SorvenixCore/apps/AppCache.hpp"
#include "SorvenixCore/query/CompiledQuery.hpp"
#include "SorvenixCore/query/SearchResult.hpp"

namespace sorvenix::core {

class FileIndex;
struct NameView;

struct Matcher {
  std::span<const std::uint8_t> bytes;
  std::span<const CompiledQuery::Literal> literals;
  std::span<const CompiledQuery::Pattern> patterns;
  std::span<const CompiledQuery::Range> extensionRanges;
  std::span<const CompiledQuery::Range> clauses;
  std::span<const CompiledQuery::Range> caseTerms;
  std::optional<CompiledQuery::Range> primary;
  // Path literal k holds for entry e when pathTables[k * pathStride + e] is
  // not 0; empty when the caller has no tables. With entryPaths, when
  // pathTables[k] is not 0: the caller fills them for each entry it decides.
  std::span<const std::uint8_t> pathTables;
  std::int64_t pathStride = 0;
  bool entryPaths = false;
  std::span<const std::int32_t> parent;        // the index's parent array
  std::span<const std::int32_t> appFolderIds;  // AppPlaces::folders
  std::span<const std::int32_t> appExtraIds;   // AppPlaces::extras
  std::span<const std::uint8_t> appState;      // AppCache::state; may be empty
  std::string_view appSuffix;                  // AppPlaces::suffix

  Matcher() = default;

  // Views of the compiled query and of the index's parent array; no path
  // tables and no application places (the caller sets those it has).
  // Requires: lock held; both outlive the matcher and stay unchanged.
  Matcher(const CompiledQuery& query, const FileIndex& index);

  // The application fields from resolved places and, optionally, a cache's
  // per-entry states.
  // Requires: places and state outlive the matcher.
  void useApps(const AppPlaces& places, std::span<const std::uint8_t> state = {});
  void useApps(AppPlaces&&, std::span<const std::uint8_t> = {}) = delete;  // the views would dangle

  // When every clause holds for entry e: appends e to result.ids, its tier
  // when the query has a primary literal, and its case flag when the query has
  // case terms. Otherwise changes nothing. A query with no clauses records
  // every entry. Requires: e is an entry of the view's index.
  void record(std::int64_t e, const NameView& view, const FileIndex& index, SearchResult& result) const;

  // Whether every clause holds for entry e (true for a query without
  // clauses). Requires: as for record.
  bool holds(std::int64_t e, const NameView& view, const FileIndex& index) const;

  // Whether one literal holds for entry e, negation applied: kind, then
  // extension, then text (on the name, the composed raw name, or the path).
  bool literal(const CompiledQuery::Literal& lit, std::int64_t e, const NameView& view, const FileIndex& index) const;

  // Whether the n bytes at s satisfy the literal's text: the glob as a
  // whole-string match, otherwise substring containment of its folded text
  // (raw text when case-sensitive); an empty text matches everything. With
  // fold, A-Z in s compare as a-z. Also used on path bytes and folded names.
  bool text(const CompiledQuery::Literal& lit, const std::uint8_t* s, std::int64_t n, bool fold) const;

  // Whether the glob pieces first ..< end of `patterns` cover the n bytes at
  // s, anchored at both ends. "*" absorbs whole characters, "?" one character
  // (a UTF-8 lead byte and the continuation bytes after it).
  bool glob(std::int64_t first, std::int64_t end, const std::uint8_t* s, std::int64_t n, bool fold) const;

  // Whether entry e is an installed application: by the cache's state when it
  // covers e, else by its name, the single applications and its ancestors
  // (an application inside another application's bundle does not count).
  bool isInstalledApp(std::int64_t e, const NameView& view) const;

 private:
  bool looksLikeApp(std::string_view name) const;
};

}  // namespace sorvenix::core
