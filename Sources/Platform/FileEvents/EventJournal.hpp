// EventJournal: the file events below one root, recorded from the moment the
// journal opens, so that a reader can take up where it left off: after a
// pause, or when it changes how long it gathers events, it asks for what came
// after the last id it handled and misses nothing. This stands in for the
// other platform's system-wide event history, which Linux lacks; a journal
// only remembers while it is open.
//
// The journal runs a live EventStream (contents included: writes and
// attribute changes) over the root, with the given folders excluded, and
// keeps its events with their ids, at most `capacity` of them: past that the
// oldest are dropped, and a reader whose id is older than what is kept is
// told that it lost track. The stream's own losses (kernelDropped,
// userDropped, rootChanged) are recorded as events like any other, so a
// reader sees them in order.
//
// Threads: every member may be called from any thread. The listener runs on
// the journal's stream thread after each recorded batch and must only hand
// work on (queue it); it is never called after setListener() has returned
// with another one, nor after the journal is destroyed.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/FileEvents/EventStream.hpp"

namespace sorvenix::platform::fileevents {

class EventJournal {
 public:
  struct Options {
    std::string root;                   // absolute, as EventStream::Options::root
    std::vector<std::string> excluded;  // folders below root, same spelling
    std::size_t capacity = 262'144;     // events kept
    bool forceInotify = false;
    std::size_t inotifyWatchLimit = 0;  // see EventStream::Options
    EventStream::Log log;
  };

  // What a reader gets: one event per path with the union of the flags of
  // its records, in the order of each path's first record, each with the id
  // of its latest record.
  struct Reading {
    // The journal does not reach back to the id asked for: events may be
    // missing; `events` is then empty.
    bool lost = false;
    std::vector<FileEvent> events;
    // The id of the newest record taken into account (the id asked for
    // when there is none).
    EventId last = 0;
  };

  // Starts recording; blocks while the stream arms (EventStream::start).
  // Null with *error set (errno) when the root cannot be watched.
  static std::shared_ptr<EventJournal> open(Options options, int* error);

  // Stops recording.
  ~EventJournal();
  EventJournal(const EventJournal&) = delete;
  EventJournal& operator=(const EventJournal&) = delete;

  EventStream::Source source() const { return stream_->source(); }

  // An id at the moment recording began: every change after it is recorded.
  EventId opened() const { return opened_; }

  // The events recorded after `since`.
  Reading after(EventId since) const;

  // Replaces the listener (empty: none); see Threads.
  void setListener(std::function<void()> listener);

 private:
  explicit EventJournal(Options options);
  void record(std::vector<FileEvent> batch);

  const Options options_;
  EventId opened_ = 0;
  std::unique_ptr<EventStream> stream_;

  mutable std::mutex mutex_;
  // Guarded by mutex_:
  std::deque<FileEvent> records_;
  EventId horizon_ = 0;  // readers from before this id lost track
  // Held while the listener runs, so that replacing it waits for a call in
  // progress.
  std::mutex listenerMutex_;
  std::function<void()> listener_;  // guarded by listenerMutex_
};

}  // namespace sorvenix::platform::fileevents
