#include "Platform/ContentTypes/MimeCache.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Platform/Files/Folders.hpp"
#include "Platform/Files/ReadFile.hpp"
#include "Platform/Paths/Paths.hpp"

namespace sorvenix::platform::contenttypes {
namespace {

// Where the header keeps each list.
constexpr std::uint64_t aliasListAt = 4;
constexpr std::uint64_t literalListAt = 12;
constexpr std::uint64_t suffixTreeAt = 16;
constexpr std::uint64_t globListAt = 20;
constexpr std::uint64_t headerBytes = 40;
// A pattern entry's weight word carries this flag for case-sensitive patterns.
constexpr std::uint32_t caseSensitiveFlag = 0x100;

// The database is a few hundred kilobytes; anything much larger is not one.
constexpr std::size_t maxCacheBytes = 64u << 20;
// Longer names get no certain answer: the suffix walk recurses once a byte.
constexpr std::size_t maxNameBytes = 1024;

std::string lowerAscii(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Names that GIO's versions may treat differently from one another or from
// this reader: bytes outside ASCII (compared as signed characters in the
// suffix walk), pattern brackets and escapes (literal to GLib's own pattern
// matcher, special to fnmatch), and the separator of MIME parameters.
bool hasAmbiguousBytes(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || c == '\0' || c == '[' || c == ']' || c == '\\' || c == ';';
  });
}

// The folders GIO reads MIME data from, or more: GLib's user data folder
// and system data folders (with their defaults), each with "mime" appended.
std::optional<std::vector<std::string>> candidateMimeFolders() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  std::vector<std::string> folders = {std::string(home) + "/.local/share/mime"};
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && *dataHome != '\0') {
    folders.push_back(std::string(dataHome) + "/mime");
  }
  for (const std::string& dir : paths::dataDirs()) folders.push_back(dir + "/mime");
  return folders;
}

}  // namespace

std::optional<MimeCache> MimeCache::fromBytes(std::string bytes) {
  if (bytes.size() < headerBytes) return std::nullopt;
  const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned major = byte(0) << 8 | byte(1);
  const unsigned minor = byte(2) << 8 | byte(3);
  if (major != 1 || (minor != 1 && minor != 2)) return std::nullopt;
  MimeCache cache(std::move(bytes));
  for (const std::uint64_t list : {aliasListAt, literalListAt, suffixTreeAt, globListAt}) {
    if (!cache.listAt(list)) return std::nullopt;
  }
  return cache;
}

std::optional<MimeCache::InFolder> MimeCache::ofSoleMimeFolder() {
  const std::optional<std::vector<std::string>> candidates = candidateMimeFolders();
  if (!candidates) return std::nullopt;
  std::optional<std::string> sole;
  for (const std::string& folder : *candidates) {
    if (!files::isFolder(folder)) continue;
    if (sole && *sole != folder) return std::nullopt;
    sole = folder;
  }
  if (!sole) return std::nullopt;
  std::optional<std::string> bytes = files::readRegularFile(*sole + "/mime.cache", maxCacheBytes);
  if (!bytes) return std::nullopt;
  std::optional<MimeCache> cache = fromBytes(std::move(*bytes));
  if (!cache) return std::nullopt;
  return InFolder{std::move(*sole), std::move(*cache)};
}

std::optional<std::uint32_t> MimeCache::word(std::uint64_t offset) const {
  if (offset + 4 > bytes_.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes_[offset + i]);
  return value;
}

std::optional<MimeCache::List> MimeCache::listAt(std::uint64_t header) const {
  const std::optional<std::uint32_t> at = word(header);
  const std::optional<std::uint32_t> count = at ? word(*at) : std::nullopt;
  if (!count) return std::nullopt;
  return List{std::uint64_t{*at} + 4, *count};
}

std::optional<std::string_view> MimeCache::textAt(std::uint64_t offset) const {
  const std::optional<std::uint32_t> at = word(offset);
  if (!at || *at >= bytes_.size()) return std::nullopt;
  const char* start = bytes_.data() + *at;
  const void* end = std::memchr(start, '\0', bytes_.size() - *at);
  if (end == nullptr) return std::nullopt;
  return std::string_view(start, static_cast<const char*>(end) - start);
}

// The first of `count` entries, `stride` bytes each from `first`, whose key
// (key(entry's offset), nullopt when damaged) is not below `wanted`; count
// when there is none. The entries are sorted by their keys.
template <typename Key, typename Wanted>
std::optional<std::uint32_t> MimeCache::lowerBound(std::uint64_t first, std::uint32_t count, std::uint64_t stride,
                                                   Key&& key, const Wanted& wanted) const {
  std::uint32_t low = 0, high = count;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    const auto found = key(first + stride * mid);
    if (!found) return std::nullopt;
    if (*found < wanted) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// Every entry of the literal list for exactly `name`; nullopt when the cache
// is damaged. The list is sorted, so they lie together.
std::optional<std::vector<MimeCache::Match>> MimeCache::literal(std::string_view name) const {
  const std::optional<List> list = listAt(literalListAt);
  if (!list) return std::nullopt;
  const auto entry = [&](std::uint32_t i) { return list->first + std::uint64_t{12} * i; };
  const std::optional<std::uint32_t> low = lowerBound(
      list->first, list->count, 12, [this](std::uint64_t at) { return textAt(at); }, name);
  if (!low) return std::nullopt;
  std::vector<Match> found;
  for (std::uint32_t i = *low; i < list->count; ++i) {
    const std::optional<std::string_view> literal = textAt(entry(i));
    const std::optional<std::string_view> type = textAt(entry(i) + 4);
    const std::optional<std::uint32_t> weight = word(entry(i) + 8);
    if (!literal || !type || !weight) return std::nullopt;
    if (*literal != name) break;
    found.push_back({*type, (*weight & caseSensitiveFlag) != 0});
  }
  return found;
}

// The types of the deepest node of the reverse suffix tree that `name` ends
// with and that holds types, as GIO walks it: one byte at a time from the
// name's end, a node's own types counting only when no longer suffix gave
// any. With anyCase false only case-insensitive patterns count. False when
// the cache is damaged.
bool MimeCache::suffixes(std::uint32_t count, std::uint32_t first, std::string_view name, bool anyCase,
                         std::vector<std::string_view>& found) const {
  const std::uint32_t wanted = static_cast<unsigned char>(name.back());
  const auto character = [this](std::uint64_t at) { return word(at); };
  const std::optional<std::uint32_t> low = lowerBound(first, count, 12, character, wanted);
  if (!low) return false;
  const std::uint64_t node = std::uint64_t{first} + std::uint64_t{12} * *low;
  if (*low == count || character(node) != wanted) return true;
  const std::optional<std::uint32_t> children = word(node + 4);
  const std::optional<std::uint32_t> firstChild = word(node + 8);
  if (!children || !firstChild) return false;
  const std::size_t before = found.size();
  if (name.size() > 1 && !suffixes(*children, *firstChild, name.substr(0, name.size() - 1), anyCase, found)) {
    return false;
  }
  if (found.size() > before) return true;
  // A node's types are its leading children with the character 0.
  for (std::uint32_t i = 0; i < *children; ++i) {
    const std::uint64_t leaf = std::uint64_t{*firstChild} + std::uint64_t{12} * i;
    const std::optional<std::uint32_t> leafCharacter = word(leaf);
    if (!leafCharacter) return false;
    if (*leafCharacter != 0) break;
    const std::optional<std::string_view> type = textAt(leaf + 4);
    const std::optional<std::uint32_t> weight = word(leaf + 8);
    if (!type || !weight) return false;
    if (anyCase || (*weight & caseSensitiveFlag) == 0) found.push_back(*type);
  }
  return true;
}

// Whether a pattern of the glob list may match the name, in any of the
// ways GIO's versions match them (fnmatch on the name or its lower case).
bool MimeCache::mayMatchAPattern(const std::string& name, const std::string& lower) const {
  const std::optional<List> list = listAt(globListAt);
  if (!list) return true;
  for (std::uint32_t i = 0; i < list->count; ++i) {
    const std::optional<std::string_view> pattern = textAt(list->first + std::uint64_t{12} * i);
    if (!pattern) return true;
    const std::string glob(*pattern);
    if (::fnmatch(glob.c_str(), name.c_str(), 0) == 0 || ::fnmatch(glob.c_str(), lower.c_str(), 0) == 0) return true;
  }
  return false;
}

std::optional<std::string> MimeCache::typeOfName(std::string_view name) const {
  if (name.empty() || name.size() > maxNameBytes || hasAmbiguousBytes(name)) return std::nullopt;
  const std::string lower = lowerAscii(name);

  // Literal names first: the lower-cased name against case-insensitive
  // ones, the name itself against all. An entry named twice is left to GIO,
  // which would take either.
  const std::optional<std::vector<Match>> folded = literal(lower);
  const std::optional<std::vector<Match>> exact = literal(name);
  if (!folded || !exact || folded->size() > 1 || exact->size() > 1) return std::nullopt;
  std::optional<std::string_view> literalType;
  if (!folded->empty() && !folded->front().caseSensitive) literalType = folded->front().type;
  if (!exact->empty()) {
    if (literalType && *literalType != exact->front().type) return std::nullopt;
    literalType = exact->front().type;
  }
  if (literalType) return std::string(*literalType);

  // Then suffixes, both ways; then the patterns, which are not evaluated
  // here: one that may match makes the answer uncertain.
  const std::optional<std::uint32_t> tree = word(suffixTreeAt);
  const std::optional<std::uint32_t> roots = tree ? word(*tree) : std::nullopt;
  const std::optional<std::uint32_t> firstRoot = tree ? word(std::uint64_t{*tree} + 4) : std::nullopt;
  if (!roots || !firstRoot) return std::nullopt;
  std::vector<std::string_view> found;
  if (!suffixes(*roots, *firstRoot, lower, false, found) || !suffixes(*roots, *firstRoot, name, true, found)) {
    return std::nullopt;
  }
  if (found.empty() || std::any_of(found.begin(), found.end(), [&](std::string_view t) { return t != found[0]; })) {
    return std::nullopt;
  }
  if (mayMatchAPattern(std::string(name), lower)) return std::nullopt;
  return std::string(found[0]);
}

std::string MimeCache::unalias(std::string_view type) const {
  const std::optional<List> list = listAt(aliasListAt);
  const auto alias = [this](std::uint64_t at) { return textAt(at); };
  const std::optional<std::uint32_t> low = list ? lowerBound(list->first, list->count, 8, alias, type) : std::nullopt;
  if (!low || *low == list->count) return std::string(type);
  const std::uint64_t entry = list->first + std::uint64_t{8} * *low;
  if (alias(entry) != type) return std::string(type);
  return std::string(textAt(entry + 4).value_or(type));
}

}  // namespace sorvenix::platform::contenttypes
