// A routed query's filter words applied to a plug-in's file results: as in
// a file search (Core's matchPaths).
#include "SorvenixCore/query/Query.hpp"
#include "SorvenixCore/search/PathFilter.hpp"
#include "plugin-host/host/PluginQueries.hpp"

namespace sorvenix::host {

std::vector<kit::ResultItem> PluginQueries::filter(const std::vector<kit::ResultItem>& results, std::string_view text) {
  const core::Query query(text);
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
