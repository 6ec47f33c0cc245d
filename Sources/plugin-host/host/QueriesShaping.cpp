// What of a plug-in's answer may be shown: its own items and answers, the
// items others share with it, and files within its access.
#include "plugin-host/host/PluginItems.hpp"
#include "plugin-host/host/PluginRegistry.hpp"
#include "plugin-host/host/PluginQueries.hpp"
#include "plugin-kit/protocol/ItemAddress.hpp"

namespace sorvenix::host {
namespace {

namespace ItemAddress = kit::ItemAddress;

// Empty without a provides list, in which case shownWith drops every answer of the plug-in.
std::set<std::string> providedKinds(const PluginManifest& manifest) {
  std::set<std::string> kinds;
  if (manifest.provides) {
    for (const PluginManifest::ProvidedKind& kind : *manifest.provides) kinds.insert(kind.kind);
  }
  return kinds;
}

// "*" asks for every kind; no access or no items list asks for none. Asking alone isn't enough:
// the provider must also share with the reader.
bool asksForKind(const PluginManifest& reader, const std::string& kind) {
  if (!reader.access || !reader.access->items) return false;
  const auto& kinds = *reader.access->items;
  return std::find(kinds.begin(), kinds.end(), "*") != kinds.end() ||
         std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

// Puts the plug-in's id into answer paths that lack it. Paths already in the full scheme are left
// alone, even under another plug-in's id; shownWith drops those.
std::vector<kit::ResultItem> PluginQueries::answersAddressed(std::vector<kit::ResultItem> results,
                                                             const std::string& pluginId) {
  for (kit::ResultItem& result : results) {
    if (!result.path.starts_with(ItemAddress::answerPrefix) || result.path.starts_with(ItemAddress::answerScheme)) {
      continue;
    }
    result.path =
        ItemAddress::makeAnswer(pluginId, std::string_view(result.path).substr(ItemAddress::answerPrefix.size()));
  }
  return results;
}

// Takes its own hop for the view, unlike query() and reply(), which pass one to shownWith. Throws
// when the filter words are out of bounds.
std::vector<kit::ResultItem> PluginQueries::shown(const std::vector<kit::ResultItem>& results,
                                                  const InstalledPlugin& plugin, const Routed& routed) const {
  return shownWith(results, plugin, checkedFilter(routed), core_.queue.sync([&] { return shapingView(plugin.id()); }));
}

// Call on the state queue. The result is a copy, so shaping can go on after the hop. The shared
// map runs from provider to consumers and is read backwards: if a shares with x and y, and b with
// y, then y gets a and b, x only a.
ShapingView PluginQueries::shapingView(const std::string& id) const {
  ShapingView view{.added = services_.registry.addedRoots(id), .sharers = {}};
  if (core_.state.shared) {
    for (const auto& [provider, consumers] : *core_.state.shared) {
      if (consumers.contains(id)) view.sharers.insert(provider);
    }
  }
  return view;
}

// Reads nothing from the shared state but the view, so it runs off the state queue. Kept results
// stay in the plug-in's order.
std::vector<kit::ResultItem> PluginQueries::shownWith(const std::vector<kit::ResultItem>& results,
                                                      const InstalledPlugin& plugin, const core::Query& filter,
                                                      const ShapingView& view) const {
  const std::string& id = plugin.id();
  const std::set<std::string> ownKinds = providedKinds(plugin.manifest);
  const std::string ownAnswers = std::string(ItemAddress::answerScheme) + id + "/";
  std::optional<std::vector<std::string>> roots;  // read once, when a file needs them

  // An item that no longer exists isn't shown. The plug-in's own always are; another's must be of
  // a shareable kind, asked for in this manifest, and from a provider that shares with it.
  const auto itemShown = [&](const std::string& address) {
    const std::optional<ShownItem> found = services_.items.item(address);
    if (!found) return false;
    const std::string& provider = found->provider.id();
    if (provider == id) return true;
    // Kinds given only as answers are never shared.
    if (!found->kind.shareable.value_or(false) || found->kind.answers.value_or(false)) return false;
    if (!asksForKind(plugin.manifest, found->kind.kind)) return false;
    return view.sharers.contains(provider);
  };

  std::vector<kit::ResultItem> kept;
  std::vector<kit::ResultItem> files;  // the kept file results, for the filter
  const kit::ResultItem* firstDropped = nullptr;
  std::size_t dropped = 0;
  for (const kit::ResultItem& result : results) {
    std::optional<kit::ResultItem> shownResult;
    if (ItemAddress::isItem(result.path)) {
      if (itemShown(result.path)) shownResult = result;
    } else if (ItemAddress::isAnswer(result.path)) {
      // The address must carry this plug-in's id, and the answer must have content of a kind its
      // manifest provides.
      if (result.path.starts_with(ownAnswers) && result.answer && ownKinds.contains(result.answer->kind)) {
        shownResult = result;
      }
    } else if (!core_.options.validatesResults) {
      // Turning validation off lets only file results through unchecked; items and answers are
      // still held to the rules above.
      shownResult = result;
    } else {
      if (!roots) roots = PluginRegistry::rootsWith(plugin.manifest, view.added);
      // Validated one by one so that each keeps its place.
      std::vector<kit::ResultItem> valid = core_.files->validate({result}, *roots);
      // What validation gave back is shown, not the result as the plug-in sent it.
      if (!valid.empty()) shownResult = std::move(valid.front());
    }
    if (!shownResult) {
      if (!firstDropped) firstDropped = &result;
      ++dropped;
      continue;
    }
    const bool isFile = !ItemAddress::isItem(result.path) && !ItemAddress::isAnswer(result.path);
    // Kept apart as well, because with a filter only files are returned.
    if (isFile) files.push_back(*shownResult);
    kept.push_back(std::move(*shownResult));
  }
  // One log line for the whole answer, with the count and the first dropped path as an example,
  // however many were dropped.
  if (firstDropped) {
    core_.writeLog(id + ": " + std::to_string(dropped) + " of " + std::to_string(results.size()) +
                   " results not shown (gone, outside its access, or excluded), like " + firstDropped->path);
  }
  // A filter speaks of files: items and answers go.
  if (!filter.isEmpty()) return PluginQueries::filter(files, filter);
  return kept;
}

}  // namespace sorvenix::host
