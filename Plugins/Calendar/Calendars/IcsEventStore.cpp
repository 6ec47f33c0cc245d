/*
 * Answers calendar and reminder queries from iCalendar files on disk. Each query lists the
 * collections anew, takes the parsed trees from a cache that rereads a file when its stamp
 * changes, groups the components by UID and hands the groups to the ics helpers, which turn them
 * into occurrences or reminders. One lock covers the cache and the work on the trees; a second
 * one, in Watch, covers callbacks and folder streams, and no method here holds both at once.
 * Folders are watched from the first registered callback on, and reset() adds those that have
 * appeared since.
 */
#include "Calendars/IcsEventStore.hpp"

#include "Calendars/IcsItems.hpp"
#include "Calendars/IcsLines.hpp"
#include "Calendars/IcsTime.hpp"
#include "Platform/FileEvents/EventStream.hpp"
#include "Platform/Files/ReadFile.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Text/Text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <libical/ical.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>

namespace sorvenix::calendar {

// Outside the anonymous namespace: IcsEventStore::State, a class of the
// header's, keeps these, and a class with a member of file-local type would
// differ from one translation unit to another.
namespace ics_cache {

// Owns a libical tree and frees it exactly once, which is why it cannot be copied. Components are
// raw pointers into the tree, so whoever uses them must hold a shared_ptr to this object
// meanwhile.
struct ParsedFile {
  icalcomponent* root = nullptr;
  ParsedFile() = default;
  ParsedFile(const ParsedFile&) = delete;
  ParsedFile& operator=(const ParsedFile&) = delete;
  ~ParsedFile() {
    if (root != nullptr) icalcomponent_free(root);
  }
};

// Tells whether a file changed without reading it. Device and inode reveal a file replaced by
// renaming another over it; size and modification time reveal one written in place.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  bool operator==(const FileStamp&) const = default;
};

}  // namespace ics_cache

namespace {

using ics::Collection;
using ics::Component;
using ics_cache::FileStamp;
using ics_cache::ParsedFile;

// A calendar file larger than this is not read (Evolution's local calendar
// of many years stays far below it).
constexpr std::size_t maxFileBytes = 64u << 20;
// The limit for the displayname and color files of a folder, which hold one short value each.
constexpr std::size_t maxSmallFileBytes = 4096;

struct SourceCollection {
  Collection collection;
  std::vector<std::string> files;
};

std::string trimmed(std::string text) {
  // Takes unsigned char because std::isspace is undefined for negative values, which the bytes of
  // a UTF-8 title would be where char is signed.
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && isSpace(text.back())) text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && isSpace(text[first])) ++first;
  return text.substr(first);
}

std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Stops at one character, so "/" stays "/" rather than becoming empty.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A file named just ".ics" does not count, so cutting the ending off never leaves an empty name.
// The comparison is case-sensitive.
bool endsWithIcs(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".ics") == 0; }

// The entries of a folder, sorted, hidden ones left out, each with whether
// it is a folder (links followed).
std::vector<std::pair<std::string, bool>> entriesOf(const std::string& folder) {
  std::vector<std::pair<std::string, bool>> entries;
  DIR* dir = ::opendir(folder.c_str());  // glibc opens it close-on-exec
  if (dir == nullptr) return entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // This also drops "." and "..", which would otherwise be listed as folders of their own.
    if (name.empty() || name[0] == '.') continue;
    struct stat status {};
    // stat follows links, so a dangling link, or an entry deleted since readdir, is skipped here.
    if (::stat((folder + "/" + name).c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      entries.emplace_back(name, true);
    } else if (S_ISREG(status.st_mode)) {
      entries.emplace_back(name, false);
    }
  }
  ::closedir(dir);
  // readdir promises no order. A fixed one matters further on, where the first component of a UID
  // becomes the master and a full window drops whatever comes later.
  std::sort(entries.begin(), entries.end());
  return entries;
}

CalendarInfo infoOf(const std::string& folder, const std::string& fallbackTitle) {
  CalendarInfo info;
  const auto title = platform::files::readRegularFile(folder + "/displayname", maxSmallFileBytes);
  info.title = title ? trimmed(*title) : std::string();
  // A displayname file that is missing, unreadable or blank leads to the fallback, so a folder
  // without one shows its own name.
  if (info.title.empty()) info.title = fallbackTitle;
  if (const auto color = platform::files::readRegularFile(folder + "/color", maxSmallFileBytes)) {
    info.color = ics::parseColor(*color);
  }
  return info;
}

// Each direct subfolder of a root is a collection, and .ics files lying in the root itself form
// one more, named after the root. A root "calendars" with work/a.ics and b.ics gives "work" and
// then "calendars" holding b.ics. The single files follow, each as its own collection.
std::vector<SourceCollection> collectionsOf(const IcsSources& sources) {
  std::vector<SourceCollection> collections;
  for (const std::string& spelled : sources.roots) {
    const std::string root = withoutTrailingSlashes(spelled);
    SourceCollection loose{{lastComponent(root), infoOf(root, lastComponent(root))}, {}};
    for (const auto& [name, isFolder] : entriesOf(root)) {
      if (!isFolder) {
        if (endsWithIcs(name)) loose.files.push_back(root + "/" + name);
        continue;
      }
      const std::string folder = root + "/" + name;
      SourceCollection collection{{name, infoOf(folder, name)}, {}};
      for (const auto& [item, itemIsFolder] : entriesOf(folder)) {
        // Folders inside a collection folder are not entered.
        if (!itemIsFolder && endsWithIcs(item)) collection.files.push_back(folder + "/" + item);
      }
      collections.push_back(std::move(collection));
    }
    // Without loose files the root adds no collection of its own.
    if (!loose.files.empty()) collections.push_back(std::move(loose));
  }
  for (const std::string& file : sources.files) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    std::string key = lastComponent(file);
    // The key is the file name without its ending: calendar.ics gives "calendar".
    if (endsWithIcs(key)) key.resize(key.size() - 4);
    collections.push_back({{key, CalendarInfo{"Personal", std::nullopt}}, {file}});
  }
  return collections;
}

// Calls visit(component, calendar) for every VEVENT or VTODO of a parsed
// file, whether it holds one VCALENDAR, several, or a bare component.
template <class Visit>
void forEachItem(icalcomponent* root, icalcomponent_kind kind, Visit visit) {
  const icalcomponent_kind rootKind = icalcomponent_isa(root);
  if (rootKind == kind) {
    // A bare component has no enclosing VCALENDAR, so visit must accept a null calendar.
    visit(root, nullptr);
    return;
  }
  if (rootKind == ICAL_VCALENDAR_COMPONENT) {
    // libical keeps the position of this walk inside the parent component. visit must therefore
    // not start another walk over the components of the same parent, and two threads must not walk
    // one tree at once.
    for (icalcomponent* c = icalcomponent_get_first_component(root, kind); c != nullptr;
         c = icalcomponent_get_next_component(root, kind)) {
      visit(c, root);
    }
    return;
  }
  // libical puts several top-level components under a root of its own, so the calendars are one
  // level down. The two loops keep their positions in different parents and do not disturb each
  // other.
  for (icalcomponent* calendar = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); calendar != nullptr;
       calendar = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, kind); c != nullptr;
         c = icalcomponent_get_next_component(calendar, kind)) {
      visit(c, calendar);
    }
  }
}

// A UID as a line shows it: control characters replaced, at most 100
// bytes.
std::string shown(std::string_view uid) {
  std::string text(uid.substr(0, 100));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  // Comes last because the cut at 100 bytes can split a character: a two-byte character starting
  // at the hundredth byte leaves a lone first byte.
  return platform::text::repairUTF8(text);
}

// The lines that tell what expanding one window left out.
void tell(const ics::Expansion& expansion, const std::function<void(const std::string&)>& report) {
  // One line per kind of loss, with a count and one example, however many events were affected.
  if (expansion.seriesCut > 0) {
    using Caps = ics::Expansion;
    report("calendar: " + std::to_string(expansion.seriesCut) + " repeating events (like " +
           shown(expansion.firstSeriesCut) + ") were cut short at " + std::to_string(Caps::maxOccurrencesPerSeries) +
           " occurrences or " + std::to_string(Caps::maxRepetitionsPerSeries) + " repetitions each, or " +
           std::to_string(Caps::maxRepetitionsPerWindow) +
           " repetitions in all, in a year read: their later occurrences are left out");
  }
  if (expansion.full) {
    report("calendar: more than " + std::to_string(ics::Expansion::maxOccurrencesPerWindow) +
           " occurrences in a year read: the rest are left out");
  }
  if (expansion.outOfRange > 0) {
    report("calendar: " + std::to_string(expansion.outOfRange) + " occurrences (like one of " +
           shown(expansion.firstOutOfRange) + ") start or end outside the years 1678 to 2261: left out");
  }
}

// Readable: 1; refused: 0; absent or anything else: -1.
int probe(const std::string& path, int flags) {
  // Opening the path tests the real permission. With O_DIRECTORY a regular file at a root's path
  // fails with another error than a refusal and counts as -1.
  const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return 1;
  }
  return (errno == EACCES || errno == EPERM) ? 0 : -1;
}

// The roots, and the folders of the single files.
std::vector<std::string> watchedFolders(const IcsSources& sources) {
  std::vector<std::string> folders;
  for (const std::string& root : sources.roots) folders.push_back(withoutTrailingSlashes(root));
  for (const std::string& file : sources.files) {
    const std::size_t slash = file.find_last_of('/');
    // A single file is watched through its folder. A folder that appears twice in the result does
    // no harm, since arm() skips those already watched.
    if (slash != std::string::npos && slash > 0) folders.push_back(file.substr(0, slash));
  }
  return folders;
}

}  // namespace

IcsSources IcsSources::fromEnvironment() {
  IcsSources sources;
  const std::string data = platform::paths::dataHome();
  sources.roots.push_back(data + "/calendars");
  if (const char* extra = std::getenv("SORVENIX_CALENDARS")) {
    std::string_view rest = extra;
    // Only absolute folders are taken: "/a::b:/c" adds /a and /c and passes over the empty part
    // and b.
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      if (!folder.empty() && folder.front() == '/') sources.roots.emplace_back(folder);
      // Must stand before remove_prefix: npos + 1 wraps to 0, nothing would be removed, and the
      // loop would not end.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  sources.files.push_back(data + "/evolution/calendar/system/calendar.ics");
  sources.files.push_back(data + "/evolution/tasks/system/tasks.ics");
  return sources;
}

void IcsEventStore::toStandardError(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// The cache of parsed files and the report function. The queries and reset() use the cache with
// lock_ held; parsed() and series() take no lock themselves.
struct IcsEventStore::State {
  struct Cached {
    FileStamp stamp;
    // Null for a file that could not be read or parsed. Keeping that result with the stamp means
    // the file is not tried again until it changes.
    std::shared_ptr<ParsedFile> parsed;
  };
  std::unordered_map<std::string, Cached> files;
  std::function<void(const std::string&)> report;

  // The parsed file at path, read again when it changed; null when it
  // cannot be read or parsed.
  std::shared_ptr<ParsedFile> parsed(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      files.erase(path);
      return nullptr;
    }
    // Taken before the file is read. If the file changes in between, the stored stamp is the older
    // one and the next query reads the file again.
    const FileStamp stamp{status.st_dev, status.st_ino, status.st_size,
                          std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
    if (const auto found = files.find(path); found != files.end() && found->second.stamp == stamp) {
      return found->second.parsed;
    }
    std::shared_ptr<ParsedFile> parsed;
    // Content with a NUL byte is refused, because the parser takes a C string and would silently
    // stop there.
    if (const auto bytes = platform::files::readRegularFile(path, maxFileBytes);
        bytes && bytes->find('\0') == std::string::npos) {
      const ics::LongLines longLines = ics::withoutLongLines(*bytes);
      if (longLines.dropped > 0) {
        report("calendar: " + path + ": " + std::to_string(longLines.dropped) + " content lines longer than " +
               std::to_string(ics::maxContentLineBytes) +
               " bytes left out (the longest: " + std::to_string(longLines.longest) + " bytes)");
      }
      parsed = std::make_shared<ParsedFile>();
      parsed->root = icalparser_parse_string(longLines.dropped > 0 ? longLines.kept.c_str() : bytes->c_str());
      // Turns a failed parse into a null pointer, so a non-null result always has a root.
      if (parsed->root == nullptr) parsed.reset();
    }
    files[path] = Cached{stamp, parsed};
    return parsed;
  }

  // Every component of kind in a collection, grouped by UID (in UID
  // order); a component without one is a group of its own.
  std::map<std::string, ics::Series> series(const SourceCollection& collection, icalcomponent_kind kind,
                                            std::vector<std::shared_ptr<ParsedFile>>& keep) {
    std::map<std::string, ics::Series> groups;
    for (const std::string& file : collection.files) {
      std::shared_ptr<ParsedFile> parsed = this->parsed(file);
      if (!parsed) continue;
      // The groups hold raw pointers into this tree. The caller's keep vector must outlive them,
      // even if the cache lets go of the tree meanwhile.
      keep.push_back(parsed);
      int index = 0;
      forEachItem(parsed->root, kind, [&](icalcomponent* component, icalcomponent* calendar) {
        std::string uid = ics::uidOf(component);
        // index counts every item of the kind in the file, with or without a UID, so the third one
        // in tasks.ics becomes "tasks.ics#2" if it has none.
        if (uid.empty()) uid = lastComponent(file) + "#" + std::to_string(index);
        ++index;
        ics::Series& group = groups[uid];
        group.uid = uid;
        const Component item{component, calendar};
        // RECURRENCE-ID marks a component that replaces one occurrence of a series rather than
        // defining the series.
        if (icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
          group.overrides.push_back(item);
        } else if (!group.master) {
          // The first such component of a UID stays the master; later ones are passed over.
          // Overrides may come before their master, even from another file of the collection.
          group.master = item;
        }
      });
    }
    return groups;
  }
};

// Held by a shared_ptr of its own, so a stream's callback can check through a weak_ptr whether it
// still exists.
struct IcsEventStore::Watch {
  std::mutex lock;
  // Guarded by lock:
  std::vector<std::function<void()>> callbacks;
  std::vector<std::string> watched;
  std::vector<std::unique_ptr<platform::fileevents::EventStream>> streams;

  void notify() {
    std::vector<std::function<void()>> copy;
    {
      std::lock_guard guard(lock);
      // The callbacks run on a copy with the lock released, so one of them may call onChange() or
      // reset() without waiting for itself.
      copy = callbacks;
    }
    for (const auto& callback : copy) callback();
  }

  // Arms a stream on each folder not yet watched that exists now.
  // Requires: lock held.
  void arm(const std::vector<std::string>& folders, const std::shared_ptr<Watch>& self) {
    for (const std::string& folder : folders) {
      if (std::find(watched.begin(), watched.end(), folder) != watched.end()) continue;
      platform::fileevents::EventStream::Options options;
      options.root = folder;
      options.latency = 0.5;
      options.forceInotify = true;
      // This object owns the streams, so a strong pointer in their callbacks would form a cycle
      // and neither would be freed.
      std::weak_ptr<Watch> weak = self;
      auto stream = std::make_unique<platform::fileevents::EventStream>(
          options, [weak](std::vector<platform::fileevents::FileEvent>) {
            if (const auto watch = weak.lock()) watch->notify();
          });
      // A folder that cannot be watched now, for instance because it does not exist, is not
      // recorded, so the next arm() tries it again.
      if (stream->start() != 0) continue;
      watched.push_back(folder);
      streams.push_back(std::move(stream));
    }
  }
};

IcsEventStore::IcsEventStore(IcsSources sources, std::function<void(const std::string&)> report)
    : sources_(std::move(sources)), state_(std::make_unique<State>()), watch_(std::make_shared<Watch>()) {
  // An empty function falls back to standard error, so report can be called without a test. It
  // runs while a query holds lock_, so a slow one delays other queries.
  state_->report = report ? std::move(report) : &IcsEventStore::toStandardError;
  // Otherwise libical may abort the process on an error. The setting applies to the whole process,
  // not to this store alone.
  icalerror_set_errors_are_fatal(0);
}

IcsEventStore::~IcsEventStore() {
  std::vector<std::unique_ptr<platform::fileevents::EventStream>> streams;
  {
    std::lock_guard guard(watch_->lock);
    // The streams are taken out under the lock but destroyed after it is released. notify() needs
    // the same lock, so a stream that waits for its running callback while being destroyed could
    // otherwise wait forever.
    streams.swap(watch_->streams);
  }
  streams.clear();
}

// One readable source is enough for full access, whatever the entity. If none is readable, a
// single refusal gives denied; when the sources are merely absent, the answer is notDetermined.
AuthorizationStatus IcsEventStore::authorizationStatus(Entity) {
  bool refused = false;
  for (const std::string& root : sources_.roots) {
    const int result = probe(root, O_DIRECTORY);
    if (result == 1) return AuthorizationStatus::fullAccess;
    refused = refused || result == 0;
  }
  for (const std::string& file : sources_.files) {
    const int result = probe(file, 0);
    if (result == 1) return AuthorizationStatus::fullAccess;
    refused = refused || result == 0;
  }
  return refused ? AuthorizationStatus::denied : AuthorizationStatus::notDetermined;
}

std::vector<std::string> IcsEventStore::sources() const {
  std::vector<std::string> places = sources_.roots;
  places.insert(places.end(), sources_.files.begin(), sources_.files.end());
  return places;
}

// File permissions cannot be asked for, so the request only reports what is readable now.
bool IcsEventStore::requestFullAccess(Entity entity) {
  return authorizationStatus(entity) == AuthorizationStatus::fullAccess;
}

void IcsEventStore::reset() {
  {
    std::lock_guard guard(lock_);
    // Waits for a running query to finish, because queries hold lock_ as long as they use the
    // trees.
    state_->files.clear();
  }
  // Sources that appeared since the first registration are watched from now on.
  std::lock_guard guard(watch_->lock);
  // Before the first callback there is nobody to notify, so no streams are started.
  if (!watch_->callbacks.empty()) watch_->arm(watchedFolders(sources_), watch_);
}

std::vector<CalendarEvent> IcsEventStore::events(Date start, Date end) {
  std::vector<CalendarEvent> out;
  if (authorizationStatus(Entity::event) != AuthorizationStatus::fullAccess || !(start < end)) return out;
  std::lock_guard guard(lock_);
  ics::TimeReader times;
  // One object for the entire window, so its limits and counts run across all collections.
  ics::Expansion expansion;
  for (const SourceCollection& collection : collectionsOf(sources_)) {
    // Declared outside the inner loop, so the trees outlive the groups that point into them.
    std::vector<std::shared_ptr<ParsedFile>> keep;
    for (const auto& [uid, series] : state_->series(collection, ICAL_VEVENT_COMPONENT, keep)) {
      ics::appendOccurrences(series, collection.collection, start, end, times, expansion, out);
      if (expansion.full) break;
    }
    // The break above leaves only the loop over the series; this one ends the loop over the
    // collections.
    if (expansion.full) break;
  }
  tell(expansion, state_->report);
  return out;
}

namespace {

// Shared by both reminder queries: wanted picks the reminders and group supplies the series of a
// collection. The caller must hold lock_, since group reads the cache.
template <class Keep>
std::vector<Reminder> remindersWhere(const IcsSources& sources, Keep wanted,
                                     const std::function<std::map<std::string, ics::Series>(
                                         const SourceCollection&, std::vector<std::shared_ptr<ParsedFile>>&)>& group) {
  std::vector<Reminder> out;
  ics::TimeReader times;
  for (const SourceCollection& collection : collectionsOf(sources)) {
    std::vector<std::shared_ptr<ParsedFile>> keep;
    for (const auto& [uid, series] : group(collection, keep)) {
      // A group made only of changed occurrences has no task to describe and is skipped.
      if (!series.master) continue;
      auto reminder = ics::reminderOf(*series.master, uid, collection.collection, times);
      if (reminder && wanted(*reminder)) out.push_back(std::move(*reminder));
    }
  }
  return out;
}

}  // namespace

std::vector<Reminder> IcsEventStore::incompleteReminders() {
  if (authorizationStatus(Entity::reminder) != AuthorizationStatus::fullAccess) return {};
  std::lock_guard guard(lock_);
  // Only the completed flag is tested, so tasks without a due date are included.
  return remindersWhere(
      sources_, [](const Reminder& r) { return !r.completed; },
      [&](const SourceCollection& c, auto& keep) { return state_->series(c, ICAL_VTODO_COMPONENT, keep); });
}

std::vector<Reminder> IcsEventStore::completedReminders(Date since) {
  if (authorizationStatus(Entity::reminder) != AuthorizationStatus::fullAccess) return {};
  std::lock_guard guard(lock_);
  // A completed task without a completion date cannot be placed in time and is left out. One
  // completed exactly at since is included.
  return remindersWhere(
      sources_, [since](const Reminder& r) { return r.completed && r.completionDate && *r.completionDate >= since; },
      [&](const SourceCollection& c, auto& keep) { return state_->series(c, ICAL_VTODO_COMPONENT, keep); });
}

void IcsEventStore::onChange(std::function<void()> callback) {
  std::lock_guard guard(watch_->lock);
  // Added before the streams are armed and under the same lock, so the first change they report
  // already reaches it. Further callbacks share the streams that exist.
  watch_->callbacks.push_back(std::move(callback));
  watch_->arm(watchedFolders(sources_), watch_);
}

}  // namespace sorvenix::calendar
