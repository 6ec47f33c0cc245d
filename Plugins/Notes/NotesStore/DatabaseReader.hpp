// Reads the notes out of a copy of the Notes database (SQLite, Core Data
// schema). Column names differ between versions of Notes, so the reader asks
// the database which columns its tables have and uses, for each value, the
// first present one of a fixed list of candidates; the note query is built
// only from fixed text and those fixed names, never from anything read.
//
// Every call opens its own connection and closes it before it returns; no
// state is kept, so calls may run on any threads at once (on different files:
// the open applies the write-ahead log lying beside the file and may
// checkpoint it into the file).
#pragma once

#include "Notes/NotesStore/Note.hpp"
#include "plugin-kit/SQLite/SQLite.hpp"

#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sorvenix::notes::NoteStore {

// The reader's failure; its description (also `what()`) is shown to users.
class ReadError : public std::exception {
 public:
  explicit ReadError(std::string description) : description_(std::move(description)) {}
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

// The notes of the database at `path` (a copy: it is opened for writing, so
// that SQLite can apply its -wal file), in the order the database yields
// them. Notes marked for deletion, in a folder marked for deletion or in a
// folder of type 1 are left out, as are notes without a body row. A locked
// note comes with empty text and no paragraphs, its body never decoded.
// Throws ReadError:
//   "can't open <file name>"                         the file cannot be opened
//   "not a Notes database (no notes table)"         ZICCLOUDSYNCINGOBJECT missing or without ZNOTEDATA
//   "not a Notes database (no note bodies)"         ZICNOTEDATA without ZDATA
//   the SQLiteError's description                    a column query fails
//   "reading notes: " and the SQLiteError's text     the note query fails
// Any other exception (std::bad_alloc) passes unchanged. No partial list is
// answered.
std::vector<Note> read(const std::string& path);

// The column names of `table` (none when there is no such table). Throws
// ReadError with the SQLiteError's description when the query fails.
// Requires: `table` is a plain identifier (ASCII letters, digits and '_',
// not starting with a digit); anything else throws std::invalid_argument,
// since the name is part of the statement.
std::set<std::string> columns(const std::string& table, kit::SQLite& database);

}  // namespace sorvenix::notes::NoteStore
