// A routed query's filter words: held to the bounds of a file search, and
// applied to a plug-in's file results as in a file search (Core's
// matchPaths).
#include "SorvenixCore/query/QueryBounds.hpp"
#include "SorvenixCore/search/PathFilter.hpp"
#include "plugin-host/host/PluginQueries.hpp"

namespace sorvenix::host {

core::Query PluginQueries::checkedFilter(const Routed& routed) {
  core::QueryBounds::Checked checked = core::QueryBounds::check(routed.filter);
  if (!checked.query) throw kit::RPCError::invalidParams(checked.refusal);
  if (routed.text.size() > core::QueryBounds::maxBytes) {
    throw kit::RPCError::invalidParams(core::QueryBounds::tooLong(routed.text.size()));
  }
  return std::move(*checked.query);
}

std::vector<kit::ResultItem> PluginQueries::filter(const std::vector<kit::ResultItem>& results, std::string_view text) {
  return filter(results, core::Query(text));
}

std::vector<kit::ResultItem> PluginQueries::filter(const std::vector<kit::ResultItem>& results,
                                                   const core::Query& query) {
  if (query.isEmpty() || results.empty()) return results;
  std::vector<std::string> paths;
  paths.reserve(results.size());
  for (const kit::ResultItem& result : results) paths.push_back(result.path);
  const std::vector<bool> matches = core::matchPaths(paths, query);
  std::vector<kit::ResultItem> matching;
  for (std::size_t r = 0; r < results.size(); ++r) {
    if (matches[r]) matching.push_back(results[r]);
  }
  return matching;
}

}  // namespace sorvenix::host
