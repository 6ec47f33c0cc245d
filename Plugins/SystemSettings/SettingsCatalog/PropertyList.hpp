// Property lists of Settings extension bundles (Info.plist, ".loctable" and
// ".searchTerms" files), binary or XML, read through libplist.
//
// A `PropertyList` owns one parsed tree; `PlistNode` is a view into a tree
// that stays valid while its owner lives and is not changed. Texts come out
// as well-formed UTF-8 (ill-formed bytes of an XML file become U+FFFD), so
// that they can be compared, shown and written to JSON. Files are read whole
// up to a bound; a larger, unreadable or unparsable file reads as no tree.
// Distinct trees may be used on distinct threads at once.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::settings {

class PropertyList;

class PlistNode {
 public:
  PlistNode() = default;
  explicit PlistNode(void* node) : node_(node) {}

  explicit operator bool() const { return node_ != nullptr; }
  bool isDictionary() const;

  // The text of a string node; nullopt for other kinds and for no node.
  std::optional<std::string> string() const;

  // The member `key` of a dictionary; no node when absent or when this is not
  // a dictionary.
  PlistNode operator[](std::string_view key) const;

  // The member `key` when it is a dictionary, else no node.
  PlistNode dictionary(std::string_view key) const;

  // The elements of an array whose elements are all dictionaries; nullopt
  // when this is not an array or one element is something else.
  std::optional<std::vector<PlistNode>> dictionaries() const;

  // Calls `visit` with each member of a dictionary, in stored order. Keys
  // repeated in a file reach `visit` as libplist keeps them.
  void forEachMember(const std::function<void(const std::string& key, PlistNode value)>& visit) const;

 private:
  friend class PropertyList;
  void* node_ = nullptr;
};

class PropertyList {
 public:
  // Files larger than this are not property lists the catalog reads.
  static constexpr std::size_t maxFileBytes = 64u << 20;

  PropertyList() = default;
  ~PropertyList();
  PropertyList(const PropertyList& other);
  PropertyList& operator=(const PropertyList& other);
  PropertyList(PropertyList&& other) noexcept;
  PropertyList& operator=(PropertyList&& other) noexcept;

  // The tree of `bytes` in any format libplist reads; empty when unparsable.
  static PropertyList parse(std::string_view bytes);

  // The tree of the regular file at `path`; empty when the file cannot be
  // read, is larger than maxFileBytes or does not parse.
  static PropertyList read(const std::string& path);

  // A deep copy of the tree below `node`.
  static PropertyList copyOf(PlistNode node);

  PlistNode root() const { return PlistNode(root_); }

 private:
  explicit PropertyList(void* root) : root_(root) {}
  void* root_ = nullptr;
};

}  // namespace sorvenix::settings
