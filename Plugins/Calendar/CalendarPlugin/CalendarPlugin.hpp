// CalendarPlugin: the plug-in object of sorvenix-calendar. It reads the
// user's events and reminders from an EventStore, publishes one item per
// event series or reminder, and answers queries ("lunch next week") from
// the occurrences it keeps in memory; queries never touch the store.
//
// Life: made with its store and handed to PluginMain::run; "initialize"
// keeps the host, the language and the settings and starts start() in a
// task of its own: status, the access request, the change observer, the
// first sync, then an hourly sync. Store changes sync 2 seconds after the
// last of a burst; a settings change syncs at once; the commands "access"
// and "sync" sync before they answer.
//
// Syncs run one at a time, in the order they began: a sync that began
// later always publishes later, so an hourly sync that was slow can never
// bring back what a newer sync (after a settings change) removed.
//
// Threads: the kit calls the object from several tasks at once. lock_
// guards the fields below it and is held only to copy or swap them, never
// across a store call, a host notification, a wait or a search; syncing_
// is held for the whole of a sync.
#pragma once

#include "CalendarPlugin/CalendarSettings.hpp"
#include "CalendarPlugin/EventPresenter.hpp"
#include "CalendarPlugin/Timers.hpp"
#include "CalendarSearch/Searchable.hpp"
#include "Calendars/EventStore.hpp"
#include "plugin-kit/plugin/SorvenixPlugin.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvenix::calendar {

inline constexpr std::string_view calendarPluginId = "com.dravimo.calendar";

// Injected time for the calendar plug-in: the current instant and the
// timers of the debounce and the hourly sync. Dates are read in ICU's
// default time zone and locale.
struct CalendarClock {
  std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
  std::shared_ptr<Timers> timers = Timers::system();
};

class CalendarPlugin final : public kit::SorvenixPlugin, public std::enable_shared_from_this<CalendarPlugin> {
 public:
  // Everything one sync produced, swapped in whole. Immutable once made.
  struct Snapshot {
    std::vector<Searchable> searchable;
    std::unordered_map<std::string, std::string> texts;
    std::unordered_map<std::string, std::string> previews;
    std::unordered_map<std::string, std::string> occurrenceLines;
    std::int64_t events = 0;
    std::int64_t reminders = 0;
    // False until the first sync has read the store: answers given before
    // that are not cached, so the first query after start-up does not hide
    // the events for a minute.
    bool read = false;
  };

  // What one sync keeps of the store's occurrences: at most this many, and
  // at most this many bytes of what is made for each one by one (its entry's
  // id, its key and line); the rest are left out, with a line in the log.
  static constexpr std::size_t maxOccurrencesPerRead = 100'000;
  static constexpr std::size_t maxOccurrenceBytesPerRead = std::size_t{64} << 20;

  // Requires: owned by a shared_ptr (tasks hold the plug-in weakly).
  static std::shared_ptr<CalendarPlugin> make(std::shared_ptr<EventStore> store, CalendarClock clock = CalendarClock());

  void initialize(kit::SorvenixHost& host, const kit::StringMap& settings) override;
  std::vector<kit::ResultItem> query(const std::string& text, std::int64_t limit, kit::SorvenixHost& host) override;
  kit::QueryResult queryResult(const std::string& text, std::int64_t limit, kit::SorvenixHost& host) override;
  kit::QueryResult queryResultAuto(const std::string& text, std::int64_t limit, bool isAuto,
                                   kit::SorvenixHost& host) override;
  std::optional<double> cacheSeconds() const override { return 60; }
  void settingsChanged(const kit::StringMap& settings, kit::SorvenixHost& host) override;
  std::optional<std::string> runCommand(const std::string& command, kit::SorvenixHost& host) override;
  std::string itemText(const std::string& item, kit::SorvenixHost& host) override;
  std::optional<std::string> itemPreview(const std::string& item, kit::SorvenixHost& host) override;

  // Reads the store, swaps the result in and publishes it (all items,
  // log line, status). Does nothing before "initialize". Never throws.
  void sync();

  CalendarSettings settings() const;
  std::shared_ptr<const Snapshot> snapshot() const;

  // The occurrence key: item id, "@", the start in seconds since 1970 in
  // its shortest form, whole numbers with ".0".
  static std::string occurrenceKey(const std::string& id, Date start);

  // The link of an event or reminder: every character but Unicode
  // letters, marks and digits percent-encoded as UTF-8 (text that is not
  // UTF-8 stays as it is).
  static std::string percentEncoded(std::string_view text);

 private:
  CalendarPlugin(std::shared_ptr<EventStore> store, CalendarClock clock);

  void apply(const kit::StringMap& settings);
  void start();
  void requestAccess();
  void scheduleSync(double seconds);
  void scheduleHourly();
  void publishStatus();
  kit::SorvenixHost* currentHost() const;

  struct Reading;
  void readEvents(Reading& reading, std::int64_t pastYears, Date now, const EventPresenter& presenter);
  void readReminders(Reading& reading, Date now, const EventPresenter& presenter);

  const std::shared_ptr<EventStore> store_;
  const CalendarClock clock_;

  std::mutex syncing_;

  mutable std::mutex lock_;
  // Guarded by lock_:
  std::shared_ptr<const Snapshot> snapshot_ = std::make_shared<Snapshot>();
  CalendarSettings settings_;
  std::function<void()> pending_;  // cancels the debounced sync
  bool started_ = false;
  kit::SorvenixHost* host_ = nullptr;  // the session's, which outlives the plug-in's work
  EventPresenter presenter_;
};

}  // namespace sorvenix::calendar
