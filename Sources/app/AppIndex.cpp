#include "app/AppIndex.hpp"

#include <algorithm>

#include "Platform/Dispatch/RuntimeThread.hpp"
#include "SorvenixCore/watch/Watcher.hpp"
#include "app/Log.hpp"

namespace sorvenix::app {

std::shared_ptr<AppIndex> AppIndex::open(const Options& options, SaveRule rule) {
  return std::shared_ptr<AppIndex>(
      new AppIndex(IndexSession::openDeferringScan(options), options.watch, rule));
}

AppIndex::AppIndex(std::unique_ptr<IndexSession> session, bool watch, SaveRule rule)
    : session_(std::move(session)), watch_(watch), rule_(rule), ready_(!session_->scanPending()) {}

std::shared_ptr<core::FileIndex> AppIndex::index() {
  return std::shared_ptr<core::FileIndex>(shared_from_this(), &session_->index());
}

void AppIndex::start() {
  // The scan, and the watcher's catching up, take their time. Detached: a
  // stop meanwhile ends the process without waiting for them.
  platform::startRuntimeThread("sorvenixd.scan", [self = shared_from_this()] { self->finishOpening(); }).detach();
}

void AppIndex::finishOpening() {
  session_->finishOpening();
  ready_ = true;
  if (!watch_) return;
  core::Watcher* watcher = nullptr;
  {
    std::lock_guard guard(mutex_);
    if (stopped_) return;
    core::FileIndex& index = session_->index();
    session_->watcher =
        std::make_unique<core::Watcher>(index, session_->threads(), [](const std::string& line) { log(line); });
    session_->watcher->latency = watcherLatency;
    session_->watcher->onUpdate = [weak = weak_from_this()](core::Watcher::EntryRange appended) {
      if (auto self = weak.lock()) self->noteUpdate(appended.upperBound - appended.lowerBound);
    };
    watcher = session_->watcher.get();
  }
  // Outside the lock: the replay it waits for reports through noteUpdate.
  watcher->start(session_->index().lastEventId);
}

void AppIndex::noteUpdate(std::int64_t appended) {
  std::int64_t tombstones = 0;
  {
    std::lock_guard<core::IndexLock> held(session_->index().lock);
    tombstones = session_->index().deletedCount;
  }
  std::lock_guard guard(mutex_);
  // A save may compact, which takes the tombstones away: never a negative
  // count, which would put later saves off.
  changes_ += std::max<std::int64_t>(appended, 0) + std::max<std::int64_t>(tombstones - tombstonesSeen_, 0);
  tombstonesSeen_ = tombstones;
  if (stopped_ || changes_ < rule_.changes) return;
  saveLater_.schedule(rule_.quietSeconds, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard guard(self->mutex_);
      if (self->stopped_) return;
      // tombstonesSeen_ stays: a save that leaves the tombstones must not
      // count them again as changes.
      self->changes_ = 0;
    }
    self->session_->save();
  });
}

void AppIndex::stop() {
  core::Watcher* watcher = nullptr;
  {
    std::lock_guard guard(mutex_);
    if (stopped_) return;
    stopped_ = true;
    watcher = session_->watcher.get();
  }
  saveLater_.cancel();
  if (watcher) watcher->stop();
  // Behind a save under way, never beside it.
  saves_->sync([this] {
    if (ready_) {
      session_->save();
    } else {
      log("the scan has not ended: the index is not saved");
    }
  });
}

}  // namespace sorvenix::app
