// The shared-mime-info database's binary cache (mime.cache), read directly:
// the type a file name alone gives, and the type an alias stands for,
// without loading GIO. Only answers that GIO would give too are given:
// where GIO would weigh the file's bytes or patterns this reader does not
// evaluate, the answer is "not certain" and the caller asks GIO.
//
// A cache is read once and immutable afterwards; it may be used from several
// threads at once. Every offset in the file is checked before it is
// followed: a damaged cache gives no answers, never a fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::platform::contenttypes {

class MimeCache {
 public:
  // The cache in `bytes`; nullopt when it is not a cache of a version this
  // reader knows or its header points outside it.
  static std::optional<MimeCache> fromBytes(std::string bytes);

  // The cache of the one MIME folder that exists among those GIO reads
  // (folders of $XDG_DATA_HOME and $XDG_DATA_DIRS), with that folder; nullopt
  // when there are several or none, or it has no readable cache: GIO would
  // merge them or read the database's text files.
  struct InFolder;
  static std::optional<InFolder> ofSoleMimeFolder();

  // The one type that GIO's guess gives for a file of this name whatever
  // its bytes: the name (a last path component) matches exactly one type's
  // literal name or suffix, and no other pattern of the database. nullopt
  // when that is not certain.
  std::optional<std::string> typeOfName(std::string_view name) const;

  // The type that `type` is an alias of, or `type` itself.
  std::string unalias(std::string_view type) const;

 private:
  explicit MimeCache(std::string bytes) : bytes_(std::move(bytes)) {}

  struct Match {
    std::string_view type;
    bool caseSensitive = false;
  };
  // A list in the cache: where its first entry lies and how many there are.
  struct List {
    std::uint64_t first = 0;
    std::uint32_t count = 0;
  };
  std::optional<std::uint32_t> word(std::uint64_t offset) const;
  std::optional<List> listAt(std::uint64_t header) const;
  // The text that the word at `offset` points to, up to its 0 byte.
  std::optional<std::string_view> textAt(std::uint64_t offset) const;
  template <typename Key, typename Wanted>
  std::optional<std::uint32_t> lowerBound(std::uint64_t first, std::uint32_t count, std::uint64_t stride, Key&& key,
                                          const Wanted& wanted) const;
  std::optional<std::vector<Match>> literal(std::string_view name) const;
  bool suffixes(std::uint32_t count, std::uint32_t first, std::string_view name, bool anyCase,
                std::vector<std::string_view>& found) const;
  bool mayMatchAPattern(const std::string& name, const std::string& lower) const;

  std::string bytes_;
};

struct MimeCache::InFolder {
  std::string folder;
  MimeCache cache;
};

}  // namespace sorvenix::platform::contenttypes
