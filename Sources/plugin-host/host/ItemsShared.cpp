// Items one plug-in publishes, read by others as if they were
// files (listing, text, changes through the file feed).
#include "Platform/Localization/Localized.hpp"
#include "plugin-host/host/PluginFeeds.hpp"
#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-host/host/PluginItems.hpp"
#include "plugin-kit/protocol/ItemAddress.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {

namespace {

// 8 MiB (8 × 1,048,576), the limit for a reader that names none.
constexpr std::int64_t defaultItemTextBytes = 8'388'608;

std::set<std::string> kindNames(const std::vector<PluginManifest::ProvidedKind>& kinds) {
  std::set<std::string> names;
  for (const auto& kind : kinds) names.insert(kind.kind);
  return names;
}

}  // namespace

// Takes a provider's change through a fixed order: filter by declared kinds, apply to the
// registry, drop the provider's cached answers, tell the running consumers, then the owner. What
// is passed on is what the registry reports as changed, not what the plug-in sent.
void PluginItems::itemsChanged(const kit::ItemsChangedParams& params, const PluginManifest& provider) {
  const std::set<std::string> declared =
      kindNames(provider.provides.value_or(std::vector<PluginManifest::ProvidedKind>{}));
  // Removals and the `all` mark pass unfiltered: a removal has an id but no kind to check.
  kit::ItemsChangedParams kept{.upsert = {}, .remove = params.remove, .all = params.all};
  for (const auto& item : params.upsert) {
    if (declared.contains(item.kind) && !item.id.empty()) kept.upsert.push_back(item);
  }
  if (kept.upsert.size() < params.upsert.size()) {
    // With 10 items sent and 7 kept, the line reports 3. The rest of the change is still applied.
    core_.writeLog(provider.id + ": " + std::to_string(params.upsert.size() - kept.upsert.size()) +
                   " items of kinds plugin.json doesn't declare, ignored");
  }
  if (!core_.options.sharedItems.apply) return;
  const auto applied = core_.options.sharedItems.apply(kept, provider.id);
  // A change that altered nothing stops here, so the cache stays and no one is notified.
  if (applied.changed.empty() && applied.removed.empty()) return;
  // Done before anyone is told, so that a consumer or the owner asking again in response does not
  // get an answer cached before the change.
  core_.queue.sync([&] { core_.dropCache(provider.id); });

  // The kind travels beside each change because a FileChange has no field for it here, and each
  // consumer's share is picked by kind below.
  std::vector<std::pair<std::string, kit::FileChange>> changed;
  for (const auto& item : applied.changed) {
    changed.emplace_back(item.kind, kit::FileChange{.path = kit::ItemAddress::make(provider.id, item.id),
                                                    .change = kit::FileChange::Kind::modified,
                                                    .modified = item.modified});
  }
  std::vector<kit::FileChange> removed;
  for (const auto& id : applied.removed) {
    removed.push_back(
        kit::FileChange{.path = kit::ItemAddress::make(provider.id, id), .change = kit::FileChange::Kind::removed});
  }
  const auto sharings = core_.options.sharedItems.sharings
                            ? core_.options.sharedItems.sharings(provider.id, std::nullopt)
                            : std::vector<SharedItemSource::Sharing>{};
  for (const auto& sharing : sharings) {
    if (!sharing.allowed || !sharing.consumer.enabled) continue;
    const auto kinds = kindNames(sharing.kinds);
    std::vector<kit::FileChange> changes;
    for (const auto& [kind, change] : changed) {
      if (kinds.contains(kind)) changes.push_back(change);
    }
    // Removals go to every allowed consumer, whatever kinds it reads, since their kinds are
    // unknown. If a note and a task changed and one item was removed, a consumer of notes gets the
    // note and the removal.
    changes.insert(changes.end(), removed.begin(), removed.end());
    const std::string consumer = sharing.consumer.id();
    // Only a process that is already running is told; a change does not start a consumer. The
    // queue is left again before the delivery.
    const auto process = core_.queue.sync([&] { return core_.liveProcess(consumer); });
    if (process && !changes.empty()) {
      services_.feeds.deliverFileFeed(consumer, process, FileDelivery::changing(std::move(changes)));
    }
  }
  if (core_.options.onItemsChange) core_.options.onItemsChange(provider.id);
}

// Sends each running consumer a single removal of the provider's whole folder in place of one for
// each item. Sharings that are not allowed are passed over, since those consumers got no changes
// from itemsChanged either.
void PluginItems::itemsGone(const std::string& provider) {
  if (!core_.options.sharedItems.sharings) return;
  for (const auto& sharing : core_.options.sharedItems.sharings(provider, std::nullopt)) {
    if (!sharing.allowed) continue;
    const std::string consumer = sharing.consumer.id();
    const auto process = core_.queue.sync([&] { return core_.liveProcess(consumer); });
    if (!process) continue;
    services_.feeds.deliverFileFeed(
        consumer, process,
        FileDelivery::changing({kit::FileChange{
            .path = kit::ItemAddress::folder(provider), .change = kit::FileChange::Kind::removed, .folder = true}}));
  }
}

// A plug-in may read its own items. For others three things must all hold: the kind is marked
// shareable, the reader's manifest asks for that kind, and the state lists the reader under the
// provider. Anything missing along the way means no.
bool PluginItems::canRead(const std::string& address, const PluginManifest& reader) const {
  if (!core_.options.sharedItems.item) return false;
  const auto found = core_.options.sharedItems.item(address);
  if (!found) return false;
  const std::string provider = found->provider.id();
  if (provider == reader.id) return true;
  if (!found->kind.shareable.value_or(false) || !reader.reads(found->kind.kind)) return false;
  // The state may be read only on the queue, so the manifest checks come first and a refusal by
  // them costs no hop.
  return core_.queue.sync([&] {
    if (!core_.state.shared) return false;
    const auto entry = core_.state.shared->find(provider);
    return entry != core_.state.shared->end() && entry->second.contains(reader.id);
  });
}

bool PluginItems::canRead(const std::string& address, const std::string& readerId) const {
  const auto reader = core_.plugin(readerId);
  return reader && canRead(address, reader->manifest);
}

// Lists by sharing what canRead decides for a single address. A reader whose manifest asks for no
// items gets an empty list before any sharing is looked up.
std::vector<kit::HostFile> PluginItems::readableItems(const PluginManifest& reader) const {
  std::vector<kit::HostFile> files;
  if (!reader.access || !reader.access->items || reader.access->items->empty()) return files;
  if (!core_.options.sharedItems.sharings || !core_.options.sharedItems.items) return files;
  for (const auto& sharing : core_.options.sharedItems.sharings(std::nullopt, reader.id)) {
    if (!sharing.allowed || !sharing.provider.enabled) continue;
    const auto kinds = kindNames(sharing.kinds);
    const std::string provider = sharing.provider.id();
    for (const auto& item : core_.options.sharedItems.items(provider)) {
      // A provider may publish more kinds than this sharing covers; the others are left out.
      if (!kinds.contains(item.kind)) continue;
      files.push_back(kit::HostFile{.path = kit::ItemAddress::make(provider, item.id), .modified = item.modified});
    }
  }
  return files;
}

void PluginItems::itemText(const std::string& address, const PluginManifest& reader,
                           std::optional<std::int64_t> maxBytes, TextReply reply) {
  // A missing item and a forbidden one get the same reply, so a reader can't learn from it whether
  // an address exists. It captures by reference and so may be called only before itemText returns;
  // the later callbacks copy what they need.
  const auto deny = [&] {
    reply(kit::Outcome::failure(kit::RPCError::denied(platform::localization::localized(
        "{0} isn't shared with this plugin", "A plugin asked for the text of an item it may not read (the address)",
        {address}))));
  };
  if (!canRead(address, reader)) return deny();
  // canRead gives only yes or no, so the item is looked up again for its provider. It may have
  // gone in between, which is answered like a refusal.
  const auto found = core_.options.sharedItems.item ? core_.options.sharedItems.item(address) : std::nullopt;
  const auto parsed = kit::ItemAddress::parse(address);
  if (!found || !parsed) return deny();

  // The provider's text is cut again here, as file texts are: a provider
  // that ignores the limit must not hand a reader more than it asked for.
  const std::int64_t limit = maxBytes.value_or(defaultItemTextBytes);
  // The provider is given a limit even when the reader named none, so it need not send a huge text
  // only to have it cut here.
  kit::ItemParams params{.id = parsed->id, .maxBytes = limit};
  services_.supervisor.withRunning(found->provider, [params, limit, reply](std::shared_ptr<PluginProcess> process) {
    if (!process) return reply(kit::Outcome::failure(kit::RPCError::closed()));
    process->connection()->request(
        kit::PluginProtocol::itemsText, params,
        [limit, reply](const kit::Outcome& outcome) {
          if (!outcome.isSuccess()) return reply(outcome);
          try {
            auto result = outcome.value<kit::HostTextResult>();
            // Saved first because the next line replaces the whole result, and with it the
            // provider's own mark.
            const bool truncated = result.truncated;
            result = kit::HostTextResult::cutting(std::move(result.text), limit);
            result.truncated = result.truncated || truncated;
            const auto text = kit::encode(result);
            // If the result can't be encoded, the reader gets a success without content.
            reply(text ? kit::Outcome::successText(*text) : kit::Outcome::success());
          } catch (const kit::RPCError& error) {
            reply(kit::Outcome::failure(error));
          }
        },
        kit::PluginProtocol::HostTimeLimits::itemsTextForAnotherPlugin);
  });
}

}  // namespace sorvenix::host
