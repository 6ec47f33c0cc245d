#include "Platform/TextImporters/PropertyList.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

#include "Platform/Files/ReadFile.hpp"
#include "Platform/TextImporters/OldStylePropertyList.hpp"

namespace sorvenix::platform::importers {
namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// libplist's tree as values; nesting beyond the old form's limit is cut off
// as "other", which no reader of these files looks into.
PropertyValue convert(plist_t node, std::size_t depth) {
  PropertyValue value;
  if (depth >= maxOldStyleDepth) return value;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      value.kind = PropertyValue::Kind::string;
      if (text) value.string.assign(text, static_cast<std::size_t>(length));
      break;
    }
    case PLIST_ARRAY: {
      value.kind = PropertyValue::Kind::array;
      const std::uint32_t size = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < size; ++i) value.array.push_back(convert(plist_array_get_item(node, i), depth + 1));
      break;
    }
    case PLIST_DICT: {
      value.kind = PropertyValue::Kind::dictionary;
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        if (!key) break;
        std::string name(key);
        free(key);
        if (item) value.entries.emplace_back(std::move(name), convert(item, depth + 1));
      }
      free(iterator);
      break;
    }
    default:
      break;
  }
  return value;
}

bool looksLikeXml(std::string_view bytes) {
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

const PropertyValue* PropertyValue::find(std::string_view key) const {
  for (const auto& [name, value] : entries) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<PropertyValue> readPropertyListFile(const std::string& path) {
  const std::optional<std::string> bytes = files::readRegularFile(path, maxPropertyListBytes);
  if (!bytes) return std::nullopt;
  const auto length = static_cast<std::uint32_t>(bytes->size());
  plist_t root = nullptr;
  if (plist_is_binary(bytes->data(), length)) {
    plist_from_bin(bytes->data(), length, &root);
  } else if (looksLikeXml(*bytes)) {
    plist_from_xml(bytes->data(), length, &root);
  } else {
    return parseOldStylePropertyList(*bytes);
  }
  if (!root) return std::nullopt;
  const Plist owner(root);
  return convert(root, 0);
}

}  // namespace sorvenix::platform::importers
