#include "plugin-kit/SQLite/SQLite.hpp"

#include "Platform/Text/Text.hpp"

#include <sqlite3.h>

#include <cstring>

namespace sorvenix::kit {
namespace {

// A prepared statement finalized when it goes out of scope, whatever ends it.
class Statement {
 public:
  Statement(sqlite3* database, const std::string& sql) {
    // Length -1: the text ends at its NUL, and only its first statement runs.
    if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement_);
      statement_ = nullptr;
      throw SQLiteError(std::string(sqlite3_errmsg(database)) + " in: " + sql);
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

void bind(sqlite3_stmt* statement, int parameter, const SQLite::Value& value) {
  // Binding results are not examined: a statement with fewer parameters
  // than values simply ignores the surplus.
  switch (value.index()) {
    case 0:
      sqlite3_bind_int64(statement, parameter, std::get<0>(value));
      break;
    case 1:
      sqlite3_bind_double(statement, parameter, std::get<1>(value));
      break;
    case 2:
      sqlite3_bind_text(statement, parameter, std::get<2>(value).c_str(), -1, SQLITE_TRANSIENT);
      break;
    default:
      sqlite3_bind_null(statement, parameter);
      break;
  }
}

}  // namespace

SQLite::SQLite(const std::string& path, bool create) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  sqlite3* database = nullptr;
  if (sqlite3_open_v2(path.c_str(), &database, flags, nullptr) != SQLITE_OK) {
    const std::string message = database ? sqlite3_errmsg(database) : "can't open";
    sqlite3_close_v2(database);
    throw SQLiteError(path + ": " + message);
  }
  database_ = database;
}

SQLite::~SQLite() { sqlite3_close_v2(database_); }

void SQLite::execute(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "error";
    sqlite3_free(error);
    throw SQLiteError(message + " in: " + sql);
  }
}

void SQLite::run(const std::string& sql, const std::vector<Value>& values, const RowVisitor& row) {
  Statement statement(database_, sql);
  // Text holding no statement (blank, or only a comment) prepares to
  // nothing: like `execute`, it does nothing, rather than fail as misuse.
  if (statement.get() == nullptr) return;
  for (std::size_t i = 0; i < values.size(); ++i) bind(statement.get(), static_cast<int>(i + 1), values[i]);
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    if (row) row(Row(statement.get()));
  }
  if (step != SQLITE_DONE) throw SQLiteError(std::string(sqlite3_errmsg(database_)) + " in: " + sql);
}

void SQLite::rollbackQuietly() noexcept {
  try {
    execute("ROLLBACK");
  } catch (...) {
  }
}

std::int64_t SQLite::Row::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::optional<double> SQLite::Row::real(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(statement_, column);
}

std::optional<std::int64_t> SQLite::Row::optionalInt(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(statement_, column);
}

std::string SQLite::Row::text(int column) const { return optionalText(column).value_or(std::string()); }

std::optional<std::string> SQLite::Row::optionalText(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  if (text == nullptr) return std::nullopt;
  return platform::text::repairUTF8(std::string_view(text, std::strlen(text)));
}

std::optional<std::string> SQLite::Row::blob(int column) const {
  // The pointer first: asking for the size first could convert the value.
  const void* bytes = sqlite3_column_blob(statement_, column);
  if (bytes == nullptr) return std::nullopt;
  const int size = sqlite3_column_bytes(statement_, column);
  return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

}  // namespace sorvenix::kit
