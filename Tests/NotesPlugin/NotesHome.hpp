// A home folder for the notes plug-in: a Notes database where Notes keeps
// it (written by NotesDatabase, in WAL mode), private folders for the
// plug-in's copies and cache, and the environment that points a plug-in
// process at them (English, UTC).
#pragma once

#include "NotesStore/NoteBodies.hpp"
#include "NotesStore/NotesDatabase.hpp"
#include "Support/TemporaryFolder.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sorvenix::notes::testing {

// Seconds from 1970 to 2001, where the database counts from.
inline constexpr double since1970 = 978307200;

inline std::string body(std::string_view text, const std::vector<Run>& runs = {}) {
  return gzip(noteMessage(text, runs));
}

class NotesHome {
 public:
  NotesHome() {
    std::filesystem::create_directories(notesFolder());
    std::filesystem::create_directories(root_ / "run");
    ::chmod((root_ / "run").c_str(), 0700);
  }

  std::string home() const { return root_ / "home"; }
  std::string notesFolder() const { return home() + "/Library/Group Containers/group.com.apple.notes"; }
  std::string databasePath() const { return notesFolder() + "/NoteStore.sqlite"; }
  std::string cacheFile() const { return root_ / "data/sorvenix/Notes/notes.json"; }

  // The database, made on first use.
  NotesDatabase& database(NotesDatabase::Schema schema = NotesDatabase::Schema::current) {
    if (!database_) database_ = std::make_unique<NotesDatabase>(databasePath(), schema);
    return *database_;
  }

  // Closes the database and removes its files: Notes is gone.
  void removeDatabase() {
    database_.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(databasePath() + suffix);
  }

  std::vector<std::string> environment() const {
    return {"HOME=" + home(),
            "XDG_DATA_HOME=" + (root_ / "data"),
            "XDG_CACHE_HOME=" + (root_ / "cache"),
            "XDG_RUNTIME_DIR=" + (root_ / "run"),
            "LANG=en_US.UTF-8",
            "LC_ALL=",
            "LC_MESSAGES=",
            "LANGUAGE=",
            "TZ=UTC"};
  }

 private:
  sorvenix::testing::TemporaryFolder root_;
  std::unique_ptr<NotesDatabase> database_;
};

}  // namespace sorvenix::notes::testing
