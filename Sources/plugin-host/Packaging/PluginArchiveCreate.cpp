// PluginArchive::create: a bundle folder packed as a zip archive.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Files/HeldTemporary.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "plugin-host/Packaging/PluginArchive.hpp"
#include "plugin-host/PluginError.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using platform::files::FileDescriptor;
using platform::localization::localized;

using Archive = std::unique_ptr<archive, int (*)(archive*)>;
using Entry = std::unique_ptr<archive_entry, void (*)(archive_entry*)>;

[[noreturn]] void unwritable(const std::string& reason) {
  throw PluginError::invalid(
      localized("the archive can't be written: {0}", "Packing a plugin: the reason follows", {reason}));
}

// Libarchive's status codes are negative and fall with severity, so a warning passes here while
// ARCHIVE_FAILED and ARCHIVE_FATAL throw with the writer's own reason.
void check(archive* writer, int status) {
  if (status < ARCHIVE_WARN) {
    const char* text = archive_error_string(writer);
    unwritable(text != nullptr ? text : "unknown error");
  }
}

[[noreturn]] void failed(const std::string& what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

void writeContents(archive* writer, const fs::path& path) {
  // O_NOFOLLOW makes the open fail if the file was replaced by a link after addEntry looked at it,
  // so a link's target is never packed in its place.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) failed("open", path);
  std::vector<char> buffer(64 << 10);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed("read", path);
    if (n == 0) return;
    // Any negative result is passed on as fatal, so that even a warning about file data stops the
    // archive, where check would let it through.
    if (archive_write_data(writer, buffer.data(), static_cast<std::size_t>(n)) < 0) check(writer, ARCHIVE_FATAL);
  }
}

// One entry: what a link, folder or file is, never what a link points at.
// Owners are not stored: an archive is unpacked as its installer's files.
void addEntry(archive* writer, const fs::path& path, const std::string& name) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) failed("lstat", path);
  Entry entry(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname(entry.get(), name.c_str());
  // Only whole seconds are stored. The times are part of the archive, so two bundles give equal
  // archives only if these match too.
  archive_entry_set_mtime(entry.get(), status.st_mtim.tv_sec, 0);
  if (S_ISLNK(status.st_mode)) {
    archive_entry_set_filetype(entry.get(), AE_IFLNK);
    archive_entry_set_perm(entry.get(), 0755);
    archive_entry_set_symlink(entry.get(), fs::read_symlink(path).c_str());
  } else if (S_ISDIR(status.st_mode)) {
    archive_entry_set_filetype(entry.get(), AE_IFDIR);
    archive_entry_set_perm(entry.get(), 0755);
  } else if (S_ISREG(status.st_mode)) {
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    // Permissions are reduced to two cases: any execute bit gives 0755, none gives 0644. A file of
    // mode 0700 is stored as 0755, one of 0600 as 0644.
    archive_entry_set_perm(entry.get(), (status.st_mode & 0111) != 0 ? 0755 : 0644);
    // The size belongs to the entry's header, so it is set before the header is written and the
    // contents follow.
    archive_entry_set_size(entry.get(), status.st_size);
  } else {
    return;  // sockets, pipes and devices are no part of a bundle
  }
  check(writer, archive_write_header(writer, entry.get()));
  if (S_ISREG(status.st_mode)) writeContents(writer, path);
}

// The bundle's entries below it, in name order, so that equal bundles
// give equal archives.
std::vector<fs::path> entriesBelow(const fs::path& bundle) {
  std::vector<fs::path> paths;
  // The iterator doesn't descend into linked folders by default, so a link appears as one entry
  // and nothing behind it is listed.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(bundle)) paths.push_back(entry.path());
  // Paths compare component by component, which puts a folder ahead of what it holds.
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

void PluginArchive::create(const std::string& bundle, const std::string& archive) {
  const fs::path top = platform::paths::standardized(bundle);
  const std::string topName = top.filename().string();
  // Listed before the temporary file is made, so that file can't appear among the entries even
  // when the archive is written inside the bundle.
  const std::vector<fs::path> paths = entriesBelow(top);

  platform::files::HeldTemporary temporary;
  if (const int error = platform::files::makeHeldTemporary(archive, temporary); error != 0) {
    throw fs::filesystem_error("create", archive, std::error_code(error, std::generic_category()));
  }
  // Declared outside the try block so that the descriptor outlives the writer and is still open
  // for fsync.
  FileDescriptor held(temporary.fd);
  try {
    Archive writer(archive_write_new(), archive_write_free);
    if (!writer) throw std::bad_alloc();
    check(writer.get(), archive_write_set_format_zip(writer.get()));
    check(writer.get(), archive_write_zip_set_compression_deflate(writer.get()));
    check(writer.get(), archive_write_open_fd(writer.get(), held.get()));
    addEntry(writer.get(), top, topName + "/");
    for (const fs::path& path : paths) {
      // Every name starts with the bundle's own folder: "plugin.json" in "foo.sorvenixplugin" is
      // stored as "foo.sorvenixplugin/plugin.json".
      std::string name = topName + "/" + path.lexically_relative(top).string();
      // Zip marks a folder by a trailing slash. The status isn't followed, so a link to a folder
      // gets none and stays a link.
      if (fs::is_directory(fs::symlink_status(path))) name.push_back('/');
      addEntry(writer.get(), path, name);
    }
    // Closing writes the zip's central directory, so it can still fail. It is called openly
    // because the deleter would drop the result.
    check(writer.get(), archive_write_close(writer.get()));
    // The data is flushed before the rename, so that a crash can't leave the final name on a
    // half-written archive.
    if (::fsync(held.get()) != 0) failed("fsync", temporary.path);
    fs::rename(temporary.path, archive);
  } catch (...) {
    // The rename is the last step, so after a failure whatever was at the archive's path before is
    // still there and only the temporary has to go.
    std::error_code ignored;
    fs::remove(temporary.path, ignored);
    throw;
  }
}

}  // namespace sorvenix::host
