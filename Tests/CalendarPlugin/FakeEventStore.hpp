// A scripted EventStore: statuses and records set by the test, requests
// and reads counted, changes fired by hand. Thread-safe.
#pragma once

#include "Calendars/EventStore.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace sorvenix::calendar::testing {

class FakeEventStore final : public EventStore {
 public:
  // Every member below is set before the plug-in starts, or under lock.
  std::mutex lock;
  AuthorizationStatus eventStatus = AuthorizationStatus::fullAccess;
  AuthorizationStatus reminderStatus = AuthorizationStatus::fullAccess;
  // What a request turns a "not determined" status into.
  AuthorizationStatus granted = AuthorizationStatus::fullAccess;
  std::vector<CalendarEvent> allEvents;        // occurrences; events() returns those overlapping the window
  std::vector<Reminder> reminders;             // incomplete and completed ones
  std::vector<std::pair<Date, Date>> windows;  // every events() call
  int requests = 0;
  int resets = 0;
  // Runs (without the lock) at the start of every access request.
  std::function<void()> beforeRequest;

  std::vector<std::string> sources() const override { return {"/home/ana/.local/share/calendars", "/data/team"}; }
  AuthorizationStatus authorizationStatus(Entity entity) override {
    std::lock_guard guard(lock);
    return entity == Entity::event ? eventStatus : reminderStatus;
  }
  bool requestFullAccess(Entity entity) override {
    if (beforeRequest) beforeRequest();
    std::lock_guard guard(lock);
    ++requests;
    AuthorizationStatus& status = entity == Entity::event ? eventStatus : reminderStatus;
    if (status == AuthorizationStatus::notDetermined) status = granted;
    return status == AuthorizationStatus::fullAccess;
  }
  void reset() override {
    std::lock_guard guard(lock);
    ++resets;
  }
  std::vector<CalendarEvent> events(Date start, Date end) override {
    std::lock_guard guard(lock);
    windows.emplace_back(start, end);
    std::vector<CalendarEvent> out;
    if (eventStatus != AuthorizationStatus::fullAccess) return out;
    for (const CalendarEvent& event : allEvents) {
      if (event.start < end && (event.end > start || (event.start == event.end && event.start >= start))) {
        out.push_back(event);
      }
    }
    return out;
  }
  std::vector<Reminder> incompleteReminders() override {
    std::lock_guard guard(lock);
    std::vector<Reminder> out;
    for (const Reminder& r : reminders) {
      if (!r.completed) out.push_back(r);
    }
    return out;
  }
  std::vector<Reminder> completedReminders(Date since) override {
    std::lock_guard guard(lock);
    std::vector<Reminder> out;
    for (const Reminder& r : reminders) {
      if (r.completed && r.completionDate && *r.completionDate >= since) out.push_back(r);
    }
    return out;
  }
  void onChange(std::function<void()> callback) override {
    std::lock_guard guard(lock);
    callbacks.push_back(std::move(callback));
  }

  // Calls the registered callbacks, as a change of the data would.
  void change() {
    std::vector<std::function<void()>> copy;
    {
      std::lock_guard guard(lock);
      copy = callbacks;
    }
    for (const auto& callback : copy) callback();
  }
  std::size_t windowCount() {
    std::lock_guard guard(lock);
    return windows.size();
  }
  std::size_t observers() {
    std::lock_guard guard(lock);
    return callbacks.size();
  }

 private:
  std::vector<std::function<void()>> callbacks;
};

}  // namespace sorvenix::calendar::testing
