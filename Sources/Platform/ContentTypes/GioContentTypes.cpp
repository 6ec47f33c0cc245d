#include "Platform/ContentTypes/ContentTypes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/ContentTypes/MimeCache.hpp"
#include "Platform/Paths/PathComponents.hpp"
#include "Platform/SharedLibraries/SharedLibrary.hpp"

namespace sorvenix::platform::contenttypes {
namespace {

// Enough for every magic rule of shared-mime-info that matters for documents
// (zip and OLE signatures, PDF and RTF headers, HTML within its first lines).
constexpr std::size_t sniffBytes = 16384;

// GIO's content-type calls, from GIO loaded with the first content types
// (RTLD_LOCAL) rather than by the dynamic loader at the program's start:
// GLib then neither lengthens the start nor sits among the objects that
// every symbol of a document reader loaded later is looked up in. Without
// GIO every call is null, and no file has a type.
struct Gio {
  decltype(&g_content_type_guess) guess = nullptr;
  decltype(&g_content_type_from_mime_type) fromMimeType = nullptr;
  decltype(&g_content_type_is_a) isA = nullptr;
  decltype(&g_content_type_get_mime_dirs) mimeDirs = nullptr;
  decltype(&g_free) free = nullptr;
};

const Gio& gio() {
  static const Gio loaded = [] {
    Gio calls;
    const std::optional<SharedLibrary> library = SharedLibrary::open("libgio-2.0.so.0");
    if (!library || !library->bind(calls.guess, "g_content_type_guess") ||
        !library->bind(calls.fromMimeType, "g_content_type_from_mime_type") ||
        !library->bind(calls.isA, "g_content_type_is_a") ||
        !library->bind(calls.mimeDirs, "g_content_type_get_mime_dirs") || !library->bind(calls.free, "g_free")) {
      return Gio{};
    }
    return calls;
  }();
  return loaded;
}

std::string takeGString(gchar* value) {
  std::string result = value ? value : "";
  if (value) gio().free(value);
  return result;
}

// Up to sniffBytes of the file, or nullopt when it cannot be read.
// O_NONBLOCK: only regular files get here, but the type may change between
// the stat and the open.
std::optional<std::string> firstBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string bytes(sniffBytes, '\0');
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  bytes.resize(done);
  return bytes;
}

const char* specialFileType(mode_t mode) {
  if (S_ISDIR(mode)) return "inode/directory";
  if (S_ISCHR(mode)) return "inode/chardevice";
  if (S_ISBLK(mode)) return "inode/blockdevice";
  if (S_ISFIFO(mode)) return "inode/fifo";
  if (S_ISSOCK(mode)) return "inode/socket";
  return nullptr;
}

// The database's MIME folders define a type <media>/<subtype> with a file
// <media>/<subtype>.xml, <media> being a folder other than "packages": the
// rule of GIO's list of registered types, applied here by us so that one
// type can be looked up with a few system calls instead of reading every
// folder of the database (and since GIO, listing them after other calls,
// leaks its old caches). The folders are taken once, before any other call
// of GIO's content types: asked for later, GIO sets them up afresh and
// leaks what it had loaded.

bool isMediaFolder(const std::string& mimeFolder, std::string_view media) {
  if (media.empty() || media == "packages" || media == "." || media == "..") return false;
  struct stat info {};
  return ::stat((mimeFolder + "/" + std::string(media)).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> mimeFolders() {
  std::vector<std::string> folders;
  if (!gio().mimeDirs) return folders;
  for (const gchar* const* folder = gio().mimeDirs(); *folder != nullptr; ++folder) {
    folders.emplace_back(*folder);
  }
  return folders;
}

// Whether one of the MIME folders defines `type`.
bool isDefined(const std::vector<std::string>& folders, const std::string& type) {
  const std::size_t slash = type.find('/');
  if (slash == std::string::npos || type.find('/', slash + 1) != std::string::npos) return false;
  for (const std::string& folder : folders) {
    if (!isMediaFolder(folder, std::string_view(type).substr(0, slash))) continue;
    struct stat info {};
    if (::lstat((folder + "/" + type + ".xml").c_str(), &info) == 0) return true;
  }
  return false;
}

// Every type the MIME folders define, once each.
std::vector<std::string> definedTypes(const std::vector<std::string>& folders) {
  std::set<std::string> types;
  for (const std::string& folder : folders) {
    const std::unique_ptr<DIR, int (*)(DIR*)> medias(::opendir(folder.c_str()), ::closedir);
    if (!medias) continue;
    while (const dirent* media = ::readdir(medias.get())) {
      if (!isMediaFolder(folder, media->d_name)) continue;
      const std::string mediaPath = folder + "/" + media->d_name;
      const std::unique_ptr<DIR, int (*)(DIR*)> files(::opendir(mediaPath.c_str()), ::closedir);
      if (!files) continue;
      while (const dirent* file = ::readdir(files.get())) {
        const std::string_view name = file->d_name;
        if (name.ends_with(".xml"))
          types.insert(std::string(media->d_name) + "/" + std::string(name.substr(0, name.size() - 4)));
      }
    }
  }
  return {types.begin(), types.end()};
}

// Types that the file name or the database's alias list settle come from
// its cache where GIO would read it alone (MimeCache.hpp): most documents
// then get their type without GLib being loaded at all. The rest, and every
// conformance, are GIO's.
class GioContentTypes final : public ContentTypes {
 public:
  GioContentTypes()
      : cache_(MimeCache::ofSoleMimeFolder()),
        mimeFolders_(cache_ ? std::vector<std::string>{cache_->folder} : mimeFolders()) {}

  std::optional<std::string> ofFile(const std::string& path) const override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    if (const char* special = specialFileType(info.st_mode)) return special;
    if (cache_) {
      if (std::optional<std::string> type = cache_->cache.typeOfName(paths::lastPathComponent(path))) return type;
    }
    if (!gio().guess) return std::nullopt;
    const std::optional<std::string> bytes = firstBytes(path);
    const auto* data = bytes ? reinterpret_cast<const guchar*>(bytes->data()) : nullptr;
    return takeGString(gio().guess(path.c_str(), data, bytes ? bytes->size() : 0, nullptr));
  }

  std::optional<std::string> named(std::string_view identifier) const override {
    const std::string name(identifier);
    std::string type;
    if (cache_) {
      type = cache_->cache.unalias(name);
    } else if (gio().fromMimeType) {
      type = takeGString(gio().fromMimeType(name.c_str()));
    } else {
      return std::nullopt;
    }
    if (type.empty()) type = name;
    if (!isDefined(mimeFolders_, type)) return std::nullopt;
    return type;
  }

  bool conforms(const std::string& type, const std::string& other) const override {
    return gio().isA && gio().isA(type.c_str(), other.c_str());
  }

  std::size_t supertypeCount(const std::string& type) const override {
    {
      std::lock_guard lock(mutex_);
      if (const auto found = depths_.find(type); found != depths_.end()) return found->second;
    }
    // Computed outside the lock: GIO takes its own, and two threads that
    // race compute the same number.
    std::size_t count = 0;
    for (const std::string& other : registered()) {
      if (other != type && conforms(type, other)) ++count;
    }
    std::lock_guard lock(mutex_);
    depths_.emplace(type, count);
    return count;
  }

 private:
  // Every registered type, listed on first need: only a depth asks for them.
  const std::vector<std::string>& registered() const {
    std::call_once(listed_, [this] { registered_ = definedTypes(mimeFolders_); });
    return registered_;
  }

  const std::optional<MimeCache::InFolder> cache_;
  const std::vector<std::string> mimeFolders_;
  mutable std::once_flag listed_;
  mutable std::vector<std::string> registered_;  // written once, under listed_

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  mutable std::unordered_map<std::string, std::size_t> depths_;
};

}  // namespace

const ContentTypes& systemContentTypes() {
  static const GioContentTypes* const types = new GioContentTypes();
  return *types;
}

bool isGeneric(std::string_view type) {
  return type == "application/octet-stream" || type == "text/plain" || type.starts_with("all/") ||
         type.starts_with("inode/");
}

}  // namespace sorvenix::platform::contenttypes
