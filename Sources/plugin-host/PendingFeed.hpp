// The feed owed to one plug-in, reduced to the least that brings it up to
// date: a full listing (`initial`), a resynchronisation with its reason, or
// file changes coalesced to one entry per path. PluginHost::PendingFeed and
// PluginHost::Delivery.
//
// Coalescing (add): a file created and removed again while buffered is never
// announced (its path is remembered in `vanished`, so a later removal is
// ignored); removed then created becomes modified; a removed folder cancels
// the buffered changes below it. More than `limit` distinct paths turns the
// outbox into the resync "overflow". The first resync reason since the last
// delivery wins, and an initial listing beats every resync.
//
// One consequence worth knowing: created, removed, then modified reaches the
// plug-in as modified for a file it never saw; plug-ins treat modified of an
// unknown file as new.
//
// Threads: a plain value; the host keeps its outboxes on its state queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plugin-kit/protocol/FileMessages.hpp"

namespace sorvenix::host {

// What is to be delivered to a plug-in.
struct Delivery {
  enum class Kind { resync, changes, initial };
  Kind kind = Kind::changes;
  std::string reason = {};                    // resync only
  std::vector<kit::FileChange> changes = {};  // changes only

  static Delivery resyncFor(std::string reason) { return {Kind::resync, std::move(reason), {}}; }
  static Delivery of(std::vector<kit::FileChange> changes) { return {Kind::changes, {}, std::move(changes)}; }
  static Delivery initialListing() { return {Kind::initial, {}, {}}; }
};

struct PendingFeed {
  bool initial = false;
  std::optional<std::string> resync = {};
  std::vector<std::optional<kit::FileChange>> changes = {};    // empty slots were cancelled
  std::unordered_map<std::string, std::size_t> position = {};  // path -> its live slot
  std::unordered_set<std::string> vanished = {};

  // Merges one change; see above.
  void add(const kit::FileChange& change, std::int64_t limit);
  // Turns the outbox into a pending resync (unless one or an initial is
  // pending already) and drops the buffered changes.
  void resyncInstead(const std::string& reason);
  // Merges a whole delivery: a resync, the changes in order, or a fresh
  // initial listing.
  void merge(const Delivery& delivery, std::int64_t limit);
  // The live changes, in slot order.
  std::vector<kit::FileChange> pending() const;
  // Nothing owed.
  bool empty() const { return !initial && !resync && position.empty(); }
};

}  // namespace sorvenix::host
