#include "Notes/NotesPlugin/NotesPlugin.hpp"

#include "Notes/NotesPlugin/NotesCache.hpp"
#include "Notes/NotesStore/DatabaseReader.hpp"
#include "Platform/Localization/PreferredLanguage.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-kit/plugin/PluginText.hpp"
#include "plugin-kit/tasks/Task.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace sorvenix::notes {
namespace {

using platform::localization::TemplateDateFormat;

// Counts in the status panel and the command's answer: the user's locale's digits and grouping.
std::string countText(std::size_t count) {
  return platform::localization::groupedInteger(static_cast<std::int64_t>(count));
}
constexpr std::string_view dateTemplate = "MMM d yyyy HH:mm";

double secondsSince1970() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The delay of a read caused by a file change: at least 2 s after it and at
// least 30 s after the last successful read.
std::chrono::duration<double> readDelay(ReadTimer::Moment now, const std::optional<ReadTimer::Moment>& lastRead) {
  const std::chrono::duration<double> least(2);
  if (!lastRead) return least;
  const std::chrono::duration<double> sinceRead = now - *lastRead;
  return std::max(least, std::chrono::duration<double>(30) - sinceRead);
}

}  // namespace

const std::vector<std::string>& NotesPlugin::files() {
  static const std::vector<std::string> paths = {
      "~/Library/Group Containers/group.com.apple.notes/NoteStore.sqlite",
      "~/Library/Group Containers/group.com.apple.notes/NoteStore.sqlite-wal"};
  return paths;
}

NotesPlugin::NotesPlugin(std::string cacheFile, std::shared_ptr<ReadTimer> timer)
    : cacheFile_(std::move(cacheFile)),
      timer_(std::move(timer)),
      dates_(std::make_shared<const TemplateDateFormat>(dateTemplate, platform::localization::preferredLanguage())) {}

void NotesPlugin::initialize(kit::SorvenixHost& host, const kit::StringMap&) {
  host_ = &host;
  dates_ = std::make_shared<const TemplateDateFormat>(dateTemplate, host.language());
  load();
  const std::vector<kit::Item> cached = items(snapshot());
  if (!cached.empty()) host.items(cached, {}, true);
  publish();
  kit::startTask([self = shared_from_this()] { self->read(); });
}

void NotesPlugin::load() {
  std::optional<std::vector<NoteStore::Note>> notes = loadNotes(cacheFile_);
  if (notes) replaceTable(std::move(*notes), false);
}

void NotesPlugin::replaceTable(std::vector<NoteStore::Note> notes, bool readNow) {
  Table table;
  std::unordered_map<std::string, std::shared_ptr<const Held>> byId;
  table.reserve(notes.size());
  for (NoteStore::Note& note : notes) {
    if (byId.contains(note.id)) continue;  // the first of equal ids wins
    std::string searched = platform::text::foundationFold(note.title + "\n" + note.text);
    auto held = std::make_shared<const Held>(Held{std::move(note), std::move(searched)});
    byId.emplace(held->note.id, held);
    table.push_back(std::move(held));
  }
  std::lock_guard guard(lock_);
  table_ = std::move(table);
  byId_ = std::move(byId);
  if (readNow) {
    lastRead_ = secondsSince1970();
    lastReadMoment_ = timer_->now();
    lastProblem_.reset();
    noDatabaseTold_ = false;
  }
}

NotesPlugin::Table NotesPlugin::snapshot() const {
  std::lock_guard guard(lock_);
  return table_;
}

std::shared_ptr<const NotesPlugin::Held> NotesPlugin::find(const std::string& id) const {
  std::lock_guard guard(lock_);
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second;
}

void NotesPlugin::save(const Table& table) const {
  std::vector<NoteStore::Note> notes;
  notes.reserve(table.size());
  for (const auto& held : table) notes.push_back(held->note);
  saveNotes(cacheFile_, notes);
}

std::vector<kit::Item> NotesPlugin::items(const Table& table) const {
  std::vector<kit::Item> built;
  built.reserve(table.size());
  for (const auto& held : table) built.push_back(item(held->note));
  return built;
}

std::optional<NotesPlugin::ReadProblem> NotesPlugin::read() {
  kit::SorvenixHost* host = host_;
  if (!host) return std::nullopt;
  {
    std::unique_lock guard(lock_);
    kit::tasks::waitFor(guard, readEnded_, [&] { return !reading_; });
    reading_ = true;
  }
  struct Turn {
    NotesPlugin& plugin;
    ~Turn() {
      std::lock_guard guard(plugin.lock_);
      plugin.reading_ = false;
      plugin.readEnded_.notify_all();
    }
  } turn{*this};

  std::optional<ReadProblem> failure;
  bool copied = false;
  try {
    const std::map<std::string, std::string> copies = host->copies(files());
    copied = true;
    const auto database = copies.find(files().front());
    if (database == copies.end()) {
      failure = ReadProblem{kit::L("No Notes database at %@", files().front()), true};
    } else {
      std::vector<NoteStore::Note> notes = NoteStore::read(database->second);
      const std::size_t count = notes.size();
      replaceTable(std::move(notes), true);
      const Table table = snapshot();
      save(table);
      host->items(items(table), {}, true);
      host->log("read " + std::to_string(count) + " notes", "info");
    }
  } catch (const std::exception& error) {
    failure = ReadProblem{error.what()};
  }
  if (copied || failure) host->discardCopies();
  if (failure) {
    bool told;
    {
      std::lock_guard guard(lock_);
      lastProblem_ = failure;
      told = failure->noDatabase && std::exchange(noDatabaseTold_, true);
    }
    if (failure->noDatabase) {
      if (!told) host->log(failure->text, "info");
    } else {
      host->log("reading Notes' database: " + failure->text, "error");
    }
  }
  publish();
  return failure;
}

void NotesPlugin::publish() {
  kit::SorvenixHost* host = host_;
  if (!host) return;
  std::size_t count;
  std::optional<double> lastRead;
  std::optional<ReadProblem> problem;
  {
    std::lock_guard guard(lock_);
    count = table_.size();
    lastRead = lastRead_;
    problem = lastProblem_;
  }
  std::vector<kit::StatusItem> rows = {{kit::L("Notes"), countText(count), std::nullopt}};
  if (problem) {
    rows.push_back({kit::L("Last read"), problem->text,
                    problem->noDatabase ? std::nullopt : std::optional<std::string>("warning")});
  } else if (lastRead) {
    rows.push_back({kit::L("Last read"), dates_.load()->format(*lastRead), std::nullopt});
  } else {
    rows.push_back({kit::L("Last read"), kit::L("Reading\u2026"), std::nullopt});
  }
  host->status(rows, {});
}

void NotesPlugin::filesChanged(const std::vector<kit::FileChange>&, kit::SorvenixHost&) { scheduleRead(); }

void NotesPlugin::scheduleRead() {
  std::chrono::duration<double> delay;
  {
    std::lock_guard guard(lock_);
    if (scheduled_) return;
    delay = readDelay(timer_->now(), lastReadMoment_);
    scheduled_ = true;
  }
  timer_->after(delay, [self = shared_from_this()] {
    {
      std::lock_guard guard(self->lock_);
      self->scheduled_ = false;
    }
    self->read();
  });
}

std::optional<std::string> NotesPlugin::runCommand(const std::string& command, kit::SorvenixHost&) {
  if (command != "sync") throw kit::RPCError::methodNotFound("command " + command);
  if (const std::optional<ReadProblem> failure = read()) {
    if (!failure->noDatabase) throw kit::RPCError::internalError(failure->text);
    return failure->text;
  }
  std::size_t count;
  {
    std::lock_guard guard(lock_);
    count = table_.size();
  }
  return kit::L("%@ notes.", countText(count));
}

}  // namespace sorvenix::notes
