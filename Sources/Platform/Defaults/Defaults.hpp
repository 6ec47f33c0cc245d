// User defaults: one suite of settings per program or application, kept as a
// JSON object in $XDG_CONFIG_HOME/<suite>.json.
//
// A `Defaults` is a small value (the file's path) that may be copied and used
// from any thread. Nothing is cached: every read parses the file afresh, so
// a change made by another program is seen at the next read. Readers take no
// lock, since the file is only ever replaced whole by a rename. Writers hold
// an exclusive `flock` on "<suite>.json.lock" beside it for the whole
// read-modify-write, so two programs (or two threads) updating one suite never
// lose each other's changes.
//
// The file is outside input: it is read only up to 16 MiB, parsed strictly
// (no comments, no trailing commas, well-formed UTF-8) with nesting limited to
// 64 levels. A file that is missing, empty, too large, malformed (a number
// too large for a double among it: JsonReader.hpp) or not an object reads as
// an empty suite; a writer moves such a file aside to "<suite>.json.bad"
// (or, when that is taken by an earlier one, "<suite>.json.bad-2", "-3" ...)
// before it writes, so nothing the user had is destroyed.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::platform {

class Defaults {
 public:
  // The suite `name`, stored in $XDG_CONFIG_HOME/<name>.json (the folder is
  // looked up now). nullopt when the name cannot be a file name: empty, ".",
  // "..", or holding '/' or NUL.
  static std::optional<Defaults> suite(std::string_view name);

  // The program's own suite, named after the program's file name.
  static Defaults standard();

  // A store kept in the file at `path` (absolute or relative).
  explicit Defaults(std::string path);

  // The JSON file this store reads and replaces.
  const std::string& path() const { return path_; }

  // Every stored key and value; empty when the file is missing or unreadable.
  boost::json::object values() const;

  // The value stored under `key`; nullopt when there is none.
  std::optional<boost::json::value> value(std::string_view key) const;

  // The value under `key` read as a Bool the way the platform's user defaults
  // read one (see `boolFrom`); false when there is none.
  bool boolValue(std::string_view key) const;

  // The value under `key` when it is an object; nullopt otherwise.
  std::optional<boost::json::object> dictionary(std::string_view key) const;

  // Stores `value` under `key`. Returns 0 or an errno value (see `update`).
  int set(std::string_view key, boost::json::value value) const;

  // Removes `key`. Returns 0 or an errno value (see `update`).
  int remove(std::string_view key) const;

  // Under the suite's lock: reads the stored object (empty when missing or
  // unreadable), lets `change` modify it, and replaces the file with the
  // result (ReplaceFile.hpp). Creates the folder (mode 0700) when missing.
  // Returns 0, or the errno value of the failed step; EINVAL when the result
  // holds what JSON cannot (a non-finite number, a string that is not UTF-8).
  // On failure the stored file is unchanged (though a malformed one may have
  // been moved aside already; EEXIST when every name to move it to is taken). When the file exists but cannot
  // be read (EACCES, EIO, ...) or is not a regular file (EISDIR, EINVAL),
  // `change` is not called and that error returns.
  // Requires: `change` does not use this suite itself (the lock is held).
  int update(const std::function<void(boost::json::object&)>& change) const;

 private:
  std::string path_;
};

// A stored value read as a Bool, as the platform's user defaults convert:
// a Bool is itself; a number is true when it is not zero; a string is true
// when, after leading white space, an optional sign and leading zeros, it
// begins with "Y", "y", "T", "t" or a digit 1 to 9; anything else is false.
bool boolFrom(const boost::json::value& value);

}  // namespace sorvenix::platform
