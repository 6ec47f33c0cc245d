/*
 * Makes the seal of a bundle folder, and checks a folder against one, with the same recursive
 * walk. sealBundle turns the executable's path into one relative to the bundle and lets SealWalk
 * collect a value per entry; holdsSeal works the bundle folder out from the executable's path and
 * lets the walk compare instead. Sharing the walk keeps exclusions, bounds and value format alike
 * for signing and checking. A SealWalk carries its counters and error text along, so each one
 * serves a single walk.
 */
#include "Platform/Security/Signatures/BundleSeal.hpp"

#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Security/Signatures/Digest.hpp"
#include "Platform/Security/Signatures/Encodings.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

namespace sorvenix::platform::security {
namespace {

namespace fs = std::filesystem;

struct DirectoryClose {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryClose>;

// One walk of a bundle folder: it makes a seal, or, given `expected`, holds
// the folder against one and stops at the first entry that differs.
struct SealWalk {
  // Paths inside the bundle that stay out of the seal.
  std::string executable;
  std::string signature;
  std::string copies;
  // Borrowed, and null while a seal is being made; the map must outlive the walk.
  const std::map<std::string, std::string>* expected = nullptr;

  std::map<std::string, std::string> entries;  // made when nothing is expected
  std::size_t matched = 0;                     // entries found equal to the expected ones
  std::string error;

  bool fail(const std::string& text) {
    error = text;
    return false;
  }
  bool failErrno(const std::string& path) { return fail(path + ": " + std::strerror(errno)); }

  // Entries taken so far in either mode, which walk holds against maxSealedEntries.
  std::size_t count() const { return expected ? matched : entries.size(); }

  // Records the entry when a seal is made, otherwise demands an equal one in the expected map. An
  // entry that is listed but gone from the folder can't be noticed here; holdsSeal finds it by the
  // count.
  bool add(const std::string& path, std::string value) {
    if (!expected) {
      entries.emplace(path, std::move(value));
      return true;
    }
    const auto found = expected->find(path);
    if (found == expected->end()) return fail(path + " isn't sealed");
    if (found->second != value) return fail(path + " was changed");
    ++matched;
    return true;
  }

  // Puts the sealed value of the entry `name` of `folder` in `value`.
  bool valueOf(int folder, const char* name, const struct stat& status, const std::string& path, std::string& value) {
    if (S_ISLNK(status.st_mode)) {
      char text[PATH_MAX + 1];
      const ssize_t length = readlinkat(folder, name, text, sizeof text);
      if (length < 0) return failErrno(path);
      // readlinkat cuts a long text silently and adds no terminator, so a full buffer may mean a
      // lost tail. It is refused rather than sealed in part.
      if (length == 0 || static_cast<std::size_t>(length) >= sizeof text) return fail(path + ": an unusable link");
      value = std::string(sealedLinkPrefix) + std::string(text, static_cast<std::size_t>(length));
      return true;
    }
    const std::string unsealable = path + " is neither a file, a folder nor a link";
    if (!S_ISREG(status.st_mode)) return fail(unsealable);
    // O_NONBLOCK: a FIFO swapped in after the look must not hang the walk.
    const files::FileDescriptor file(openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat opened {};
    if (!file.valid() || fstat(file.get(), &opened) != 0) return failErrno(path);
    // Asked again of the open descriptor, because the name may have changed hands since fstatat;
    // the file hashed below is the one checked here.
    if (!S_ISREG(opened.st_mode)) return fail(unsealable);
    const std::optional<std::string> digest = sha256OfFile(file.get());
    if (!digest) return failErrno(path);
    value = hexText(*digest);
    return true;
  }

  // Takes `folderFd` (a folder open for reading); `prefix` is its path
  // inside the bundle followed by "/", or empty for the bundle itself.
  bool walk(int folderFd, const std::string& prefix, int depth) {
    // On success the stream takes folderFd over and closedir closes it; on failure the descriptor
    // still has to be closed here.
    const Directory directory(fdopendir(folderFd));
    if (!directory) {
      ::close(folderFd);
      return failErrno(prefix.empty() ? "." : prefix);
    }
    const int folder = dirfd(directory.get());
    for (;;) {
      // readdir returns null both at the end and on an error; errno, cleared before each call,
      // tells them apart.
      errno = 0;
      const dirent* entry = readdir(directory.get());
      if (!entry) return errno == 0 || failErrno(prefix.empty() ? "." : prefix);
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      const std::string path = prefix + name;
      // Full paths are compared: with bin/weather as the executable, bin/.copies is passed over
      // but lib/.copies is sealed.
      if (path == executable || path == signature || path == copies) continue;
      struct stat status {};
      if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return failErrno(path);
      if (S_ISDIR(status.st_mode)) {
        // The bundle itself is depth 0. The limit bounds the recursion and, since each level keeps
        // its folder open, the descriptors in use.
        if (depth >= maxSealedDepth) return fail(path + ": folders nest too deep");
        const int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) return failErrno(path);
        if (!walk(inner, path + "/", depth + 1)) return false;
        continue;
      }
      // Tested before the value is computed, so an entry past the bound is not hashed first.
      if (count() >= maxSealedEntries) return fail("more than " + std::to_string(maxSealedEntries) + " entries");
      std::string value;
      if (!valueOf(folder, name, status, path, value) || !add(path, std::move(value))) return false;
    }
  }

  bool walkBundle(const std::string& bundle) {
    const int root = open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return failErrno(bundle);
    return walk(root, "", 0);
  }
};

// The excluded paths take the form walk builds: "bin/weather" gives "bin/weather.sig" and
// "bin/.copies", and a top-level "weather" gives plain ".copies".
SealWalk walkFor(const std::string& executable) {
  SealWalk walk;
  walk.executable = executable;
  walk.signature = executable + ".sig";
  const fs::path folder = fs::path(executable).parent_path();
  walk.copies = folder.empty() ? ".copies" : (folder / ".copies").string();
  return walk;
}

// `path` made absolute and lexically normal, without a trailing "/".
std::optional<fs::path> normalPath(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error).lexically_normal();
  if (error) return std::nullopt;
  // A trailing slash leaves an empty last component: "/opt/w/" becomes "/opt/w", while the root
  // "/" stays as it is.
  if (absolute.filename().empty() && absolute.has_parent_path() && absolute != absolute.root_path()) {
    absolute = absolute.parent_path();
  }
  return absolute;
}

}  // namespace

// Takes one component off the front per round. "bin/" fails in the second round, where the rest is
// empty.
bool isSealedPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

bool isSealedValue(std::string_view value) {
  if (value.starts_with(sealedLinkPrefix)) return value.size() > sealedLinkPrefix.size();
  return value.size() == 64 &&
         std::all_of(value.begin(), value.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<BundleSeal> sealBundle(const std::string& bundle, const std::string& executable, std::string& error) {
  const std::optional<fs::path> root = normalPath(bundle);
  const std::optional<fs::path> program = normalPath(executable);
  // Worked out on the text alone. An executable outside the bundle comes out starting with "..",
  // and the bundle folder itself as "."; isSealedPath refuses both, as it does the empty text left
  // by a failed normalPath.
  const std::string relative = root && program ? program->lexically_relative(*root).string() : std::string();
  if (!isSealedPath(relative)) {
    error = executable + " isn't inside the bundle " + bundle;
    return std::nullopt;
  }
  SealWalk walk = walkFor(relative);
  if (!walk.walkBundle(root->string())) {
    error = bundle + ": " + walk.error;
    return std::nullopt;
  }
  return BundleSeal{relative, std::move(walk.entries)};
}

bool holdsSeal(const std::string& executablePath, const BundleSeal& seal) {
  if (!isSealedPath(seal.executable)) return false;
  const std::string normal = fs::path(executablePath).lexically_normal().string();
  std::string bundle;
  if (normal == seal.executable) {
    bundle = ".";
  } else if (normal.ends_with("/" + seal.executable)) {
    // Drops the relative path and the slash before it: "/opt/w/bin/weather" has 18 characters,
    // less 11 and 1 leaves the 6 of "/opt/w". For "/bin/weather" nothing is left, which means the
    // root.
    bundle = normal.substr(0, normal.size() - seal.executable.size() - 1);
    if (bundle.empty()) bundle = "/";
  } else {
    return false;
  }
  SealWalk walk = walkFor(seal.executable);
  walk.expected = &seal.files;
  // Each match is a different listed path, so equal counts mean that none is missing: a seal of 3
  // entries over a folder holding 2 of them walks without error but gives 2, not 3.
  return walk.walkBundle(bundle) && walk.matched == seal.files.size();
}

}  // namespace sorvenix::platform::security
