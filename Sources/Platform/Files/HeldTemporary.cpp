/*
 * Creates locked temporaries beside a destination and deletes those whose lock turns out to be
 * free. Both halves share one name form: randomDigits makes the ending that isTemporaryOf later
 * recognises. Both also open the file first, try the lock without waiting, and then compare device
 * and inode of the descriptor with those of the name, because the name may have been removed or
 * reused in between. The only state kept between calls is a counter that varies names when
 * getrandom delivers nothing.
 */
#include "Platform/Files/HeldTemporary.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string_view>

namespace sorvenix::platform::files {
namespace {

constexpr std::string_view kInfix = ".tmp-";
constexpr std::size_t kDigits = 12;

std::string randomDigits() {
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    // O_EXCL still refuses a clash; the name only has to differ.
    static std::atomic<std::uint64_t> counter{0};
    bits =
        (static_cast<std::uint64_t>(getpid()) << 32) ^ counter.fetch_add(1) ^ static_cast<std::uint64_t>(time(nullptr));
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(kDigits, '0');
  // Each digit takes the lowest four bits, so twelve digits use the low 48 of the 64: bits of 0x2f
  // give "f20000000000".
  for (char& c : text) {
    c = digits[bits & 15];
    bits >>= 4;
  }
  return text;
}

// The folder of path and its last component.
std::pair<std::string, std::string> split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool isTemporaryOf(std::string_view name, std::string_view base) {
  // The exact length is settled first, which makes both prefix removals below stay in range: for
  // base "x" only names of 1 + 5 + 12 = 18 characters go on.
  if (name.size() != base.size() + kInfix.size() + kDigits || !name.starts_with(base)) return false;
  name.remove_prefix(base.size());
  if (!name.starts_with(kInfix)) return false;
  name.remove_prefix(kInfix.size());
  for (const char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

int makeHeldTemporary(const std::string& destination, HeldTemporary& temporary) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = destination + std::string(kInfix) + randomDigits();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // Between the open and the lock a remover may have taken the new file
    // for a stale one: it holds it then, or has removed it already.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      close(fd);
      continue;
    }
    struct stat mine {
    }, there{};
    // A flock that failed for another reason than a held lock also arrives here, so a file system
    // without locks still yields a temporary.
    if (fstat(fd, &mine) != 0 || lstat(path.c_str(), &there) != 0 || !sameFile(mine, there)) {
      close(fd);
      continue;
    }
    temporary = HeldTemporary{fd, std::move(path)};
    return 0;
  }
  // Also the answer when the attempts were lost to a remover or a failed stat, not just to taken
  // names.
  return EEXIST;
}

int removeStaleTemporaries(const std::string& destination) {
  const auto [folder, base] = split(destination);
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return 0;
  // On success the listing owns folderFd, which stays usable for the *at calls below; on failure
  // it must be closed by hand.
  DIR* listing = fdopendir(folderFd);
  if (listing == nullptr) {
    close(folderFd);
    return 0;
  }
  int removed = 0;
  while (const struct dirent* entry = readdir(listing)) {
    if (!isTemporaryOf(entry->d_name, base)) continue;
    // O_NONBLOCK keeps a FIFO with a matching name from stalling the sweep before the regular-file
    // check rejects it.
    const int fd = openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {
    }, there{};
    // Held by its writer, or unlockable here: left alone.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folderFd, entry->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, there) &&
        unlinkat(folderFd, entry->d_name, 0) == 0) {
      ++removed;
    }
    close(fd);
  }
  closedir(listing);  // closes folderFd
  return removed;
}

}  // namespace sorvenix::platform::files
