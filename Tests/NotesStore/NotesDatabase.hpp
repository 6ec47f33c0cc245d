// A notes database written by the tests in the Core Data shape the reader
// expects, through SQLite's own interface (not the wrapper under test). It
// is kept in WAL mode with automatic checkpoints off, so rows added after
// the last `checkpoint()` live only in the -wal file while it is open.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvenix::notes::testing {

class NotesDatabase {
 public:
  enum class Schema {
    current,         // ZTITLE1, ZMODIFICATIONDATE1 for notes, ZTITLE2 for folders
    older,           // ZTITLE and ZMODIFICATIONDATE for notes and folders
    withoutFolders,  // current, but notes have no ZFOLDER
  };

  struct NoteRow {
    std::optional<std::string> identifier = std::nullopt;
    std::optional<std::string> title = std::nullopt;
    std::optional<double> modified = std::nullopt;   // seconds since 2001
    std::optional<std::string> body = std::nullopt;  // the ZDATA blob; nullopt: NULL
    std::optional<std::int64_t> folder = std::nullopt;
    std::int64_t locked = 0;
    std::int64_t deleted = 0;
    bool hasBodyRow = true;
    std::optional<std::int64_t> primaryKey = std::nullopt;
  };

  NotesDatabase(std::string path, Schema schema) : path_(std::move(path)), schema_(schema) {
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot create " + path_);
    }
    const std::string note = schema == Schema::older ? "ZTITLE TEXT, ZMODIFICATIONDATE TIMESTAMP"
                                                     : "ZTITLE1 TEXT, ZMODIFICATIONDATE1 TIMESTAMP, ZTITLE2 TEXT";
    const std::string folder = schema == Schema::withoutFolders ? "" : "ZFOLDER INTEGER, ";
    exec(
        "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; PRAGMA synchronous = OFF;"
        "CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZIDENTIFIER VARCHAR, " +
        note + ", ZISPASSWORDPROTECTED INTEGER, ZMARKEDFORDELETION INTEGER, " + folder +
        "ZFOLDERTYPE INTEGER, ZNOTEDATA INTEGER);"
        "CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZNOTE INTEGER, ZDATA BLOB);");
  }
  ~NotesDatabase() { sqlite3_close_v2(db_); }
  NotesDatabase(const NotesDatabase&) = delete;
  NotesDatabase& operator=(const NotesDatabase&) = delete;

  const std::string& path() const { return path_; }

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message + " in: " + sql);
    }
  }

  std::int64_t addFolder(const std::string& title, std::int64_t type = 0, std::int64_t deleted = 0) {
    const char* titleColumn = schema_ == Schema::older ? "ZTITLE" : "ZTITLE2";
    insert(std::string("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_ENT, ") + titleColumn +
               ", ZFOLDERTYPE, ZMARKEDFORDELETION) VALUES (15, ?, ?, ?)",
           {title, type, deleted});
    return sqlite3_last_insert_rowid(db_);
  }

  std::int64_t addNote(const NoteRow& row) {
    std::optional<std::int64_t> body;
    if (row.hasBodyRow) {
      insert("INSERT INTO ZICNOTEDATA (Z_ENT, ZDATA) VALUES (9, ?)", {Blob{row.body}});
      body = sqlite3_last_insert_rowid(db_);
    } else {
      body = 999999;  // no such row
    }
    const bool older = schema_ == Schema::older;
    const std::string columns = std::string("Z_PK, Z_ENT, ZIDENTIFIER, ") + (older ? "ZTITLE" : "ZTITLE1") + ", " +
                                (older ? "ZMODIFICATIONDATE" : "ZMODIFICATIONDATE1") +
                                ", ZISPASSWORDPROTECTED, ZMARKEDFORDELETION, ZNOTEDATA" +
                                (schema_ == Schema::withoutFolders ? "" : ", ZFOLDER");
    std::vector<Value> values = {
        row.primaryKey ? Value(*row.primaryKey) : Value(), std::int64_t{12}, text(row.identifier), text(row.title),
        row.modified ? Value(*row.modified) : Value(),     row.locked,       row.deleted,          *body};
    if (schema_ != Schema::withoutFolders) values.push_back(row.folder ? Value(*row.folder) : Value());
    std::string marks = "?";
    for (std::size_t i = 1; i < values.size(); ++i) marks += ", ?";
    insert("INSERT INTO ZICCLOUDSYNCINGOBJECT (" + columns + ") VALUES (" + marks + ")", values);
    return sqlite3_last_insert_rowid(db_);
  }

  // Moves every row written so far from the -wal file into the database file.
  void checkpoint() { exec("PRAGMA wal_checkpoint(TRUNCATE)"); }

  // Copies the database file and its -wal file, as they are now, into
  // `folder`, as a plug-in's copies are made while Notes has it open.
  void copyTo(const std::string& folder, bool withLog = true) const {
    namespace fs = std::filesystem;
    const fs::path from(path_);
    fs::copy_file(from, fs::path(folder) / from.filename(), fs::copy_options::overwrite_existing);
    if (withLog) {
      fs::copy_file(path_ + "-wal", fs::path(folder) / (from.filename().string() + "-wal"),
                    fs::copy_options::overwrite_existing);
    }
  }

 private:
  struct Blob {
    std::optional<std::string> bytes;
  };
  struct Value {
    enum { null, integer, real, string, blob } kind = null;
    std::int64_t i = 0;
    double d = 0;
    std::string s;
    Value() = default;
    Value(std::int64_t v) : kind(integer), i(v) {}
    Value(int v) : kind(integer), i(v) {}
    Value(double v) : kind(real), d(v) {}
    Value(std::string v) : kind(string), s(std::move(v)) {}
    Value(Blob b) : kind(b.bytes ? blob : null), s(b.bytes.value_or("")) {}
  };
  static Value text(const std::optional<std::string>& value) { return value ? Value(*value) : Value(); }

  void insert(const std::string& sql, const std::vector<Value>& values) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      const int p = static_cast<int>(i + 1);
      const Value& v = values[i];
      switch (v.kind) {
        case Value::null:
          sqlite3_bind_null(statement, p);
          break;
        case Value::integer:
          sqlite3_bind_int64(statement, p, v.i);
          break;
        case Value::real:
          sqlite3_bind_double(statement, p, v.d);
          break;
        case Value::string:
          sqlite3_bind_text(statement, p, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
          break;
        case Value::blob:
          // A zero-length blob stays a blob rather than becoming NULL.
          if (v.s.empty())
            sqlite3_bind_zeroblob(statement, p, 0);
          else
            sqlite3_bind_blob(statement, p, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
          break;
      }
    }
    const int step = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
  }

  std::string path_;
  Schema schema_;
  sqlite3* db_ = nullptr;
};

}  // namespace sorvenix::notes::testing
