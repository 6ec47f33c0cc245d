// NotesPlugin: the plug-in object of sorvenix-notes. It reads private
// copies of the Notes database and its write-ahead log (the kit's
// SorvenixHost::copies), keeps the notes in memory and in notes.json,
// publishes one item per note after every read, keeps a two-row status
// panel, answers queries, a note's text and its preview, and reads again
// after file changes (debounced) and on the command "sync".
//
// Reads never overlap: a read waits for the one in progress to end, so one
// read never removes the copies another is still opening. A file change is
// answered by one read at least 2 seconds after it and at least 30 seconds
// after the last successful read; changes while that read waits are
// absorbed by it, and a change during a read schedules the next one.
//
// Threads: the kit calls requests concurrently and notifications one at a
// time. lock_ guards the note table and the read state; it is held only to
// copy or swap values, never across the host, the database, the cache file
// or a wait. The host and the date formatter are set by initialize, whose
// answer the host awaits before anything else.
#pragma once

#include "Notes/NotesPlugin/ReadTimer.hpp"
#include "Notes/NotesStore/Note.hpp"
#include "Platform/Localization/Formatted.hpp"
#include "plugin-kit/plugin/SorvenixPlugin.hpp"
#include "plugin-kit/preview/Preview.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvenix::notes {

class NotesPlugin final : public kit::SorvenixPlugin, public std::enable_shared_from_this<NotesPlugin> {
 public:
  static constexpr std::string_view pluginId = "com.dravimo.notes";

  // The two files copied for every read, the database and its log, with
  // the "~" the kit expands.
  static const std::vector<std::string>& files();

  // `cacheFile` is where notes.json lives (notesCacheFile() in the
  // program). Make it with std::make_shared: reads hold on to the object.
  explicit NotesPlugin(std::string cacheFile, std::shared_ptr<ReadTimer> timer = ReadTimer::system());

  void initialize(kit::SorvenixHost& host, const kit::StringMap& settings) override;
  std::vector<kit::ResultItem> query(const std::string& text, std::int64_t limit, kit::SorvenixHost& host) override;
  kit::QueryResult queryResult(const std::string& text, std::int64_t limit, kit::SorvenixHost& host) override;
  kit::QueryResult queryResultAuto(const std::string& text, std::int64_t limit, bool isAuto,
                                   kit::SorvenixHost& host) override;
  std::optional<double> cacheSeconds() const override { return 60; }
  void filesChanged(const std::vector<kit::FileChange>& changes, kit::SorvenixHost& host) override;
  std::optional<std::string> runCommand(const std::string& command, kit::SorvenixHost& host) override;
  std::string itemText(const std::string& item, kit::SorvenixHost& host) override;
  std::optional<std::string> itemPreview(const std::string& item, kit::SorvenixHost& host) override;

  // Whether a line of a note only repeats its title: once white space is
  // removed from both, the line is empty or equal to the title.
  static bool repeatsTitle(std::string_view line, const NoteStore::Note& note);

  // Adds `paragraphs` to `preview`, leading ones that repeat the title left
  // out: runs of text paragraphs as one text, headings one by one, runs of
  // list paragraphs as one list.
  static void show(const std::vector<NoteStore::Paragraph>& paragraphs, const NoteStore::Note& note,
                   kit::Preview& preview);

 private:
  // A note as the plug-in holds it: the record and its folded title and
  // text, made once per read.
  struct Held {
    NoteStore::Note note;
    std::string searched;
  };
  using Table = std::vector<std::shared_ptr<const Held>>;

  // What kept a read from reading notes: its text, and whether that is only
  // that there is no database, as where Notes never ran (a normal condition:
  // told once in the log, at level info, and shown without a warning).
  struct ReadProblem {
    std::string text;
    bool noDatabase = false;
  };

  // Reads the copies, and on success replaces the table, saves and
  // publishes. Returns what kept it from reading, nullopt on success (or
  // without a host). Waits for a read in progress first.
  std::optional<ReadProblem> read();
  void scheduleRead();
  void load();
  void save(const Table& table) const;
  void publish();
  kit::Item item(const NoteStore::Note& note) const;
  std::vector<kit::Item> items(const Table& table) const;
  void replaceTable(std::vector<NoteStore::Note> notes, bool readNow);
  std::shared_ptr<const Held> find(const std::string& id) const;
  Table snapshot() const;

  const std::string cacheFile_;
  const std::shared_ptr<ReadTimer> timer_;
  std::atomic<kit::SorvenixHost*> host_ = nullptr;
  std::atomic<std::shared_ptr<const platform::localization::TemplateDateFormat>> dates_;

  mutable std::mutex lock_;
  // Guarded by lock_:
  Table table_;  // in the order of the last read or of the cache
  std::unordered_map<std::string, std::shared_ptr<const Held>> byId_;
  std::optional<double> lastRead_;                   // seconds since 1970
  std::optional<ReadTimer::Moment> lastReadMoment_;  // the same moment, for the debounce
  std::optional<ReadProblem> lastProblem_;
  bool noDatabaseTold_ = false;  // since the last successful read
  bool scheduled_ = false;
  bool reading_ = false;  // a read holds the copies
  std::condition_variable readEnded_;
};

}  // namespace sorvenix::notes
