/*
 * Runs the plug-in's life: it takes the host and the settings, starts the background work, decides
 * when the store is read again, and answers commands and queries. Store changes, the hourly timer,
 * settings changes and both commands end in sync(), which swaps in a new snapshot. Queries, item
 * texts and previews fetch that snapshot's pointer once and then work without the lock. Tasks and
 * timers hold the plug-in weakly, so a waiting one doesn't keep it alive. host_ must be set before
 * start() runs, and scheduleSync() does nothing until start() has set started_.
 */
#include "CalendarPlugin/CalendarPlugin.hpp"

#include "CalendarPlugin/UserCalendar.hpp"
#include "CalendarSearch/TimeWords.hpp"
#include "Platform/Dispatch/BlockingScope.hpp"
#include "plugin-kit/RPCError.hpp"
#include "plugin-kit/plugin/PluginText.hpp"
#include "plugin-kit/protocol/ItemAddress.hpp"
#include "plugin-kit/tasks/Task.hpp"

#include <unicode/numberformatter.h>
#include <unicode/timezone.h>

#include <charconv>
#include <climits>

namespace sorvenix::calendar {

namespace {

using kit::L;

// Nobody is asked for access here: the store's files are there and
// readable, there and refused, or not there.
std::string word(AuthorizationStatus status) {
  switch (status) {
    case AuthorizationStatus::notDetermined:
      return "none found";
    case AuthorizationStatus::restricted:
      return "restricted";
    case AuthorizationStatus::denied:
      return "not readable";
    case AuthorizationStatus::fullAccess:
      return "readable";
    case AuthorizationStatus::writeOnly:
      return "write only";
  }
  return "unknown";
}

// A count with the grouping separators of the user's locale.
std::string withGrouping(std::int64_t count) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text =
      icu::number::NumberFormatter::withLocale(icu::Locale::getDefault()).formatInt(count, status).toString(status);
  // A failed format still shows the number, only without separators: 12345 stays "12345".
  if (U_FAILURE(status)) return std::to_string(count);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

CalendarPlugin::CalendarPlugin(std::shared_ptr<EventStore> store, CalendarClock clock)
    : store_(std::move(store)), clock_(std::move(clock)) {}

std::shared_ptr<CalendarPlugin> CalendarPlugin::make(std::shared_ptr<EventStore> store, CalendarClock clock) {
  // The constructor is private, so std::make_shared can't call it. Ownership by a shared_ptr is
  // also what makes weak_from_this() work in the methods that start tasks and timers.
  return std::shared_ptr<CalendarPlugin>(new CalendarPlugin(std::move(store), std::move(clock)));
}

void CalendarPlugin::initialize(kit::SorvenixHost& host, const kit::StringMap& settings) {
  // Made before the lock is taken, since building the formatters loads locale data; the lock
  // covers just the assignment.
  EventPresenter presenter(host.language());
  {
    std::lock_guard guard(lock_);
    host_ = &host;
    presenter_ = std::move(presenter);
  }
  // Has to come before the task below: start() already uses the settings for the status, the
  // access request and the first sync.
  apply(settings);
  std::weak_ptr<CalendarPlugin> weak = weak_from_this();
  kit::startTask([weak] {
    if (const auto plugin = weak.lock()) plugin->start();
  });
}

void CalendarPlugin::apply(const kit::StringMap& settings) {
  const CalendarSettings parsed = CalendarSettings::from(settings);
  std::lock_guard guard(lock_);
  settings_ = parsed;
}

CalendarSettings CalendarPlugin::settings() const {
  std::lock_guard guard(lock_);
  return settings_;
}

std::shared_ptr<const CalendarPlugin::Snapshot> CalendarPlugin::snapshot() const {
  std::lock_guard guard(lock_);
  // The caller shares ownership, so its snapshot stays valid and unchanged when a sync swaps in
  // another one.
  return snapshot_;
}

kit::SorvenixHost* CalendarPlugin::currentHost() const {
  std::lock_guard guard(lock_);
  return host_;
}

void CalendarPlugin::start() {
  // Gives the host a status before the first read; the counts come from the empty initial snapshot
  // and are 0.
  publishStatus();
  requestAccess();
  if (kit::SorvenixHost* host = currentHost()) {
    host->log("access: events " + word(store_->authorizationStatus(Entity::event)) + ", reminders " +
                  word(store_->authorizationStatus(Entity::reminder)),
              "info");
  }
  std::weak_ptr<CalendarPlugin> weak = weak_from_this();
  store_->onChange([weak] {
    if (const auto plugin = weak.lock()) plugin->scheduleSync(2);
  });
  {
    std::lock_guard guard(lock_);
    // A change that arrives before this is ignored by scheduleSync(), but loses nothing: the first
    // sync below begins later and reads the store and the settings as they are then.
    started_ = true;
  }
  // Scheduled before the first sync, whose items may reach the host
  // before sync() returns.
  scheduleHourly();
  sync();
}

void CalendarPlugin::requestAccess() {
  // Read before anything is asked, so the last branch below still knows that events were asked
  // for, even if the request changed the status. reset() runs at most once, after the last
  // request.
  const AuthorizationStatus events = store_->authorizationStatus(Entity::event);
  auto ask = [&](Entity entity, const char* what) {
    try {
      store_->requestFullAccess(entity);
    } catch (const std::exception& error) {
      // A refused request is logged and goes no further, so the other request and the reset still
      // take place.
      if (kit::SorvenixHost* host = currentHost()) host->log(std::string(what) + error.what(), "error");
    }
  };
  if (events == AuthorizationStatus::notDetermined) ask(Entity::event, "asking for events: ");
  if (settings().includeReminders &&
      store_->authorizationStatus(Entity::reminder) == AuthorizationStatus::notDetermined) {
    ask(Entity::reminder, "asking for reminders: ");
    store_->reset();
  } else if (events == AuthorizationStatus::notDetermined) {
    store_->reset();
  }
}

// Debounces: each call cancels the sync still waiting and starts the delay anew. Store changes at
// 0, 1 and 2.5 s, each with a delay of 2 s, give one sync at 4.5 s. A sync already running is not
// stopped. pending_ isn't cleared when its timer fires, so the cancel function must bear a call
// after that.
void CalendarPlugin::scheduleSync(double seconds) {
  std::lock_guard guard(lock_);
  if (!started_) return;
  if (pending_) pending_();
  std::weak_ptr<CalendarPlugin> weak = weak_from_this();
  pending_ = clock_.timers->schedule(std::chrono::duration<double>(seconds), [weak] {
    kit::startTask([weak] {
      if (const auto plugin = weak.lock()) plugin->sync();
    });
  });
}

void CalendarPlugin::scheduleHourly() {
  std::weak_ptr<CalendarPlugin> weak = weak_from_this();
  // Hours pass while the machine sleeps too: after a night's suspend the
  // calendar is read again soon after waking, not an hour later.
  clock_.timers->scheduleContinuous(std::chrono::hours(1), [weak] {
    kit::startTask([weak] {
      const auto plugin = weak.lock();
      if (!plugin) return;
      plugin->sync();
      // The next hour is set only once this sync has returned, so slow hourly syncs don't pile up.
      // The chain lives on this call: an exception from sync() would end it.
      plugin->scheduleHourly();
    });
  });
}

void CalendarPlugin::publishStatus() {
  const std::shared_ptr<const Snapshot> current = snapshot();
  const bool reminders = settings().includeReminders;
  // The access line is about events alone; reminders show just the count of the last sync.
  const AuthorizationStatus status = store_->authorizationStatus(Entity::event);
  kit::SorvenixHost* host = currentHost();
  if (host == nullptr) return;
  kit::StatusItem access{L("Access"), L("Allowed"), std::nullopt};
  if (status == AuthorizationStatus::notDetermined) {
    access = {L("Access"), L("No calendars found"), "warning"};
  } else if (status != AuthorizationStatus::fullAccess) {
    access = {L("Access"), L("Not readable — let your user read the calendar folders"), "warning"};
  }
  host->status({access,
                {L("Events"), withGrouping(current->events), std::nullopt},
                {L("Reminders"), reminders ? withGrouping(current->reminders) : L("Off"), std::nullopt}},
               {});
}

void CalendarPlugin::settingsChanged(const kit::StringMap& settings, kit::SorvenixHost&) {
  // The new settings must be stored before the sync is scheduled, since sync() picks them up from
  // settings_ when it runs.
  apply(settings);
  scheduleSync(0);
}

std::optional<std::string> CalendarPlugin::runCommand(const std::string& command, kit::SorvenixHost&) {
  if (command == "access") {
    requestAccess();
    // Runs in this call, and first waits for a sync already under way, so the answer below follows
    // a fresh read.
    sync();
    const AuthorizationStatus status = store_->authorizationStatus(Entity::event);
    if (status == AuthorizationStatus::fullAccess) return L("Calendars: readable.");
    std::string places;
    for (const std::string& place : store_->sources()) places += (places.empty() ? "" : ", ") + place;
    if (status == AuthorizationStatus::notDetermined) {
      return L(
          "No calendars or reminders found. They are read from %@: put vdir collections there (a folder of .ics "
          "files per calendar, as vdirsyncer keeps them), or name other folders in SORVENIX_CALENDARS.",
          places);
    }
    return L(
        "Calendars and reminders can't be read. They are read from %@: make those folders and files readable to "
        "you, or name other folders in SORVENIX_CALENDARS.",
        places);
  }
  if (command == "sync") {
    sync();
    // Fetched after sync() has returned; should another sync publish in between, its newer counts
    // are reported.
    const std::shared_ptr<const Snapshot> current = snapshot();
    return L("%@ events, %@ reminders.", withGrouping(current->events), withGrouping(current->reminders));
  }
  throw kit::RPCError::methodNotFound("command " + command);
}

std::string CalendarPlugin::itemText(const std::string& item, kit::SorvenixHost&) {
  const std::shared_ptr<const Snapshot> current = snapshot();
  const auto found = current->texts.find(item);
  // An unknown id is an error here, while itemPreview() answers it with nothing.
  if (found == current->texts.end()) throw kit::RPCError::invalidParams("no item " + item);
  return found->second;
}

std::optional<std::string> CalendarPlugin::itemPreview(const std::string& item, kit::SorvenixHost&) {
  const std::shared_ptr<const Snapshot> current = snapshot();
  const auto found = current->previews.find(item);
  if (found == current->previews.end()) return std::nullopt;
  return found->second;
}

std::vector<kit::ResultItem> CalendarPlugin::query(const std::string& text, std::int64_t limit,
                                                   kit::SorvenixHost& host) {
  return queryResultAuto(text, limit, false, host).items;
}

kit::QueryResult CalendarPlugin::queryResult(const std::string& text, std::int64_t limit, kit::SorvenixHost& host) {
  return queryResultAuto(text, limit, false, host);
}

kit::QueryResult CalendarPlugin::queryResultAuto(const std::string& text, std::int64_t limit, bool isAuto,
                                                 kit::SorvenixHost&) {
  // One instant serves both the parsing and the search, so "today" can't mean two different days
  // within a query.
  const Date now = clock_.now();
  kit::QueryResult result;
  result.cacheSeconds = 60;
  const std::unique_ptr<icu::Calendar> calendar = userCalendar();
  if (!calendar) return result;
  const TimeWords::ParsedQuery parsed = TimeWords::parse(text, now, *calendar);
  const std::shared_ptr<const Snapshot> current = snapshot();
  if (!current->read) result.cacheSeconds = 0;
  // The same as min(limit, 10) for an automatic query: 9 stays 9, 25 becomes 10.
  const std::int64_t wanted = isAuto && limit > 9 ? 10 : limit;
  // Without the clamp, the cast to a 32-bit int would keep just the low bits: 4294967301 would
  // become 5 instead of 2147483647.
  const int bounded = static_cast<int>(std::clamp<std::int64_t>(wanted, INT_MIN, INT_MAX));
  for (const Searchable::Result& found : Searchable::found(parsed, current->searchable, now, bounded)) {
    kit::ResultItem item;
    item.path = kit::ItemAddress::make(calendarPluginId, found.id);
    // The published item shows one chosen occurrence of a series, but a query with a time range
    // may hit another, so the hit brings its own line. One-off events and reminders have no entry
    // in occurrenceLines and keep the published subtitle.
    if (parsed.range && found.start) {
      const auto line = current->occurrenceLines.find(occurrenceKey(found.id, *found.start));
      if (line != current->occurrenceLines.end()) item.snippet = line->second;
    }
    result.items.push_back(std::move(item));
  }
  return result;
}

}  // namespace sorvenix::calendar
