// PluginHost: published items and plug-in answers as the host shows them,
// who provides an address, and the item search for a typed line.
#include "SorvenixCore/query/Query.hpp"
#include "plugin-host/PluginHost.hpp"
#include "plugin-kit/protocol/ItemAddress.hpp"

namespace sorvenix::host {

namespace {

// Returns a copy of the first entry with this kind, so the result stays valid after the manifest
// is moved or dropped.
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
    // An entry that doesn't say whether it is answers only counts as storing items.
    if (!entry.answers.value_or(false)) return true;
  }
  return false;
}

}  // namespace

// An item is shown only while three things hold: its provider is installed and enabled, the
// registry still has it, and the provider's manifest still declares its kind. An item whose kind
// was dropped by an update therefore stays in the registry but isn't shown.
std::optional<ShownItem> PluginHost::item(const std::string& address) const {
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

// Unlike item(), this looks nothing up in the registry: the item is built from the result itself.
// The provider and kind checks are the same, so an answer of an undeclared kind isn't shown.
std::optional<ShownItem> PluginHost::answer(const kit::ResultItem& result) const {
  if (!result.answer || !result.path.starts_with(kit::ItemAddress::answerScheme)) return std::nullopt;
  const auto parsed = kit::ItemAddress::parseAny(result.path);
  if (!parsed) return std::nullopt;
  auto provider = core_.enabledPlugin(parsed->plugin);
  if (!provider) return std::nullopt;
  const kit::Answer& answer = *result.answer;
  auto kind = declaredKind(provider->manifest, answer.kind);
  if (!kind) return std::nullopt;
  // Only the id comes from the address; the rest is taken from the answer, which has no
  // modification time to give.
  kit::Item item{.id = parsed->id, .kind = answer.kind, .title = answer.title, .subtitle = answer.subtitle,
                 .modified = std::nullopt, .url = answer.url};
  return ShownItem{result.path, std::move(item), std::move(*provider), std::move(*kind), answer.symbol};
}

std::optional<PluginHost::Source> PluginHost::source(const std::string& address) const {
  // Stored items come first. An address that isn't one can still name a provider if it has the
  // answer scheme; then only the plug-in has to be enabled, as there is no stored item or kind to
  // check.
  if (auto shown = item(address)) return Source{std::move(shown->provider), std::move(shown->item.id)};
  if (!address.starts_with(kit::ItemAddress::answerScheme)) return std::nullopt;
  const auto parsed = kit::ItemAddress::parseAny(address);
  if (!parsed) return std::nullopt;
  auto provider = core_.enabledPlugin(parsed->plugin);
  if (!provider) return std::nullopt;
  return Source{std::move(*provider), parsed->id};
}

std::vector<std::string> PluginHost::items(const std::string& matching, std::int64_t limit) const {
  // A line with filter words is a file search, and a line naming a plug-in's
  // keyword is a question to that plug-in: neither searches stored items.
  const SplitWords words = split(tokens(core::Query::halfwidthSyntax(matching)));
  if (!words.filter.empty() || words.text.empty()) return {};
  if (route(matching, modifiers())) return {};
  // Only enabled plug-ins that store items are searched, so items left by a switched-off plug-in
  // neither show up nor use up the limit.
  std::set<std::string> providers;
  for (const InstalledPlugin& entry : *plugins()) {
    if (entry.enabled && storesItems(entry.manifest)) providers.insert(entry.id());
  }
  std::vector<std::string> addresses;
  for (const auto& hit : registry_->search(words.text, providers, limit)) {
    addresses.push_back(kit::ItemAddress::make(hit.provider, hit.item.id));
  }
  return addresses;
}

std::size_t PluginHost::itemCount(const std::string& provider) const { return registry_->count(provider); }

// Errs on the private side: an address that can't be shown, or a kind that doesn't say, counts as
// personal. Only an explicit false in the manifest makes an item not personal.
bool PluginHost::isPersonal(const std::string& address) const {
  const auto shown = item(address);
  return !shown || shown->kind.personal.value_or(true);
}

void PluginHost::serveSharedItems() {
  // The host holds these, so they hold it weakly.
  const std::weak_ptr<const PluginHost> weak = weak_from_this();
  // This callback and the next capture the registry and not the host, so they need no lock on the
  // weak pointer. The two after them ask the host, and answer empty once it is gone.
  sharedItems.apply = [registry = registry_](const kit::ItemsChangedParams& change, const std::string& provider) {
    auto applied = registry->apply(change, provider);
    return SharedItemSource::Applied{std::move(applied.changed), std::move(applied.removed)};
  };
  sharedItems.items = [registry = registry_](const std::string& provider) { return registry->items(provider); };
  sharedItems.sharings = [weak](const std::optional<std::string>& provider,
                                const std::optional<std::string>& consumer) {
    std::vector<SharedItemSource::Sharing> result;
    const auto host = weak.lock();
    if (!host) return result;
    for (auto& sharing : host->sharings(provider, consumer)) {
      result.push_back(SharedItemSource::Sharing{std::move(sharing.provider), std::move(sharing.consumer),
                                                 std::move(sharing.kinds), sharing.allowed});
    }
    return result;
  };
  sharedItems.item = [weak](const std::string& address) -> std::optional<SharedItemSource::Found> {
    const auto host = weak.lock();
    if (!host) return std::nullopt;
    // Goes through item(), so sharing sees an item under the same conditions as the host's own
    // display: enabled provider, stored item, declared kind.
    auto shown = host->item(address);
    if (!shown) return std::nullopt;
    return SharedItemSource::Found{std::move(shown->item), std::move(shown->provider), std::move(shown->kind)};
  };
}

bool PluginHost::isProviderRunning(const std::string& ofItem) const {
  // Works for stored items and for answers, since source() resolves both. An address without an
  // enabled provider counts as not running.
  const auto found = source(ofItem);
  if (!found) return false;
  // The process is looked up and compared on the core's queue; only the bool leaves it.
  return core_.queue.sync([&] { return core_.liveProcess(found->provider.id()) != nullptr; });
}

}  // namespace sorvenix::host
