#include "SystemSettings/SettingsCatalog/PropertyList.hpp"

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Text/Text.hpp"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

namespace sorvenix::settings {
namespace {

std::string wellFormed(const char* bytes, std::size_t length) {
  const std::string_view view(bytes, length);
  return platform::text::isValidUTF8(view) ? std::string(view) : platform::text::repairUTF8(view);
}

}  // namespace

bool PlistNode::isDictionary() const {
  return node_ && plist_get_node_type(static_cast<plist_t>(node_)) == PLIST_DICT;
}

std::optional<std::string> PlistNode::string() const {
  if (!node_ || plist_get_node_type(static_cast<plist_t>(node_)) != PLIST_STRING) return std::nullopt;
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(static_cast<plist_t>(node_), &length);
  if (!text) return std::nullopt;
  return wellFormed(text, static_cast<std::size_t>(length));
}

PlistNode PlistNode::operator[](std::string_view key) const {
  if (!isDictionary()) return PlistNode();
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
  if (!isDictionary()) return;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(static_cast<plist_t>(node_), &iterator);
  if (!iterator) return;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(static_cast<plist_t>(node_), iterator, &key, &value);
    if (!key) break;
    const std::string text = wellFormed(key, std::char_traits<char>::length(key));
    std::free(key);
    visit(text, PlistNode(value));
  }
  std::free(iterator);
}

PropertyList::~PropertyList() {
  if (root_) plist_free(static_cast<plist_t>(root_));
}

PropertyList::PropertyList(const PropertyList& other)
    : root_(other.root_ ? plist_copy(static_cast<plist_t>(other.root_)) : nullptr) {}

PropertyList& PropertyList::operator=(const PropertyList& other) {
  if (this != &other) *this = PropertyList(other);
  return *this;
}

PropertyList::PropertyList(PropertyList&& other) noexcept : root_(std::exchange(other.root_, nullptr)) {}

PropertyList& PropertyList::operator=(PropertyList&& other) noexcept {
  if (this != &other) {
    if (root_) plist_free(static_cast<plist_t>(root_));
    root_ = std::exchange(other.root_, nullptr);
  }
  return *this;
}

PropertyList PropertyList::parse(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return PropertyList();
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  return PropertyList(root);
}

PropertyList PropertyList::read(const std::string& path) {
  const std::optional<std::string> bytes = platform::files::readRegularFile(path, maxFileBytes);
  return bytes ? parse(*bytes) : PropertyList();
}

PropertyList PropertyList::copyOf(PlistNode node) {
  return node ? PropertyList(plist_copy(static_cast<plist_t>(node.node_))) : PropertyList();
}

}  // namespace sorvenix::settings
