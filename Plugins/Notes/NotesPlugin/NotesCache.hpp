// notes.json: the notes plug-in's copy of the note table, so that notes are
// searchable at once after a start, before the database has been read.
//
// It holds the text of every unlocked note, so it lives in a folder only
// its owner may enter (0700) and is written 0600, atomically. The file is
// one compact JSON array of note records (NotesStore/Note.hpp).
//
// Threads: pure functions apart from the file system.
#pragma once

#include "Notes/NotesStore/Note.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sorvenix::notes {

// A larger file is not a cache this plug-in wrote.
inline constexpr std::size_t maxNotesCacheBytes = std::size_t{512} << 20;

// $XDG_DATA_HOME/sorvenix/Notes/notes.json. Creates the folder (and its
// parents) and makes it 0700; failures are ignored here and show as a
// failed read or write later.
std::string notesCacheFile();

// The notes of the cache file at `path`; nullopt when it is missing,
// unreadable, too large, not JSON or not an array of note records.
std::optional<std::vector<NoteStore::Note>> loadNotes(const std::string& path);

// Writes `notes` to `path` atomically, mode 0600. False when they cannot be
// encoded (a time that is no finite number) or written; the old file stays.
bool saveNotes(const std::string& path, const std::vector<NoteStore::Note>& notes);

}  // namespace sorvenix::notes
