/*
 * Hands out one turn at a time by numbered tickets: wait() queues one and sleeps until grantNext()
 * names it, and the Turn's end calls handOn() for the next.
 */
#include "plugin-host/TextExtraction/FairTurns.hpp"

namespace sorvenix::host {

FairTurns::Turn FairTurns::wait(const std::string& caller) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = ++lastTicket_;
  std::deque<std::uint64_t>& own = tickets_[caller];
  own.push_back(ticket);
  // Only a caller's first waiting ticket enters it in the ring, so it stands there once.
  if (own.size() == 1) ring_.push_back(caller);
  if (!busy_) grantNext();
  granted_.wait(lock, [&] { return grantedTicket_ == ticket; });
  grantedTicket_ = nobody;
  return Turn(*this);
}

std::size_t FairTurns::waiting() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [caller, tickets] : tickets_) count += tickets.size();
  return count;
}

void FairTurns::grantNext() {
  if (ring_.empty()) {
    busy_ = false;
    return;
  }
  const std::string caller = std::move(ring_.front());
  ring_.pop_front();
  const auto own = tickets_.find(caller);
  grantedTicket_ = own->second.front();
  own->second.pop_front();
  if (own->second.empty()) {
    tickets_.erase(own);
  } else {
    ring_.push_back(caller);
  }
  busy_ = true;
  // All waiters share one condition, so each must wake to compare its ticket.
  granted_.notify_all();
}

void FairTurns::handOn() {
  std::lock_guard lock(mutex_);
  grantNext();
}

}  // namespace sorvenix::host
