/*
 * Holds a query back until done() sets the flag or the deadline passes.
 */
#include "sorvenix-cli/CatchUp.hpp"

namespace sorvenix::cli {

void CatchUp::done() {
  {
    std::lock_guard held(mutex_);
    done_ = true;
  }
  ended_.notify_all();
}

bool CatchUp::waitUntilCurrent() {
  std::unique_lock held(mutex_);
  // Later calls share the first deadline: with the default bound, ten queries wait two seconds in
  // all, not twenty.
  if (!until_) until_ = Clock::now() + bound_;
  return ended_.wait_until(held, *until_, [this] { return done_; });
}

}  // namespace sorvenix::cli
