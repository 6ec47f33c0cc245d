// What the host's file access for plug-ins needs from two neighbours that
// live in other files of the host: the item registry with item sharing and
// running actions, and the file feed that delivers to indexer plug-ins. The
// host holds one of each as a plain member, set by whoever wires those
// neighbours in, right after creation and before the host is used.
//
// Unset members stand for an empty neighbour: no items, no sharings, no
// grants, nothing applied; deliveries then go through the host's file feed
// (its outboxes), or straight onto the connection of a plug-in no longer
// installed.
//
// Threads: the callbacks are called from any thread except the host's state
// queue and must be thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::host {

class PluginProcess;

struct SharedItemSource {
  // What one apply changed: upserted items that are new or differ, and the
  // ids removed.
  struct Applied {
    std::vector<kit::Item> changed;
    std::vector<std::string> removed;
  };
  // One provider and reader pair: the provider's kinds the reader may get
  // (shareable, not answers only, read by the reader) and the user's decision.
  struct Sharing {
    InstalledPlugin provider;
    InstalledPlugin consumer;
    std::vector<PluginManifest::ProvidedKind> kinds;
    bool allowed = false;
  };
  // A stored item found by its address.
  struct Found {
    kit::Item item;
    InstalledPlugin provider;
    PluginManifest::ProvidedKind kind;
  };

  // Applies a provider's change to the registry.
  std::function<Applied(const kit::ItemsChangedParams& change, const std::string& provider)> apply;
  // A provider's stored items, in the registry's order.
  std::function<std::vector<kit::Item>(const std::string& provider)> items;
  // The sharings, optionally of one provider and/or one reader.
  std::function<std::vector<Sharing>(const std::optional<std::string>& provider,
                                     const std::optional<std::string>& consumer)>
      sharings;
  // The stored item an address names, when its provider is installed.
  std::function<std::optional<Found>(const std::string& address)> item;
  // The paths of every running action of a plug-in; the host sets it to
  // its own runs when it is made.
  std::function<std::vector<std::string>(const std::string& id)> granted;
};

// What is owed to one indexer plug-in's file feed.
struct FileDelivery {
  std::optional<std::string> resync;  // a resync with this reason, else:
  std::vector<kit::FileChange> changes;

  static FileDelivery resyncing(std::string reason) { return FileDelivery{std::move(reason), {}}; }
  static FileDelivery changing(std::vector<kit::FileChange> changes) {
    return FileDelivery{std::nullopt, std::move(changes)};
  }
};

// Sends a delivery to the running plug-in `id` through its feed.
using FileDeliverySink =
    std::function<void(const std::string& id, const std::shared_ptr<PluginProcess>& process, FileDelivery delivery)>;

}  // namespace sorvenix::host
