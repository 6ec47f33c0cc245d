/*
 * Reads a property list file into a PropertyValue tree, whichever form the file has. The leading
 * bytes decide: binary and XML go through libplist, whose nodes are then copied recursively into
 * values, and other text goes to the old-style parser. Both routes give the same type, so later
 * lookups need not know the form.
 */
#include "Platform/TextImporters/PropertyList.hpp"

#include "Platform/Files/ReadFile.hpp"
#include "Platform/PropertyLists/LibPlist.hpp"
#include "Platform/TextImporters/OldStylePropertyList.hpp"

namespace sorvenix::platform::importers {
namespace {

// libplist's tree as values; nesting beyond the old form's limit is cut off
// as "other", which no reader of these files looks into.
PropertyValue convert(plist_t node, std::size_t depth) {
  PropertyValue value;
  if (depth >= maxOldStyleDepth) return value;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING:
      value.kind = PropertyValue::Kind::string;
      value.string = plist::stringBytes(node);
      break;
    case PLIST_ARRAY: {
      value.kind = PropertyValue::Kind::array;
      const std::uint32_t size = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < size; ++i) value.array.push_back(convert(plist_array_get_item(node, i), depth + 1));
      break;
    }
    case PLIST_DICT: {
      value.kind = PropertyValue::Kind::dictionary;
      plist::forEachMember(node, [&](std::string_view key, plist_t item) {
        value.entries.emplace_back(std::string(key), convert(item, depth + 1));
        return true;
      });
      break;
    }
    // Other node types, such as numbers and booleans, keep the kind the value was constructed
    // with.
    default:
      break;
  }
  return value;
}

bool looksLikeXml(std::string_view bytes) {
  // The argument is a set of bytes, so blanks and the three bytes of a UTF-8 byte order mark are
  // skipped in any order.
  const std::size_t start = bytes.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  return start != std::string_view::npos && bytes[start] == '<';
}

}  // namespace

PropertyValue PropertyValue::makeString(std::string text) {
  PropertyValue value;
  value.kind = Kind::string;
  value.string = std::move(text);
  return value;
}

// The search is linear and the first of repeated keys wins. The pointer leads into entries, so it
// is valid only while this value lives and its entries stay unchanged.
const PropertyValue* PropertyValue::find(std::string_view key) const {
  for (const auto& [name, value] : entries) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<PropertyValue> readPropertyListFile(const std::string& path) {
  const std::optional<std::string> bytes = files::readRegularFile(path, maxPropertyListBytes);
  if (!bytes) return std::nullopt;
  if (!plist::isBinary(*bytes) && !looksLikeXml(*bytes)) return parseOldStylePropertyList(*bytes);
  const plist::Tree tree = plist::parse(*bytes);
  if (!tree) return std::nullopt;
  return convert(tree.get(), 0);
}

}  // namespace sorvenix::platform::importers
