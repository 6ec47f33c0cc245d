/*
 * Chains the work items of a key, so that the Done of one starts the next. The waiting map is both
 * the queue and the mark that a key is busy: submit appends to a key it finds there, or else adds
 * the key and starts the item at once. When nothing waits, finished removes the key.
 */
#include "plugin-host/host/KeyedSerialWork.hpp"

#include <atomic>

namespace sorvenix::host {

struct KeyedSerialWork::State : std::enable_shared_from_this<State> {
  State(platform::DispatchQueue& queue, std::size_t maxWaiting) : queue(queue), maxWaiting(maxWaiting) {}

  // Queues the item on the dispatch queue; its Done starts the key's next.
  void start(const std::string& key, Work work) {
    queue.async([state = shared_from_this(), key, work = std::move(work)] {
      // A repeated Done finds the flag set and does nothing; otherwise it would start the next
      // item beside one still running.
      auto ended = std::make_shared<std::atomic<bool>>(false);
      work([state, key, ended] {
        if (!ended->exchange(true)) state->finished(key);
      });
    });
  }

  void finished(const std::string& key) {
    Work next;
    {
      std::lock_guard guard(mutex);
      const auto found = waiting.find(key);
      if (found->second.empty()) {
        // Erased under the same lock as the test, so submit cannot append to a key that no Done
        // will drain.
        waiting.erase(found);
        return;
      }
      next = std::move(found->second.front());
      found->second.pop_front();
    }
    start(key, std::move(next));
  }

  platform::DispatchQueue& queue;
  const std::size_t maxWaiting;
  std::mutex mutex;
  // Guarded by mutex: per key with an item running, the items waiting.
  std::unordered_map<std::string, std::deque<Work>> waiting;
};

KeyedSerialWork::KeyedSerialWork(platform::DispatchQueue& queue, std::size_t maxWaiting)
    : state_(std::make_shared<State>(queue, maxWaiting)) {}

bool KeyedSerialWork::submit(const std::string& key, Work work) {
  {
    std::lock_guard guard(state_->mutex);
    const auto [found, first] = state_->waiting.try_emplace(key);
    if (!first) {
      // The running item is not counted: with maxWaiting 2, one runs, two wait and the fourth is
      // refused.
      if (found->second.size() >= state_->maxWaiting) return false;
      found->second.push_back(std::move(work));
      return true;
    }
  }
  state_->start(key, std::move(work));
  return true;
}

}  // namespace sorvenix::host
