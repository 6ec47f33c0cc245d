#include "Notes/NotesStore/DatabaseReader.hpp"

#include "Notes/NotesStore/FirstLine.hpp"
#include "Notes/NotesStore/NoteBody.hpp"

#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace sorvenix::notes::NoteStore {
namespace {

using kit::SQLite;
using kit::SQLiteError;

// Seconds from 1970-01-01 to 2001-01-01, both 00:00 UTC: the database
// counts from the later one.
constexpr double referenceDate = 978307200;

bool isPlainIdentifier(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The last component of a path, as a URL names it ("/a/b/" gives "b").
std::string lastPathComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// The note query: fixed text, and for each value the first candidate
// column the note table has (or NULL). Folders live in the same table.
std::string noteQuery(const std::set<std::string>& noteColumns) {
  const auto pick = [&](std::string_view alias, std::initializer_list<std::string_view> candidates) {
    for (const std::string_view candidate : candidates) {
      if (noteColumns.count(std::string(candidate))) return std::string(alias) + "." + std::string(candidate);
    }
    return std::string("NULL");
  };
  return "SELECT n.Z_PK, " + pick("n", {"ZIDENTIFIER"}) + ", " + pick("n", {"ZTITLE1", "ZTITLE"}) + ",\n       " +
         pick("n", {"ZMODIFICATIONDATE1", "ZMODIFICATIONDATE"}) + ", " + pick("n", {"ZISPASSWORDPROTECTED"}) +
         ",\n       " + pick("n", {"ZMARKEDFORDELETION"}) + ", " + pick("f", {"ZTITLE2", "ZTITLE"}) + ", " +
         pick("f", {"ZFOLDERTYPE"}) + ",\n       " + pick("f", {"ZMARKEDFORDELETION"}) +
         ", d.ZDATA\nFROM ZICCLOUDSYNCINGOBJECT n\nJOIN ZICNOTEDATA d ON d.Z_PK = n.ZNOTEDATA\n"
         "LEFT JOIN ZICCLOUDSYNCINGOBJECT f ON f.Z_PK = " +
         (noteColumns.count("ZFOLDER") ? "n.ZFOLDER" : "NULL");
}

// Select positions of the note query.
enum Column : int {
  primaryKey,
  identifier,
  title,
  modificationDate,
  passwordProtected,
  noteDeleted,
  folderTitle,
  folderType,
  folderDeleted,
  data,
};

// The note of one row, or nullopt for a row to skip. Integer columns read
// NULL as 0, so a missing column never skips a row or locks a note.
std::optional<Note> noteFrom(const SQLite::Row& row) {
  if (row.integer(noteDeleted) == 1 || row.integer(folderDeleted) == 1 || row.integer(folderType) == 1) {
    return std::nullopt;
  }
  Note note;
  note.locked = row.integer(passwordProtected) == 1;
  if (!note.locked) {
    if (const auto body = row.blob(data)) {
      note.text = NoteStore::text(*body).value_or("");
      note.paragraphs = NoteStore::paragraphs(*body);
    }
  }
  const auto storedTitle = row.optionalText(title);
  note.title = storedTitle && !storedTitle->empty() ? *storedTitle : firstLine(note.text);
  const auto id = row.optionalText(identifier);
  note.id = id ? *id : "pk-" + std::to_string(row.integer(primaryKey));
  note.folder = row.optionalText(folderTitle);
  note.modified = referenceDate + row.real(modificationDate).value_or(0);
  return note;
}

}  // namespace

std::set<std::string> columns(const std::string& table, SQLite& database) {
  if (!isPlainIdentifier(table)) throw std::invalid_argument("not a table name: " + table);
  std::set<std::string> names;
  try {
    database.run("PRAGMA table_info(" + table + ")", {}, [&](const SQLite::Row& row) {
      if (auto name = row.optionalText(1)) names.insert(std::move(*name));
    });
  } catch (const SQLiteError& error) {
    throw ReadError(error.description());
  }
  return names;
}

std::vector<Note> read(const std::string& path) {
  std::optional<SQLite> database;
  try {
    database.emplace(path, false);
  } catch (const SQLiteError&) {
    throw ReadError("can't open " + lastPathComponent(path));
  }
  const std::set<std::string> noteColumns = columns("ZICCLOUDSYNCINGOBJECT", *database);
  if (noteColumns.empty() || !noteColumns.count("ZNOTEDATA")) {
    throw ReadError("not a Notes database (no notes table)");
  }
  if (!columns("ZICNOTEDATA", *database).count("ZDATA")) throw ReadError("not a Notes database (no note bodies)");

  std::vector<Note> notes;
  try {
    database->run(noteQuery(noteColumns), {}, [&](const SQLite::Row& row) {
      if (auto note = noteFrom(row)) notes.push_back(std::move(*note));
    });
  } catch (const SQLiteError& error) {
    throw ReadError("reading notes: " + error.description());
  }
  return notes;
}

}  // namespace sorvenix::notes::NoteStore
