// The check commands: the index's fast search, folder look-up and ordering
// held against slow, obvious models on the live index. Each returns the one
// line the REPL prints, with its timings and MATCH or MISMATCH.
//
// Threads: each takes the index lock from its first index access to the end
// of its comparison; call them without holding it. Timings leave the
// reference computations out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::cli {

// ":checksearch TEXT": runs the search five times (the best time counts,
// the last result is used) and compares its ids with every live entry whose
// folded name contains each blank-separated piece of TEXT, folded, as plain
// bytes (no query syntax: modifiers, "!", "|", wildcards and quotes are
// literal bytes there).
std::string checkSearch(core::FileIndex& index, std::string_view text);

// Number of folder paths ":checklookup" samples.
constexpr std::int64_t lookupSamples = 20000;

// ":checklookup": samples live folders at random (with repetition), times
// the first lookupDirs call (which builds the folder table), then looks each
// sampled path up on its own and counts the paths not found under the id
// they were drawn from. Without a live folder besides the root there is
// nothing to sample, and the line says so.
std::string checkLookup(core::FileIndex& index);

// ":checkall": all live entries sorted by allEntriesSorted() five times
// (the best time counts), against the live entries in id order sorted with
// sortByName(). With boosts installed the two differ unless the boosted
// entries lead the name order anyway.
std::string checkAll(core::FileIndex& index);

// ":checksort TEXT": the search result of TEXT ("*": every live entry,
// without tiers) sorted once by sortResults(), against referenceOrder() of
// the unsorted ids.
std::string checkSort(core::FileIndex& index, std::string_view text);

}  // namespace sorvenix::cli
