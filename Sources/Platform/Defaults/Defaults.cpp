/*
 * Reads and rewrites one JSON settings file per suite. Reads go through readStored, which opens
 * and parses the file again on each call and turns failures into an empty object plus an outcome.
 * Writes go through update, which holds a lock file while it reads, changes, serialises and
 * replaces the settings; the outcome of that read decides whether it stops, moves the old file
 * aside or just writes. The path is the only state an object keeps.
 */
#include "Platform/Defaults/Defaults.hpp"

#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Files/ReplaceFile.hpp"
#include "Platform/Files/SetAside.hpp"
#include "Platform/Paths/Paths.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace sorvenix::platform {
namespace {

constexpr std::size_t maxFileSize = 16u << 20;
constexpr unsigned maxDepth = 64;

// Readers treat all but `parsed` as an empty suite, but update tells them apart: `missing` is
// written afresh, `malformed` is first moved aside, and `failed` stops the write, since the file
// may hold good settings that could not be read.
enum class ReadOutcome { missing, parsed, malformed, failed };

struct Stored {
  ReadOutcome outcome = ReadOutcome::missing;
  int error = 0;  // for `failed`
  boost::json::object object;
};

// Fills `text` with the file's bytes; `parsed` here means only that they were read, not that they
// are JSON. `error` is set only for a file that could not be opened or read.
ReadOutcome readText(const std::string& path, std::string& text, int& error) {
  // O_NONBLOCK: a FIFO planted at the path must not hang the reader.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
  }
  struct stat st {};
  ReadOutcome outcome = ReadOutcome::parsed;
  if (fstat(fd, &st) != 0) {
    error = errno;
    outcome = ReadOutcome::failed;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    outcome = ReadOutcome::failed;
  } else if (static_cast<std::size_t>(st.st_size) > maxFileSize) {
    // Too large counts as malformed rather than failed, so a later write moves the file aside
    // instead of returning an error for good.
    outcome = ReadOutcome::malformed;
  } else {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // A read may return fewer bytes than asked for, hence the loop. It stops at the size fstat
    // gave, so a file that grows meanwhile cannot exceed the limit.
    while (done < text.size()) {
      ssize_t n = read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        outcome = ReadOutcome::failed;
        break;
      }
      if (n == 0) break;  // Shrunk meanwhile: parse what is there.
      done += static_cast<std::size_t>(n);
    }
    text.resize(done);
  }
  close(fd);
  return outcome;
}

Stored readStored(const std::string& path) {
  Stored stored;
  std::string text;
  stored.outcome = readText(path, text, stored.error);
  if (stored.outcome != ReadOutcome::parsed || text.empty()) {
    // An empty file has nothing worth keeping, so it counts as missing and update makes no ".bad"
    // copy of it.
    if (stored.outcome == ReadOutcome::parsed) stored.outcome = ReadOutcome::missing;
    return stored;
  }
  std::optional<boost::json::value> parsed = json::readJSON(text, maxDepth);
  if (!parsed || !parsed->is_object()) {
    stored.outcome = ReadOutcome::malformed;
    return stored;
  }
  stored.object = std::move(parsed->get_object());
  return stored;
}

// "a/b.json" gives "a", "/b.json" gives "/" and "b.json" gives ".", so makeFolders gets a usable
// folder in each case.
std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Holds the suite's lock file descriptor; releases the lock when destroyed.
class SuiteLock {
 public:
  // The lock is on a file of its own because replacing the JSON file by a rename swaps its inode,
  // and a lock on the old one would no longer exclude the next writer. Each instance opens the
  // file anew, so flock also excludes threads of one process. A symbolic link at the path is
  // refused.
  explicit SuiteLock(const std::string& lockPath) {
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
  }
  ~SuiteLock() {
    if (fd_ >= 0) close(fd_);  // Closing the last descriptor drops the flock.
  }
  SuiteLock(const SuiteLock&) = delete;
  SuiteLock& operator=(const SuiteLock&) = delete;
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Walks past white space, one sign and zeros, then judges by the first character left: " +007"
// stops at "7" and is true, "-00" runs out and is false, and "0.5" stops at "." and is false.
bool stringBool(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f'))
    ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  if (i == s.size()) return false;
  const char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (isDigit(c) && c != '0');
}

}  // namespace

std::optional<Defaults> Defaults::suite(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return Defaults(paths::configHome() + "/" + std::string(name) + ".json");
}

Defaults Defaults::standard() {
  const char* name = program_invocation_short_name;
  // A program name that suite refuses, or none at all, falls back to the fixed suite below, whose
  // name is valid, so the dereference holds.
  if (auto suite = Defaults::suite(name != nullptr ? name : "")) return *std::move(suite);
  return *Defaults::suite("sorvenix");
}

Defaults::Defaults(std::string path) : path_(std::move(path)) {}

boost::json::object Defaults::values() const { return readStored(path_).object; }

std::optional<boost::json::value> Defaults::value(std::string_view key) const {
  Stored stored = readStored(path_);
  auto it = stored.object.find(key);
  if (it == stored.object.end()) return std::nullopt;
  // `stored` is a private copy made for this call, so the value can be moved out of it.
  return std::move(it->value());
}

bool Defaults::boolValue(std::string_view key) const {
  auto v = value(key);
  return v && boolFrom(*v);
}

std::optional<boost::json::object> Defaults::dictionary(std::string_view key) const {
  auto v = value(key);
  if (!v || !v->is_object()) return std::nullopt;
  return std::move(v->get_object());
}

int Defaults::set(std::string_view key, boost::json::value value) const {
  return update([&](boost::json::object& object) { object[key] = std::move(value); });
}

// Removing an absent key still rewrites the file.
int Defaults::remove(std::string_view key) const {
  return update([&](boost::json::object& object) { object.erase(key); });
}

int Defaults::update(const std::function<void(boost::json::object&)>& change) const {
  if (int error = files::makeFolders(folderOf(path_)); error != 0) return error;
  // Held until the function returns, so the read below and the replacement at the end form one
  // step for other writers. A nested update of the same suite from `change` would wait for this
  // lock forever.
  SuiteLock lock(path_ + ".lock");
  if (lock.error() != 0) return lock.error();

  Stored stored = readStored(path_);
  if (stored.outcome == ReadOutcome::failed) return stored.error;
  change(stored.object);

  std::string text;
  // Serialising comes before anything on disk is touched, so a value JSON cannot hold leaves even
  // a malformed file in its place.
  if (!json::writeCompact(stored.object, text)) return EINVAL;
  text.push_back('\n');
  if (stored.outcome == ReadOutcome::malformed && !files::setAside(path_, path_ + ".bad")) return errno;
  return files::replaceFile(path_, text);
}

bool boolFrom(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::bool_:
      return value.get_bool();
    case boost::json::kind::int64:
      return value.get_int64() != 0;
    case boost::json::kind::uint64:
      return value.get_uint64() != 0;
    case boost::json::kind::double_:
      return value.get_double() != 0;
    case boost::json::kind::string: {
      const auto& s = value.get_string();
      return stringBool(std::string_view(s.data(), s.size()));
    }
    default:
      return false;
  }
}

}  // namespace sorvenix::platform
