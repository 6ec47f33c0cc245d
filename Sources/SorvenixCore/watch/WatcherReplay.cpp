// Replaying history after the stream dropped events on delivery: the wait
// before each restart grows with a run of drops, and only the latest
// planned restart opens a stream.
#include <algorithm>
#include <cmath>

#include "SorvenixCore/watch/Watcher.hpp"

namespace sorvenix::core {

void Watcher::planReplay(std::uint64_t from) {
  const Clock::time_point at = now();
  std::erase_if(recoveries_, [&](Clock::time_point d) { return !(at - d < std::chrono::seconds(120)); });
  recoveries_.push_back(at);
  const std::size_t drops = std::min<std::size_t>(recoveries_.size(), 6);
  replayDelay_ = std::min(30.0, std::ldexp(1.0, static_cast<int>(drops) - 1));
  log("[watch] events were dropped on delivery: replaying history from event " + std::to_string(from) + " in " +
      std::to_string(static_cast<std::int64_t>(replayDelay_)) + " s");
  replayFrom_ = from;
}

void Watcher::restart(std::uint64_t from, std::uint64_t generation) {
  // Changes made while no stream runs come back through the replay.
  releaseStream();
  auto start = [this, stopped = stopped_, from, generation] {
    // A later plan supersedes this one; a stop ends them all.
    if (*stopped || generation != restartGeneration_) return;
    startStream(from);
  };
  if (timing_.after) {
    timing_.after(replayDelay_, std::move(start));
  } else {
    queue_->asyncAfter(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(replayDelay_)),
                       std::move(start));
  }
}

}  // namespace sorvenix::core
