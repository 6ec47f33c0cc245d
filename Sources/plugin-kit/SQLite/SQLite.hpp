// A thin layer over libsqlite3 for plug-ins: open a database file, run
// statements with bound values, read result rows, group statements in a
// transaction. Every failure is one error type whose text names the
// statement.
//
// Outside text reaches a statement only as a bound value (`run` with
// `Value`s); `execute` takes no values and is for fixed statements.
//
// Threads: the connection is opened in SQLite's serialized (full-mutex)
// mode, so calls on one instance from several threads are serialized by the
// library; a transaction only means something while one thread uses the
// instance. The class keeps no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sorvenix::kit {

// The one error of the wrapper. Its description (also `what()`) is
// "<path>: <message>" for a failed open and "<message> in: <statement>" for a
// failed statement, where <message> is SQLite's own.
class SQLiteError : public std::exception {
 public:
  explicit SQLiteError(std::string description) : description_(std::move(description)) {}
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

class SQLite {
 public:
  // A value bound to a statement parameter: a 64-bit integer, a double, a
  // text (UTF-8, bound up to its first NUL and copied by SQLite at once) or
  // NULL (nullptr).
  using Value = std::variant<std::int64_t, double, std::string, std::nullptr_t>;

  // The current result row inside a `run` callback; valid only until the
  // callback returns. Column indexes count from 0. `integer` and `real` are
  // named after SQLite's storage classes (int and double are C++ keywords).
  class Row {
   public:
    explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

    // The column as a 64-bit integer, SQLite's conversion; NULL reads as 0.
    std::int64_t integer(int column) const;
    // The column as a double; nullopt for NULL.
    std::optional<double> real(int column) const;
    // The column as a 64-bit integer; nullopt for NULL.
    std::optional<std::int64_t> optionalInt(int column) const;
    // The column's text up to its first NUL, ill-formed UTF-8 replaced by
    // U+FFFD; "" for NULL.
    std::string text(int column) const;
    // As `text`, nullopt for NULL.
    std::optional<std::string> optionalText(int column) const;
    // The column's bytes; nullopt for NULL and for a zero-length blob.
    std::optional<std::string> blob(int column) const;

   private:
    sqlite3_stmt* statement_;
  };

  using RowVisitor = std::function<void(const Row&)>;

  // Opens the database file at `path` for reading and writing (never
  // read-only), creating it when `create` is true. Throws SQLiteError
  // "<path>: <message>" ("can't open" when SQLite made no handle); a failed
  // open leaves no connection.
  SQLite(const std::string& path, bool create);
  ~SQLite();
  SQLite(const SQLite&) = delete;
  SQLite& operator=(const SQLite&) = delete;

  // Runs every statement of `sql` in turn, without values or results.
  // Throws SQLiteError "<message> in: <sql>" ("error" when SQLite gives no
  // message); statements before the failing one stay done.
  void execute(const std::string& sql);

  // Prepares the first statement of `sql`, binds `values` to parameters 1,
  // 2, ... in order (surplus or missing values are not reported), and steps
  // it to the end, calling `row` (when given) for every result row. An
  // exception from `row` stops the statement at once and reaches the caller
  // unchanged. An engine failure throws SQLiteError "<message> in: <sql>".
  // Text holding no statement (blank, a comment) does nothing. The
  // statement is finalized on every path.
  void run(const std::string& sql, const std::vector<Value>& values = {}, const RowVisitor& row = nullptr);

  // Runs `body` between "BEGIN IMMEDIATE" and "COMMIT" and returns its
  // result. When BEGIN fails its error is thrown and `body` does not run.
  // When `body` throws, the transaction is rolled back and the exception
  // rethrown. When COMMIT fails, the result is dropped, the transaction
  // rolled back and the COMMIT's error thrown. A failed ROLLBACK is ignored.
  template <class Body>
  auto transaction(Body&& body) -> std::decay_t<decltype(body())>;

 private:
  void rollbackQuietly() noexcept;

  sqlite3* database_ = nullptr;
};

template <class Body>
auto SQLite::transaction(Body&& body) -> std::decay_t<decltype(body())> {
  execute("BEGIN IMMEDIATE");
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      execute("COMMIT");
    } else {
      auto result = body();
      execute("COMMIT");
      return result;
    }
  } catch (...) {
    // After a failed COMMIT the transaction may still be open (a deferred
    // foreign key, a busy database): it is rolled back like a failed body.
    rollbackQuietly();
    throw;
  }
}

}  // namespace sorvenix::kit
