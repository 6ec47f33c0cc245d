// FileIndex::save and FileIndex::load: the index file. Its layout, and what
// the loader rejects, are described in FileIndexFile.md beside this file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "SorvenixCore/FileIndex.hpp"

namespace sorvenix::core {

static_assert(std::endian::native == std::endian::little, "index.bin is little-endian and copied as is");

namespace {

constexpr char kMagic[4] = {'S', 'O', 'R', '3'};
constexpr std::int64_t kHeaderBytes = 16;
constexpr std::uint32_t kNameOrderMark = 4;
constexpr std::int64_t kMaxIds = std::numeric_limits<std::int32_t>::max();        // ids are Int32
constexpr std::int64_t kMaxPoolBytes = std::numeric_limits<std::uint32_t>::max();  // offsets are UInt32

// ---- saving ----

// Buffered writes to a descriptor; remembers the first failure.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd), buffer_(1 << 20) {}

  void put(const void* data, std::size_t n) {
    if (n == 0) return;  // an empty section's data may be null, which memcpy must not see
    if (n > buffer_.size() - used_) {
      flush();
      if (n >= buffer_.size()) {
        writeAll(data, n);
        return;
      }
    }
    std::memcpy(buffer_.data() + used_, data, n);
    used_ += n;
  }

  template <typename T>
  void section(const T* elements, std::int64_t count) {
    put(&count, sizeof count);
    put(elements, static_cast<std::size_t>(count) * sizeof(T));
  }

  void flush() {
    writeAll(buffer_.data(), used_);
    used_ = 0;
  }

  int error() const { return error_; }

 private:
  void writeAll(const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0 && error_ == 0) {
      const ssize_t done = write(fd_, p, n);
      if (done < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      p += done;
      n -= static_cast<std::size_t>(done);
    }
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
};

std::string randomSuffix() {
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    static std::atomic<std::uint64_t> counter{0};
    bits = (static_cast<std::uint64_t>(getpid()) << 32) ^ counter.fetch_add(1) ^
           static_cast<std::uint64_t>(time(nullptr));
  }
  static const char digits[] = "0123456789abcdef";
  std::string s(12, '0');
  for (char& c : s) {
    c = digits[bits & 15];
    bits >>= 4;
  }
  return s;
}

// A new private file beside destination: returns its descriptor and path.
std::pair<int, std::string> createTemporary(const std::string& destination) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = destination + ".tmp-" + randomSuffix();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return {fd, std::move(path)};
    if (errno != EEXIST) break;
  }
  throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                          "cannot create a temporary file beside " + destination);
}

[[noreturn]] void failSave(int fd, const std::string& temporary, int error, const char* what) {
  if (fd >= 0) close(fd);
  unlink(temporary.c_str());
  throw std::system_error(error != 0 ? error : EIO, std::generic_category(), what);
}

// ---- loading ----

// Maps in the pages of a fresh buffer's mapping with one call before the
// file is read into them: page by page, the faults cost more than the copy.
// Kernels before 5.14 refuse MADV_POPULATE_WRITE, which is fine.
void prefault(void* data, std::int64_t bytes) {
  static const std::int64_t page = sysconf(_SC_PAGESIZE);
  if (bytes < (1 << 20)) return;
  madvise(data, static_cast<std::size_t>((bytes + page - 1) / page * page), MADV_POPULATE_WRITE);
}

// Reads sections with pread, each checked against the file's size first.
class Reader {
 public:
  Reader(int fd, std::int64_t size) : fd_(fd), size_(size) {}

  bool readAt(void* into, std::int64_t n, std::int64_t at) const {
    char* p = static_cast<char*>(into);
    while (n > 0) {
      const ssize_t done = pread(fd_, p, static_cast<std::size_t>(n), at);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;  // a read error, or the file shrank
      p += done;
      n -= done;
      at += done;
    }
    return true;
  }

  // The next section's element count, when it is not negative and its
  // elements fit in the bytes that follow it.
  std::optional<std::int64_t> count(std::int64_t width) {
    std::int64_t n = 0;
    if (size_ - position_ < 8 || !readAt(&n, 8, position_)) return std::nullopt;
    position_ += 8;
    if (n < 0 || n > (size_ - position_) / width) return std::nullopt;
    return n;
  }

  template <typename T>
  std::optional<Buffer<T>> buffer() {
    const auto n = count(sizeof(T));
    if (!n) return std::nullopt;
    Buffer<T> b = Buffer<T>::zeroed(*n);
    prefault(b.data(), *n * static_cast<std::int64_t>(sizeof(T)));
    if (!elements(b.data(), *n)) return std::nullopt;
    return b;
  }

  template <typename Container>
  std::optional<Container> array() {
    using T = typename Container::value_type;
    const auto n = count(sizeof(T));
    if (!n) return std::nullopt;
    Container c;
    c.resize(static_cast<std::size_t>(*n));
    if (!elements(c.data(), *n)) return std::nullopt;
    return c;
  }

  void setPosition(std::int64_t position) { position_ = position; }

 private:
  template <typename T>
  bool elements(T* into, std::int64_t n) {
    const std::int64_t bytes = n * static_cast<std::int64_t>(sizeof(T));
    if (!readAt(into, bytes, position_)) return false;
    position_ += bytes;
    return true;
  }

  int fd_;
  std::int64_t size_;
  std::int64_t position_ = 0;
};

struct Sections {
  std::string root;
  Buffer<std::uint8_t> names;
  Buffer<std::uint32_t> nameStart;
  Buffer<std::uint8_t> nameFlags;
  Buffer<std::uint32_t> nameId;
  Buffer<std::int32_t> parent;
  Buffer<std::uint8_t> flags;
  std::vector<std::uint8_t> unicodeFolded;
  std::vector<std::int32_t> foldedKeys;
  std::vector<std::uint64_t> foldedValues;
  std::string historyId;
};

// Number of 0 bytes in n bytes, eight at a time (exact: no carries cross
// bytes, because each byte's high bit is handled apart).
std::int64_t zeroBytes(const std::uint8_t* p, std::int64_t n) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  std::int64_t zeros = 0;
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    zeros += std::popcount(~(((w & low7) + low7) | w | low7));
  }
  for (; i < n; ++i) zeros += p[i] == 0;
  return zeros;
}

// Name offsets start at 0 and rise; every name ends with its 0 byte and holds
// no other.
bool namesAreSound(const Sections& s) {
  const std::int64_t nameCount = s.nameStart.count();
  const std::int64_t poolBytes = s.names.count();
  if (poolBytes == 0 || poolBytes > kMaxPoolBytes || s.nameStart[0] != 0) return false;
  const std::uint32_t* start = s.nameStart.data();
  const std::uint8_t* pool = s.names.data();
  bool unterminated = false;
  for (std::int64_t i = 1; i < nameCount; ++i) {
    const std::uint32_t at = start[i];
    if (at <= start[i - 1] || at >= poolBytes) return false;
    unterminated |= pool[at - 1] != 0;
  }
  if (unterminated || pool[poolBytes - 1] != 0) return false;
  // One 0 byte per name, and each name's last byte is one: none inside a name.
  return zeroBytes(pool, poolBytes) == nameCount;
}

// Entry 0 is the root; every other entry's parent comes before it.
bool entriesAreSound(const Sections& s) {
  const std::uint32_t nameCount = static_cast<std::uint32_t>(s.nameStart.count());
  const std::int64_t entries = s.nameId.count();
  const std::uint32_t* nameId = s.nameId.data();
  const std::int32_t* parent = s.parent.data();
  if (parent[0] != -1 || nameId[0] >= nameCount) return false;
  bool bad = false;
  for (std::int64_t i = 1; i < entries; ++i) {
    // A negative parent wraps to a large unsigned value.
    bad |= (nameId[i] >= nameCount) | (static_cast<std::uint32_t>(parent[i]) >= static_cast<std::uint64_t>(i));
  }
  return !bad;
}

// Keys are name ids, once each; values lie inside the folded-form pool.
// Keys arrive sorted from save; any other order is sorted here.
bool foldedFormsAreSound(Sections& s) {
  const std::int64_t nameCount = s.nameStart.count();
  const std::uint64_t pool = s.unicodeFolded.size();
  auto& keys = s.foldedKeys;
  auto& values = s.foldedValues;
  if (!std::is_sorted(keys.begin(), keys.end())) {
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::int32_t> k(keys.size());
    std::vector<std::uint64_t> v(values.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      k[i] = keys[order[i]];
      v[i] = values[order[i]];
    }
    keys.swap(k);
    values.swap(v);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] < 0 || keys[i] >= nameCount || (i > 0 && keys[i] == keys[i - 1])) return false;
    const std::uint64_t offset = FoldedFormMap::offsetOf(values[i]);
    const std::uint64_t length = FoldedFormMap::lengthOf(values[i]);
    if (offset > pool || length > pool - offset) return false;
  }
  return true;
}

bool isConsistent(Sections& s) {
  const std::int64_t nameCount = s.nameStart.count();
  const std::int64_t entries = s.nameId.count();
  if (s.foldedKeys.size() != s.foldedValues.size()) return false;
  if (nameCount == 0 || nameCount > kMaxIds || s.nameFlags.count() != nameCount) return false;
  if (entries == 0 || entries > kMaxIds || s.parent.count() != entries || s.flags.count() != entries) return false;
  if (static_cast<std::int64_t>(s.unicodeFolded.size()) > kMaxPoolBytes) return false;
  return namesAreSound(s) && entriesAreSound(s) && foldedFormsAreSound(s);
}

// The saved name order, when its sections read and hold together.
std::optional<std::vector<std::uint32_t>> readNameOrder(Reader& reader, std::int64_t nameCount) {
  auto ranks = reader.array<std::vector<std::uint32_t>>();
  if (!ranks) return std::nullopt;
  const auto mark = reader.array<std::vector<std::uint32_t>>();
  if (!mark || mark->size() != 1 || (*mark)[0] != kNameOrderMark) return std::nullopt;
  if (static_cast<std::int64_t>(ranks->size()) > nameCount) return std::nullopt;
  for (std::uint32_t rank : *ranks) {
    if (rank >= ranks->size()) return std::nullopt;  // ranks are dense among the ranked names
  }
  return ranks;
}

// Clears the boost bit of every flag byte and returns how many have the
// deleted bit, eight bytes at a time.
std::int64_t clearBoostsCountingDeleted(std::span<std::uint8_t> flags) {
  constexpr std::uint64_t boost = 0x0101010101010101ull * FileIndex::boostFlag;
  constexpr std::uint64_t deleted = 0x0101010101010101ull * FileIndex::deletedFlag;
  std::uint8_t* p = flags.data();
  const std::size_t n = flags.size();
  std::int64_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    w &= ~boost;
    count += std::popcount(w & deleted);
    std::memcpy(p + i, &w, 8);
  }
  for (; i < n; ++i) {
    p[i] &= static_cast<std::uint8_t>(~FileIndex::boostFlag);
    count += (p[i] & FileIndex::deletedFlag) != 0;
  }
  return count;
}

std::unique_ptr<FileIndex> loadFrom(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  Reader reader(fd, st.st_size);
  char header[kHeaderBytes];
  if (st.st_size < kHeaderBytes || !reader.readAt(header, kHeaderBytes, 0)) return nullptr;
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return nullptr;
  std::uint64_t lastEventId = 0;
  std::memcpy(&lastEventId, header + 8, sizeof lastEventId);
  reader.setPosition(kHeaderBytes);

  Sections s;
  auto root = reader.array<std::string>();
  if (!root) return nullptr;
  s.root = std::move(*root);
  auto names = reader.buffer<std::uint8_t>();
  if (!names) return nullptr;
  s.names = std::move(*names);
  auto nameStart = reader.buffer<std::uint32_t>();
  if (!nameStart) return nullptr;
  s.nameStart = std::move(*nameStart);
  auto nameFlags = reader.buffer<std::uint8_t>();
  if (!nameFlags) return nullptr;
  s.nameFlags = std::move(*nameFlags);
  auto nameId = reader.buffer<std::uint32_t>();
  if (!nameId) return nullptr;
  s.nameId = std::move(*nameId);
  auto parent = reader.buffer<std::int32_t>();
  if (!parent) return nullptr;
  s.parent = std::move(*parent);
  auto flags = reader.buffer<std::uint8_t>();
  if (!flags) return nullptr;
  s.flags = std::move(*flags);
  auto folded = reader.array<std::vector<std::uint8_t>>();
  if (!folded) return nullptr;
  s.unicodeFolded = std::move(*folded);
  auto keys = reader.array<std::vector<std::int32_t>>();
  if (!keys) return nullptr;
  s.foldedKeys = std::move(*keys);
  auto values = reader.array<std::vector<std::uint64_t>>();
  if (!values) return nullptr;
  s.foldedValues = std::move(*values);
  auto historyId = reader.array<std::string>();
  if (!historyId) return nullptr;
  s.historyId = std::move(*historyId);
  if (!isConsistent(s)) return nullptr;

  auto nameOrder = readNameOrder(reader, s.nameStart.count());

  auto index = std::make_unique<FileIndex>(std::move(s.root));
  {
    std::lock_guard lock(index->lock);  // the index's operations expect it held
    index->names = std::move(s.names);
    index->nameStart = std::move(s.nameStart);
    index->nameFlags = std::move(s.nameFlags);
    index->nameId = std::move(s.nameId);
    index->parent = std::move(s.parent);
    index->flags = std::move(s.flags);
    index->deletedCount = clearBoostsCountingDeleted(index->flags.mutableSpan());
    index->unicodeFolded = std::move(s.unicodeFolded);
    index->unicodeFoldedAt.reserve(static_cast<std::int64_t>(s.foldedKeys.size()));
    for (std::size_t i = 0; i < s.foldedKeys.size(); ++i) {
      index->unicodeFoldedAt.insert(s.foldedKeys[i], s.foldedValues[i]);
    }
    index->lastEventId = lastEventId;
    index->historyId = std::move(s.historyId);
    if (nameOrder) {
      index->rankedNames = static_cast<std::int64_t>(nameOrder->size());
      index->nameRank = std::move(*nameOrder);
    }
  }
  return index;
}

}  // namespace

void FileIndex::save(const std::string& path) const {
  lock.assertHeld();
  const std::filesystem::path destination(path);
  if (destination.has_parent_path()) std::filesystem::create_directories(destination.parent_path());

  auto [fd, temporary] = createTemporary(path);
  Writer out(fd);
  char header[kHeaderBytes] = {};
  std::memcpy(header, kMagic, sizeof kMagic);
  std::memcpy(header + 8, &lastEventId, sizeof lastEventId);
  out.put(header, sizeof header);

  out.section(root.data(), static_cast<std::int64_t>(root.size()));
  out.section(names.data(), names.count());
  out.section(nameStart.data(), nameStart.count());
  out.section(nameFlags.data(), nameFlags.count());
  out.section(nameId.data(), nameId.count());
  out.section(parent.data(), parent.count());
  out.section(flags.data(), flags.count());
  out.section(unicodeFolded.data(), static_cast<std::int64_t>(unicodeFolded.size()));

  // The map keeps its keys in ascending order, which makes saves byte-stable.
  std::vector<std::int32_t> keys;
  std::vector<std::uint64_t> values;
  keys.reserve(static_cast<std::size_t>(unicodeFoldedAt.size()));
  values.reserve(static_cast<std::size_t>(unicodeFoldedAt.size()));
  for (const FoldedFormMap::Element& e : unicodeFoldedAt) {
    keys.push_back(e.id);
    values.push_back(e.value);
  }
  out.section(keys.data(), static_cast<std::int64_t>(keys.size()));
  out.section(values.data(), static_cast<std::int64_t>(values.size()));

  out.section(historyId.data(), static_cast<std::int64_t>(historyId.size()));
  const std::int64_t ranked = std::min<std::int64_t>(rankedNames, static_cast<std::int64_t>(nameRank.size()));
  out.section(nameRank.data(), std::max<std::int64_t>(ranked, 0));
  out.section(&kNameOrderMark, 1);
  out.flush();

  if (out.error() != 0) failSave(fd, temporary, out.error(), "cannot write the index file");
  if (fsync(fd) != 0) failSave(fd, temporary, errno, "cannot flush the index file");
  if (close(fd) != 0) failSave(-1, temporary, errno, "cannot close the index file");
  if (rename(temporary.c_str(), path.c_str()) != 0) failSave(-1, temporary, errno, "cannot replace the index file");

  // The rename itself must reach the disk for the new file to survive a crash.
  const std::string folder = destination.has_parent_path() ? destination.parent_path().string() : ".";
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
}

std::unique_ptr<FileIndex> FileIndex::load(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  std::unique_ptr<FileIndex> index = loadFrom(fd);
  close(fd);
  return index;
}

}  // namespace sorvenix::core
