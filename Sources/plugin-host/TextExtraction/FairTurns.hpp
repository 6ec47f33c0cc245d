// FairTurns: one turn at a time, handed round robin among callers, so that
// a caller with many requests cannot keep the others waiting: after one of
// its turns, every other caller waiting then has a turn before its next.
// A caller's own requests keep the order they came in.
//
// Threads: every member may be called from any thread. wait() blocks its
// caller until its turn; the turn ends when the Turn is destroyed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace sorvenix::host {

class FairTurns {
 public:
  // The turn of one request; the next one is handed on at its end.
  class Turn {
   public:
    explicit Turn(FairTurns& turns) : turns_(&turns) {}
    ~Turn() {
      if (turns_) turns_->handOn();
    }
    Turn(Turn&& other) noexcept : turns_(std::exchange(other.turns_, nullptr)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;

   private:
    FairTurns* turns_;
  };

  FairTurns() = default;
  FairTurns(const FairTurns&) = delete;
  FairTurns& operator=(const FairTurns&) = delete;

  // Waits for the turn of a request of `caller` (any name; "" is a caller
  // too) and returns it.
  Turn wait(const std::string& caller);

  // Requests waiting for a turn now, the one holding it excluded (tests).
  std::size_t waiting() const;

 private:
  static constexpr std::uint64_t nobody = 0;

  // Gives the turn to the first caller of the ring, or frees it. Requires mutex_.
  void grantNext();
  void handOn();

  mutable std::mutex mutex_;
  std::condition_variable granted_;
  // Guarded by mutex_:
  bool busy_ = false;
  std::uint64_t lastTicket_ = nobody;
  std::uint64_t grantedTicket_ = nobody;  // the ticket whose holder may take the turn
  std::unordered_map<std::string, std::deque<std::uint64_t>> tickets_;  // waiting, per caller, oldest first
  std::deque<std::string> ring_;  // callers with waiting tickets, in the order of their next turns
};

}  // namespace sorvenix::host
