// PluginItems: the host's service over what plug-ins publish: items and
// answers as the host shows them, who provides an address, and the item
// search for a typed line (ItemsLookup.cpp); "items.text", "items.preview"
// and "items.open" forwarded to the provider (ItemsRequests.cpp); the pairs
// that may share items and the user's decisions on them (ItemsSharing.cpp);
// items one plug-in reads of another as if they were files (ItemsShared.cpp).
//
// "The enabled plug-in with id X" is the first installed plug-in, in
// installed order, whose manifest id is X and which is enabled.
//
// Threads: calls come from any thread but the state queue, which they enter
// with synchronous hops (HostCore.hpp). The item registry locks itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/ItemRegistry.hpp"
#include "plugin-host/Sharing.hpp"
#include "plugin-host/ShownItem.hpp"
#include "plugin-host/host/HostCore.hpp"
#include "plugin-host/host/HostServices.hpp"
#include "plugin-kit/Outcome.hpp"
#include "plugin-kit/RPCError.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::host {

class PluginItems {
 public:
  // Who provides an address: the enabled plug-in and the id within it.
  struct Source {
    InstalledPlugin provider;
    std::string id;
  };
  using TextCompletion = std::function<void(std::variant<kit::HostTextResult, kit::RPCError> outcome)>;
  using PreviewCompletion = std::function<void(std::variant<std::string, kit::RPCError> outcome)>;
  using OpenCompletion = std::function<void(std::optional<kit::RPCError> error)>;
  using TextReply = std::function<void(const kit::Outcome& outcome)>;

  // The largest preview HTML accepted, in UTF-8 bytes.
  static constexpr std::size_t maxPreviewBytes = 524'288;

  // The registry lives on the plug-ins folder's "Items".
  PluginItems(HostCore& core, const HostServices& services);
  PluginItems(const PluginItems&) = delete;
  PluginItems& operator=(const PluginItems&) = delete;

  // ---- Lookups and search.

  // The item registry; made with the host and kept for its whole life.
  const std::shared_ptr<ItemRegistry>& itemRegistry() const { return registry_; }

  // Fills sharedItems (HostOptions: apply, items, sharings, item) from the
  // registry and the sharing state. Once, at creation.
  void serveSharedItems(SharedItemSource& sharedItems);

  // The stored item an "item://" address names, when its provider is enabled
  // and still declares the item's kind; symbol absent.
  std::optional<ShownItem> item(const std::string& address) const;
  // The answer a plug-in result carries ("answer://" path), when its
  // provider is enabled and declares the answer's kind.
  std::optional<ShownItem> answer(const kit::ResultItem& result) const;

  // An item address needs item() to find it; an answer address only an
  // enabled plug-in of its id.
  std::optional<Source> source(const std::string& address) const;

  // The addresses of the stored items matching a typed line, best first, at
  // most `limit`; nothing for a line with file-filter words, without text,
  // or holding a plug-in keyword anywhere. Searches the enabled plug-ins that
  // provide at least one kind that is not answers only.
  std::vector<std::string> items(const std::string& matching, std::int64_t limit) const;

  // The provider's number of stored items.
  std::size_t itemCount(const std::string& provider) const;
  // The kind's "personal" flag of a stored item (true when unsaid); true for
  // everything item() does not find.
  bool isPersonal(const std::string& address) const;
  // Whether the provider of the address has a live process.
  bool isProviderRunning(const std::string& ofItem) const;

  // ---- Requests, forwarded to the providing plug-in (started when needed).
  // Each completion is called exactly once: synchronously, before the call
  // returns, with RPCError::invalidParams(address) when the address has no
  // source; otherwise later, on the provider connection's queue (or the
  // start thread when the start failed: RPCError::closed). It must not block.

  // "items.text" (10 s): the text cut to at most maxBytes UTF-8 bytes at a
  // character boundary; truncated when the plug-in said so or it was cut.
  void text(const std::string& ofItem, std::int64_t maxBytes, TextCompletion completion);
  // "items.preview" (10 s): the HTML; over maxPreviewBytes it fails with
  // RPCError::methodNotFound("a preview this big").
  void preview(const std::string& ofItem, PreviewCompletion completion);
  // "items.open" (20 s).
  void openItem(const std::string& address, OpenCompletion completion);

  // ---- Sharing.

  // Every pair of installed plug-ins (enabled or not) between which items
  // could be shared, grouped by provider in installed order, consumers in
  // installed order; only those of `provider` and `consumer` when given.
  std::vector<Sharing> sharings(const std::optional<std::string>& provider,
                                const std::optional<std::string>& consumer) const;
  // Records the user's decision for the pair (saved; the consumer's cached
  // answers dropped), logs it, and tells a running consumer: a resync
  // "items" when allowed, the removal of the provider's item folder when not.
  // Not from the deliveries queue either.
  void setSharing(const std::string& provider, const std::string& consumer, bool allowed);

  // ---- Shared items, read as files.

  // A provider published items: the registry takes the declared ones and
  // running readers that may see them are told.
  void itemsChanged(const kit::ItemsChangedParams& params, const PluginManifest& provider);
  // A provider is gone: running readers allowed its items get the removal
  // of its item folder.
  void itemsGone(const std::string& provider);
  // Whether the reader may read the item at `address`.
  bool canRead(const std::string& address, const PluginManifest& reader) const;
  bool canRead(const std::string& address, const std::string& readerId) const;
  // The items shared with the reader, as files with item addresses.
  std::vector<kit::HostFile> readableItems(const PluginManifest& reader) const;
  // The text of a shared item from its provider ("items.text", 30 s),
  // starting the provider when needed; answers through `reply` once.
  void itemText(const std::string& address, const PluginManifest& reader, std::optional<std::int64_t> maxBytes,
                TextReply reply);

 private:
  using Clock = std::chrono::steady_clock;

  // Sends one item request to the provider of `address`; `reply` gets the
  // outcome (RPCError::invalidParams(address) at once without a source).
  void requestItem(const std::string& address, std::string_view method, std::optional<std::int64_t> maxBytes,
                   std::chrono::duration<double> timeout, std::function<void(const kit::Outcome&)> reply);

  HostCore& core_;
  const HostServices services_;
  const std::shared_ptr<ItemRegistry> registry_;
};

}  // namespace sorvenix::host
