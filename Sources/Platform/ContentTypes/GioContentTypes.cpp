#include "Platform/ContentTypes/ContentTypes.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sorvenix::platform::contenttypes {
namespace {

// Enough for every magic rule of shared-mime-info that matters for documents
// (zip and OLE signatures, PDF and RTF headers, HTML within its first lines).
constexpr std::size_t sniffBytes = 16384;

std::string takeGString(gchar* value) {
  std::string result = value ? value : "";
  g_free(value);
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

class GioContentTypes final : public ContentTypes {
 public:
  GioContentTypes() {
    GList* types = g_content_types_get_registered();
    for (GList* item = types; item; item = item->next) {
      registered_.emplace_back(static_cast<const char*>(item->data));
    }
    g_list_free_full(types, g_free);
    registeredSet_.insert(registered_.begin(), registered_.end());
  }

  std::optional<std::string> ofFile(const std::string& path) const override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    if (const char* special = specialFileType(info.st_mode)) return special;
    const std::optional<std::string> bytes = firstBytes(path);
    const auto* data = bytes ? reinterpret_cast<const guchar*>(bytes->data()) : nullptr;
    return takeGString(g_content_type_guess(path.c_str(), data, bytes ? bytes->size() : 0, nullptr));
  }

  std::optional<std::string> named(std::string_view identifier) const override {
    const std::string name(identifier);
    std::string type = takeGString(g_content_type_from_mime_type(name.c_str()));
    if (type.empty()) type = name;
    if (!registeredSet_.contains(type)) return std::nullopt;
    return type;
  }

  bool conforms(const std::string& type, const std::string& other) const override {
    return g_content_type_is_a(type.c_str(), other.c_str());
  }

  std::size_t supertypeCount(const std::string& type) const override {
    {
      std::lock_guard lock(mutex_);
      if (const auto found = depths_.find(type); found != depths_.end()) return found->second;
    }
    // Computed outside the lock: GIO takes its own, and two threads that
    // race compute the same number.
    std::size_t count = 0;
    for (const std::string& other : registered_) {
      if (other != type && g_content_type_is_a(type.c_str(), other.c_str())) ++count;
    }
    std::lock_guard lock(mutex_);
    depths_.emplace(type, count);
    return count;
  }

 private:
  std::vector<std::string> registered_;
  std::unordered_set<std::string> registeredSet_;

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
