/*
 * Appends the batches of a live stream to a deque ordered by id, and answers readers from it.
 * record() runs on the stream's thread, stores a batch, then calls the listener; after() finds the
 * reader's place by binary search and merges what follows by path. horizon_ rises as old records
 * leave and tells after() whether its answer can be complete.
 */
#include "Platform/FileEvents/EventJournal.hpp"

#include <algorithm>
#include <unordered_map>

namespace sorvenix::platform::fileevents {

EventJournal::EventJournal(Options options) : options_(std::move(options)) {}

std::shared_ptr<EventJournal> EventJournal::open(Options options, int* error) {
  std::shared_ptr<EventJournal> journal(new EventJournal(std::move(options)));
  EventStream::Options stream;
  stream.root = journal->options_.root;
  stream.excluded = journal->options_.excluded;
  stream.contents = true;
  stream.latency = 0;  // readers gather; the journal records at once
  stream.forceInotify = journal->options_.forceInotify;
  stream.inotifyWatchLimit = journal->options_.inotifyWatchLimit;
  stream.log = journal->options_.log;
  // The stream is stopped (its thread joined) before the journal goes, so
  // the handler never outlives it.
  EventJournal* self = journal.get();
  journal->stream_ = std::make_unique<EventStream>(
      std::move(stream), [self](std::vector<FileEvent> batch) { self->record(std::move(batch)); });
  // Taken before start(), so the ids of recorded events lie above it and a reader that begins at
  // opened() gets them from the first.
  journal->opened_ = currentEventId();
  journal->horizon_ = journal->opened_;
  if (const int failed = journal->stream_->start(); failed != 0) {
    *error = failed;
    return nullptr;
  }
  return journal;
}

EventJournal::~EventJournal() {
  if (stream_) stream_->stop();
}

void EventJournal::record(std::vector<FileEvent> batch) {
  if (batch.empty()) return;
  {
    std::lock_guard lock(mutex_);
    for (FileEvent& e : batch) records_.push_back(std::move(e));
    // With capacity 2 and ids 5, 7, 9, record 5 leaves and horizon_ becomes 5: a reader at 5 has
    // handled it and gets 7 and 9, one at 4 is lost.
    while (records_.size() > std::max<std::size_t>(1, options_.capacity)) {
      horizon_ = records_.front().id;
      records_.pop_front();
    }
  }
  // mutex_ is released by now, so a listener that calls after() does not deadlock.
  std::lock_guard lock(listenerMutex_);
  if (listener_) listener_();
}

void EventJournal::setListener(std::function<void()> listener) {
  std::lock_guard lock(listenerMutex_);
  listener_ = std::move(listener);
}

EventJournal::Reading EventJournal::after(EventId since) const {
  Reading reading;
  reading.last = since;
  std::lock_guard lock(mutex_);
  if (since < horizon_) {
    reading.lost = true;
    if (!records_.empty()) reading.last = records_.back().id;
    return reading;
  }
  auto from = std::upper_bound(records_.begin(), records_.end(), since,
                               [](EventId id, const FileEvent& e) { return id < e.id; });
  // The keys view paths inside records_, which stay put while mutex_ is held.
  std::unordered_map<std::string_view, std::size_t> indexOf;
  for (auto it = from; it != records_.end(); ++it) {
    auto [at, inserted] = indexOf.try_emplace(it->path, reading.events.size());
    if (inserted) {
      reading.events.push_back(*it);
    } else {
      reading.events[at->second].flags |= it->flags;
      reading.events[at->second].id = it->id;
    }
    reading.last = it->id;
  }
  return reading;
}

}  // namespace sorvenix::platform::fileevents
