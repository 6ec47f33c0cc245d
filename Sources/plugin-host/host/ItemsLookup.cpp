// Published items and plug-in answers as the host shows them,
// who provides an address, and the item search for a typed line.
#include "SorvenixCore/query/Query.hpp"
#include "plugin-host/host/PluginQueries.hpp"
#include "plugin-host/host/PluginRegistry.hpp"
#include "plugin-host/host/PluginItems.hpp"
#include "plugin-kit/protocol/ItemAddress.hpp"

namespace sorvenix::host {

namespace {

// The first entry of that kind wins if a manifest lists it twice. Nothing is returned when the
// manifest has no `provides` at all.
std::optional<PluginManifest::ProvidedKind> declaredKind(const PluginManifest& manifest, const std::string& kind) {
  if (!manifest.provides) return std::nullopt;
  for (const auto& entry : *manifest.provides) {
    if (entry.kind == kind) return entry;
  }
  return std::nullopt;
}

// Whether the plug-in keeps items in the registry: one kind not answers only.
bool storesItems(const PluginManifest& manifest) {
  if (!manifest.provides) return false;
  for (const auto& entry : *manifest.provides) {
    if (!entry.answers.value_or(false)) return true;
  }
  return false;
}

}  // namespace

// The registry is held by shared pointer, because the functions made in serveSharedItems keep it
// as well.
PluginItems::PluginItems(HostCore& core, const HostServices& services)
    : core_(core), services_(services), registry_(ItemRegistry::create(core.directory + "/Items", core.log)) {}

// Shows an item only if its address parses, its plug-in is enabled, the registry has it and the
// manifest declares its kind. An item stored under a kind that the manifest no longer lists
// therefore stays hidden, although it is still in the registry.
std::optional<ShownItem> PluginItems::item(const std::string& address) const {
  const auto parsed = kit::ItemAddress::parse(address);
  if (!parsed) return std::nullopt;
  auto provider = core_.enabledPlugin(parsed->plugin);
  if (!provider) return std::nullopt;
  auto stored = registry_->item(parsed->id, parsed->plugin);
  if (!stored) return std::nullopt;
  auto kind = declaredKind(provider->manifest, stored->kind);
  if (!kind) return std::nullopt;
  return ShownItem{address, std::move(*stored), std::move(*provider), std::move(*kind), std::nullopt};
}

// Builds the shown item from the result alone, without asking the registry, since answers are not
// looked up there. The plug-in must still be enabled and must declare the answer's kind, as for
// stored items.
std::optional<ShownItem> PluginItems::answer(const kit::ResultItem& result) const {
  if (!result.answer || !result.path.starts_with(kit::ItemAddress::answerScheme)) return std::nullopt;
  const auto parsed = kit::ItemAddress::parseAny(result.path);
  if (!parsed) return std::nullopt;
  auto provider = core_.enabledPlugin(parsed->plugin);
  if (!provider) return std::nullopt;
  const kit::Answer& answer = *result.answer;
  auto kind = declaredKind(provider->manifest, answer.kind);
  if (!kind) return std::nullopt;
  kit::Item item{.id = parsed->id,
                 .kind = answer.kind,
                 .title = answer.title,
                 .subtitle = answer.subtitle,
                 .modified = std::nullopt,
                 .url = answer.url};
  return ShownItem{result.path, std::move(item), std::move(*provider), std::move(*kind), answer.symbol};
}

// Tries the stored item first, then an answer address. For an answer only the plug-in is checked:
// the address yields a plug-in and an id but no kind to compare with the manifest. Callers use the
// result to send requests to the plug-in.
std::optional<PluginItems::Source> PluginItems::source(const std::string& address) const {
  if (auto shown = item(address)) return Source{std::move(shown->provider), std::move(shown->item.id)};
  if (!address.starts_with(kit::ItemAddress::answerScheme)) return std::nullopt;
  const auto parsed = kit::ItemAddress::parseAny(address);
  if (!parsed) return std::nullopt;
  auto provider = core_.enabledPlugin(parsed->plugin);
  if (!provider) return std::nullopt;
  return Source{std::move(*provider), parsed->id};
}

std::vector<std::string> PluginItems::items(const std::string& matching, std::int64_t limit) const {
  // A line with filter words is a file search, and a line naming a plug-in's
  // keyword is a question to that plug-in: neither searches stored items.
  const PluginQueries::SplitWords words =
      PluginQueries::split(PluginQueries::tokens(core::Query::halfwidthSyntax(matching)));
  // Any filter word, or no text at all, ends the search with an empty list. A line of nothing but
  // spaces thus does not list every item.
  if (!words.filter.empty() || words.text.empty()) return {};
  if (PluginQueries::route(matching, services_.registry.modifiers())) return {};
  // Only enabled plug-ins with at least one kind that is stored are searched. With kinds A
  // (answers) and B (no `answers` value) a plug-in is in; with A alone it is out.
  std::set<std::string> providers;
  for (const InstalledPlugin& entry : *core_.plugins()) {
    if (entry.enabled && storesItems(entry.manifest)) providers.insert(entry.id());
  }
  std::vector<std::string> addresses;
  // Addresses keep the order in which the registry returned its hits. A caller that wants the
  // items themselves passes each address to item(), which checks the plug-in and kind again.
  for (const auto& hit : registry_->search(words.text, providers, limit)) {
    addresses.push_back(kit::ItemAddress::make(hit.provider, hit.item.id));
  }
  return addresses;
}

std::size_t PluginItems::itemCount(const std::string& provider) const { return registry_->count(provider); }

// Errs towards personal: an address that item() can't resolve, a disabled provider and a kind
// without a `personal` value all give true. Only a kind that states false is not personal.
bool PluginItems::isPersonal(const std::string& address) const {
  const auto shown = item(address);
  return !shown || shown->kind.personal.value_or(true);
}

// Fills the four members through which file access and the shared-item code reach the items. Two
// need only the registry and two need the host, which decides what each one captures.
void PluginItems::serveSharedItems(SharedItemSource& shared) {
  // The host holds these, so they hold it weakly.
  const std::weak_ptr<const void> weak = core_.alive;
  // This function and `items` hold the registry itself and never touch `this`, so they need no
  // check that the host is alive.
  shared.apply = [registry = registry_](const kit::ItemsChangedParams& change, const std::string& provider) {
    auto applied = registry->apply(change, provider);
    return SharedItemSource::Applied{std::move(applied.changed), std::move(applied.removed)};
  };
  shared.items = [registry = registry_](const std::string& provider) { return registry->items(provider); };
  // Uses `this`, so the host is locked for the whole call, and a host that is gone yields an empty
  // list. `shared.item` does the same and yields nothing.
  shared.sharings = [weak, this](const std::optional<std::string>& provider,
                                 const std::optional<std::string>& consumer) {
    std::vector<SharedItemSource::Sharing> result;
    const auto host = weak.lock();
    if (!host) return result;
    for (auto& sharing : sharings(provider, consumer)) {
      result.push_back(SharedItemSource::Sharing{std::move(sharing.provider), std::move(sharing.consumer),
                                                 std::move(sharing.kinds), sharing.allowed});
    }
    return result;
  };
  shared.item = [weak, this](const std::string& address) -> std::optional<SharedItemSource::Found> {
    const auto host = weak.lock();
    if (!host) return std::nullopt;
    auto shown = item(address);
    if (!shown) return std::nullopt;
    return SharedItemSource::Found{std::move(shown->item), std::move(shown->provider), std::move(shown->kind)};
  };
}

// Finds the provider before entering the state queue and looks up only its process there. It never
// starts the plug-in, and an address without a source gives false.
bool PluginItems::isProviderRunning(const std::string& ofItem) const {
  const auto found = source(ofItem);
  if (!found) return false;
  return core_.queue.sync([&] { return core_.liveProcess(found->provider.id()) != nullptr; });
}

}  // namespace sorvenix::host
