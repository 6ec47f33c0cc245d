// KeyedSerialWork: work items that run one at a time per key (a plug-in
// id), in the order they came, on a dispatch queue; items of other keys run
// beside them. An item that waits is a closure, not a thread, so a plug-in
// that sends a thousand requests at once holds one thread, not a thousand.
// At most maxWaiting items wait per key; one more is refused.
//
// An item ends when it calls the Done it is given (exactly once, maybe later
// on another thread); the key's next item is queued then. An item that never
// calls it holds its key for good, so every path of an item must.
//
// Threads: submit may be called from any thread. Items run on `queue`.
// Dropping the object leaves queued items to run; they keep what they share.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Platform/Dispatch/DispatchQueue.hpp"

namespace sorvenix::host {

class KeyedSerialWork {
 public:
  using Done = std::function<void()>;
  using Work = std::function<void(Done done)>;

  // Requires: `queue` outlives every item.
  KeyedSerialWork(platform::DispatchQueue& queue, std::size_t maxWaiting);

  // Queues `work` behind the key's earlier items; false, with nothing
  // queued, when maxWaiting items of the key wait already.
  bool submit(const std::string& key, Work work);

 private:
  struct State;
  const std::shared_ptr<State> state_;
};

}  // namespace sorvenix::host
