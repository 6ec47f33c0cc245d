// Which plug-ins could read which others' items, and the user's
// decisions on those pairs.
#include "plugin-host/host/PluginFeeds.hpp"
#include "plugin-host/host/PluginItems.hpp"
#include "plugin-kit/protocol/ItemAddress.hpp"

namespace sorvenix::host {

namespace {

// Keeps the kinds a plug-in marks shareable, leaving out those that are answers only. An unset
// flag counts as false, so a kind that says nothing about sharing is not offered.
std::vector<PluginManifest::ProvidedKind> shareableKinds(const PluginManifest& manifest) {
  std::vector<PluginManifest::ProvidedKind> kinds;
  if (!manifest.provides) return kinds;
  for (const auto& kind : *manifest.provides) {
    if (kind.shareable.value_or(false) && !kind.answers.value_or(false)) kinds.push_back(kind);
  }
  return kinds;
}

// The order matters: the key for a giving to b differs from the key for b giving to a, so each
// direction is decided on its own.
std::string pairKey(const std::string& provider, const std::string& consumer) { return provider + " " + consumer; }

}  // namespace

std::vector<Sharing> PluginItems::sharings(const std::optional<std::string>& provider,
                                           const std::optional<std::string>& consumer) const {
  const HostCore::PluginList list = core_.plugins();
  // Both sets are copied in one hop, so the allowed and decided flags of a pair come from the same
  // moment and the loops below can run off the state queue.
  const auto [shared, decided] = core_.queue.sync([&] {
    return std::pair{core_.state.shared.value_or(std::map<std::string, HostState::Ids>{}),
                     core_.state.decided.value_or(HostState::Ids{})};
  });
  std::vector<Sharing> result;
  for (const InstalledPlugin& giver : *list) {
    if (provider && giver.id() != *provider) continue;
    const auto offered = shareableKinds(giver.manifest);
    if (offered.empty()) continue;
    const auto readers = shared.find(giver.id());
    for (const InstalledPlugin& reader : *list) {
      if (reader.id() == giver.id() || (consumer && reader.id() != *consumer)) continue;
      std::vector<PluginManifest::ProvidedKind> kinds;
      for (const auto& kind : offered) {
        // The pair is listed with just the kinds the reader's manifest asks for; with none in
        // common it is left out, whatever was decided earlier.
        if (reader.manifest.reads(kind.kind)) kinds.push_back(kind);
      }
      if (kinds.empty()) continue;
      const bool allowed = readers != shared.end() && readers->second.contains(reader.id());
      // The two flags tell three cases apart: a pair never decided has both false, a refused one
      // is decided but not allowed, and an allowed one has both set by setSharing.
      result.push_back(
          Sharing{giver, reader, std::move(kinds), allowed, decided.contains(pairKey(giver.id(), reader.id()))});
    }
  }
  return result;
}

void PluginItems::setSharing(const std::string& provider, const std::string& consumer, bool allowed) {
  // The change, the save, the cache drop and the process lookup share one hop, so nothing else on
  // the state queue sees the new decision beside the consumer's old cached answers.
  const auto process = core_.queue.sync([&] {
    auto shared = core_.state.shared.value_or(std::map<std::string, HostState::Ids>{});
    if (allowed) {
      shared[provider].insert(consumer);
    } else if (const auto set = shared.find(provider); set != shared.end()) {
      set->second.erase(consumer);
    }
    core_.state.shared = std::move(shared);
    auto decided = core_.state.decided.value_or(HostState::Ids{});
    // A refusal is recorded too, which is what separates it from a pair the user was never asked
    // about.
    decided.insert(pairKey(provider, consumer));
    core_.state.decided = std::move(decided);
    core_.saveState();
    core_.dropCache(consumer);
    return core_.liveProcess(consumer);
  });
  core_.writeLog(allowed ? "items of " + provider + " shared with " + consumer
                         : "items of " + provider + " no longer shared with " + consumer);
  // Without a live process or an installed consumer there is nobody to tell; the decision is
  // already saved.
  if (!process || !core_.plugin(consumer)) return;
  // Called after the hop has ended, because the feed waits for the deliveries queue, which comes
  // before the state queue in the lock order.
  services_.feeds.deliverFileFeed(
      consumer, process,
      allowed ? FileDelivery::resyncing("items")
              : FileDelivery::changing({kit::FileChange{.path = kit::ItemAddress::folder(provider),
                                                        .change = kit::FileChange::Kind::removed,
                                                        .folder = true}}));
}

}  // namespace sorvenix::host
