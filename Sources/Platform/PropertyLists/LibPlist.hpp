// The libplist plumbing that the property-list readers share: the owner of
// a parsed tree, parsing bytes in any format libplist reads, a dictionary's
// members in stored order, and the bytes of a string node. Each reader makes
// its own values of the tree (JSON, plain values, views). Every property
// list is parsed through parse(), so that none reaches libplist before its
// shape was checked (BinaryPlistShape.hpp).
//
// Header only: the Platform library itself does not link libplist; a
// target that includes this links it (pkg-config libplist-2.0).
//
// Threads: a tree is used by one thread at a time; distinct trees on
// distinct threads at once.
#pragma once

#include <plist/plist.h>

#include "Platform/PropertyLists/BinaryPlistShape.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace sorvenix::platform::plist {

struct Free {
  void operator()(plist_t node) const { plist_free(node); }
};

// Sole owner of a parsed tree; null for none.
using Tree = std::unique_ptr<std::remove_pointer_t<plist_t>, Free>;

// Whether `bytes` are in the binary form (else libplist reads them as XML).
inline bool isBinary(std::string_view bytes) { return bytes.starts_with("bplist00"); }

// The tree of `bytes` (XML or binary); null when they do not parse, are
// empty or too large for libplist, or are a binary list whose tree would
// not be linear in its size: then, when `why` is given, it says so
// (binaryPlistRefusal).
inline Tree parse(std::string_view bytes, std::string* why = nullptr) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return Tree();
  if (isBinary(bytes)) {
    if (std::optional<std::string> refusal = binaryPlistRefusal(bytes)) {
      if (why) *why = std::move(*refusal);
      return Tree();
    }
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  return Tree(root);
}

// The bytes of a string node, as stored (not checked for UTF-8); empty for
// a node of another kind.
inline std::string_view stringBytes(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  return text ? std::string_view(text, static_cast<std::size_t>(length)) : std::string_view();
}

// Calls visit(std::string_view key, plist_t value) for each member of a
// dictionary node, in stored order, until visit returns false. Returns false
// when visit stopped the walk. A node that is no dictionary has no members.
template <typename Visit>
bool forEachMember(plist_t dictionary, Visit&& visit) {
  if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT) return true;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(dictionary, &iterator);
  if (!iterator) return true;
  bool finished = true;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dictionary, iterator, &key, &value);
    if (!key) break;
    const bool goOn = !value || visit(std::string_view(key), value);
    std::free(key);
    if (!goOn) {
      finished = false;
      break;
    }
  }
  std::free(iterator);
  return finished;
}

}  // namespace sorvenix::platform::plist
