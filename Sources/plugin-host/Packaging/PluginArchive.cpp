#include "plugin-host/Packaging/PluginArchive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Files/HeldTemporary.hpp"
#include "Platform/Files/WriteErrors.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-host/Packaging/BundleLinks.hpp"
#include "plugin-host/PluginError.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using platform::localization::localized;

using Archive = std::unique_ptr<archive, int (*)(archive*)>;

constexpr std::size_t blockBytes = 64 << 10;

[[noreturn]] void refuse(const std::string& text) { throw PluginError::invalid(text); }

std::string reasonOf(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

[[noreturn]] void unreadable(archive* a) {
  refuse(localized("the archive can't be read: {0}", "Plugin check: libarchive's reason follows", {reasonOf(a)}));
}

// Errors of the disk, not of the archive's content (which may make the
// writer fail with others, an entry in the way of another: EEXIST, ENOTDIR).
bool diskRefused(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO || error == EROFS;
}

// A step of writing `file` that the writer reported below `worst`: when the
// disk refused the write, that failure, naming the file; else a fault of the
// archive itself. libarchive reports a refused write of file data as a mere
// warning, which would otherwise leave a short file for the manifest check
// to call invalid JSON.
void checkWrite(int status, int worst, archive* writer, const std::string& file) {
  if (status >= worst) return;
  if (const int error = archive_errno(writer); diskRefused(error)) {
    throw fs::filesystem_error(reasonOf(writer), file, platform::files::writeError(error));
  }
  if (status < ARCHIVE_WARN) unreadable(writer);
}

std::string joined(const std::vector<std::string_view>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) path.push_back('/');
    path.append(parts[i]);
  }
  return path;
}

// The per-entry rules, kept across one pass over the archive. Both passes
// apply them, so a file changed between listing and unpacking gains nothing.
class EntryRules {
 public:
  explicit EntryRules(const PluginArchive::Limits& limits) : limits_(limits) {}

  void check(archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw != nullptr ? raw : "";
    const std::vector<std::string_view> parts = platform::text::splitAt(name, '/');
    if (name.empty() || name.front() == '/' ||
        std::any_of(parts.begin(), parts.end(), [](std::string_view part) { return part == ".."; })) {
      refuse(localized("the archive has a file outside the plugin: {0}",
                       "Plugin check: an archive entry (its name) would land outside the plugin's folder", {name}));
    }
    if (++entries_ > limits_.maxEntries) {
      refuse(localized("the archive has more than {0} entries", "Plugin check: too many files in an archive",
                       {std::to_string(limits_.maxEntries)}));
    }
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)) {
      refuse(localized("the archive has an entry that isn't a file, folder or link: {0}",
                       "Plugin check: an archive entry (its name) is a device, pipe or hard link", {name}));
    }
    for (std::size_t count = 1; count < parts.size(); ++count) {
      if (links_.contains(joined(parts, count))) {
        refuse(localized("the archive has a file inside a link: {0}",
                         "Plugin check: an archive entry (its name) would be written through a link", {name}));
      }
    }
    if (type == AE_IFLNK) links_.insert(joined(parts, parts.size()));
  }

  // Counts bytes about to be written; declared sizes may lie, so the
  // unpacking pass counts what is actually written.
  void count(std::uint64_t bytes) {
    if (bytes > limits_.maxBytes - bytes_) {
      refuse(localized("the archive unpacks to more than {0} bytes", "Plugin check: an archive is too large unpacked",
                       {std::to_string(limits_.maxBytes)}));
    }
    bytes_ += bytes;
  }

 private:
  PluginArchive::Limits limits_;
  std::size_t entries_ = 0;
  std::uint64_t bytes_ = 0;
  std::set<std::string> links_;
};

Archive openReader(const std::string& path) {
  Archive reader(archive_read_new(), archive_read_free);
  if (!reader) throw std::bad_alloc();
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), blockBytes) != ARCHIVE_OK) unreadable(reader.get());
  return reader;
}

// Step one: every name is checked before the destination is touched.
void listEntries(const std::string& path, const PluginArchive::Limits& limits) {
  Archive reader = openReader(path);
  EntryRules rules(limits);
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return;
    if (status < ARCHIVE_WARN) unreadable(reader.get());
    rules.check(entry);
    if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry) &&
        archive_entry_size(entry) > 0) {
      rules.count(static_cast<std::uint64_t>(archive_entry_size(entry)));
    }
  }
}

// Owners, set-id bits and extended attributes never come from an archive.
void sanitise(archive_entry* entry) {
  const mode_t type = archive_entry_filetype(entry);
  if (type == AE_IFDIR) {
    archive_entry_set_perm(entry, 0755);
  } else if (type == AE_IFREG) {
    archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0111) != 0 ? 0755 : 0644);
  }
  archive_entry_set_uid(entry, ::getuid());
  archive_entry_set_gid(entry, ::getgid());
  archive_entry_xattr_clear(entry);
  archive_entry_acl_clear(entry);
}

void copyData(archive* reader, archive* writer, EntryRules& rules, const std::string& file) {
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return;
    if (status < ARCHIVE_WARN) unreadable(reader);
    rules.count(size);
    checkWrite(static_cast<int>(archive_write_data_block(writer, block, size, offset)), ARCHIVE_OK, writer, file);
  }
}

// `root` is canonical, so the secure flags see no link in it. Names are
// prefixed with it, which is why the flag against absolute names cannot
// be used here; listEntries has refused absolute names already.
void unpack(const std::string& path, const std::string& root, const PluginArchive::Limits& limits) {
  Archive reader = openReader(path);
  Archive writer(archive_write_disk_new(), archive_write_free);
  if (!writer) throw std::bad_alloc();
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  EntryRules rules(limits);
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) unreadable(reader.get());
    rules.check(entry);
    sanitise(entry);
    const std::string file = root + "/" + archive_entry_pathname(entry);
    archive_entry_copy_pathname(entry, file.c_str());
    checkWrite(archive_write_header(writer.get(), entry), ARCHIVE_WARN, writer.get(), file);
    if (archive_entry_filetype(entry) == AE_IFREG) copyData(reader.get(), writer.get(), rules, file);
    checkWrite(archive_write_finish_entry(writer.get()), ARCHIVE_WARN, writer.get(), file);
  }
  checkWrite(archive_write_close(writer.get()), ARCHIVE_WARN, writer.get(), root);
}

bool holdsManifest(const fs::path& folder) {
  std::error_code error;
  return fs::exists(folder / "plugin.json", error);
}

std::string findBundle(const std::string& root) {
  if (holdsManifest(root)) return root;
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "__MACOSX" && name != ".DS_Store") entries.push_back(entry.path());
  }
  // The bundle must be a real folder: a link here would carry the whole
  // bundle, and the link check below it, somewhere else.
  std::error_code error;
  if (entries.size() == 1 && !fs::is_symlink(fs::symlink_status(entries.front(), error)) &&
      holdsManifest(entries.front())) {
    return entries.front().string();
  }
  refuse(localized("the archive has no plugin in it (no {0})", "Plugin check: an archive without a manifest file",
                   {"plugin.json"}));
}

}  // namespace

bool PluginArchive::isArchive(std::string_view path) {
  const std::string name = platform::paths::lastPathComponent(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  return std::equal(extension.begin(), extension.end(), fileExtension.begin(), fileExtension.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::string PluginArchive::extract(const std::string& archive, const std::string& destination, const Limits& limits) {
  listEntries(archive, limits);
  fs::remove_all(destination);
  fs::create_directories(destination);
  const std::string root = platform::paths::resolved(destination);
  unpack(archive, root, limits);
  const std::string bundle = findBundle(root);
  checkBundleLinks(bundle);
  return bundle;
}

}  // namespace sorvenix::host
