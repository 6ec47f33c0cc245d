/*
 * Wraps libplist trees in an owning handle and hands out unowned views for reading. Bytes are
 * parsed into a tree whose root the handle frees; key lookups on a missing or wrong kind of node
 * give an empty node, so chained lookups need no checks in between. Every string and key leaving a
 * tree passes through the UTF-8 repair first.
 */
#include "SystemSettings/SettingsCatalog/PropertyList.hpp"

#include "Platform/Files/ReadFile.hpp"
#include "Platform/PropertyLists/LibPlist.hpp"
#include "Platform/Text/Text.hpp"

#include <cstdint>
#include <utility>

namespace sorvenix::settings {
namespace {

std::string wellFormed(std::string_view view) {
  return platform::text::isValidUTF8(view) ? std::string(view) : platform::text::repairUTF8(view);
}

}  // namespace

bool PlistNode::isDictionary() const { return node_ && plist_get_node_type(static_cast<plist_t>(node_)) == PLIST_DICT; }

std::optional<std::string> PlistNode::string() const {
  if (!node_ || plist_get_node_type(static_cast<plist_t>(node_)) != PLIST_STRING) return std::nullopt;
  return wellFormed(platform::plist::stringBytes(static_cast<plist_t>(node_)));
}

PlistNode PlistNode::operator[](std::string_view key) const {
  if (!isDictionary()) return PlistNode();
  // libplist takes a C string, and a string_view need not end in a NUL, hence the temporary copy.
  return PlistNode(plist_dict_get_item(static_cast<plist_t>(node_), std::string(key).c_str()));
}

PlistNode PlistNode::dictionary(std::string_view key) const {
  const PlistNode member = (*this)[key];
  return member.isDictionary() ? member : PlistNode();
}

std::optional<std::vector<PlistNode>> PlistNode::dictionaries() const {
  if (!node_ || plist_get_node_type(static_cast<plist_t>(node_)) != PLIST_ARRAY) return std::nullopt;
  const std::uint32_t size = plist_array_get_size(static_cast<plist_t>(node_));
  std::vector<PlistNode> elements;
  elements.reserve(size);
  for (std::uint32_t i = 0; i < size; ++i) {
    const PlistNode element(plist_array_get_item(static_cast<plist_t>(node_), i));
    if (!element.isDictionary()) return std::nullopt;
    elements.push_back(element);
  }
  return elements;
}

void PlistNode::forEachMember(const std::function<void(const std::string&, PlistNode)>& visit) const {
  platform::plist::forEachMember(static_cast<plist_t>(node_), [&](std::string_view key, plist_t value) {
    visit(wellFormed(key), PlistNode(value));
    return true;
  });
}

PropertyList::~PropertyList() {
  if (root_) plist_free(static_cast<plist_t>(root_));
}

// libplist's copy is deep, so the two handles share no node and each frees its own tree.
PropertyList::PropertyList(const PropertyList& other)
    : root_(other.root_ ? plist_copy(static_cast<plist_t>(other.root_)) : nullptr) {}

PropertyList& PropertyList::operator=(const PropertyList& other) {
  // The copy is made first; the move assignment then frees the old tree and takes over the new
  // one.
  if (this != &other) *this = PropertyList(other);
  return *this;
}

PropertyList::PropertyList(PropertyList&& other) noexcept : root_(std::exchange(other.root_, nullptr)) {}

PropertyList& PropertyList::operator=(PropertyList&& other) noexcept {
  // Without this test a self-move would free the tree and keep the freed pointer.
  if (this != &other) {
    if (root_) plist_free(static_cast<plist_t>(root_));
    root_ = std::exchange(other.root_, nullptr);
  }
  return *this;
}

PropertyList PropertyList::parse(std::string_view bytes) {
  // release() gives up the parse result's ownership, so the new handle alone frees the tree.
  return PropertyList(platform::plist::parse(bytes).release());
}

PropertyList PropertyList::read(const std::string& path) {
  const std::optional<std::string> bytes = platform::files::readRegularFile(path, maxFileBytes);
  return bytes ? parse(*bytes) : PropertyList();
}

PropertyList PropertyList::copyOf(PlistNode node) {
  return node ? PropertyList(plist_copy(static_cast<plist_t>(node.node_))) : PropertyList();
}

}  // namespace sorvenix::settings
