// Property lists as plain values, read from files in any of their encodings.
//
// A PropertyValue is a string, an array, a dictionary (keys in file order) or
// "other" (numbers, dates, data, booleans: values this layer's users never
// look into). Values own their children; they are ordinary copyable values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvenix::platform::importers {

struct PropertyValue {
  enum class Kind { other, string, array, dictionary };

  Kind kind = Kind::other;
  std::string string;                                          // Kind::string
  std::vector<PropertyValue> array;                            // Kind::array
  std::vector<std::pair<std::string, PropertyValue>> entries;  // Kind::dictionary

  static PropertyValue makeString(std::string text);

  bool isString() const { return kind == Kind::string; }
  bool isArray() const { return kind == Kind::array; }
  bool isDictionary() const { return kind == Kind::dictionary; }

  // The value under `key` of a dictionary (the first one, should a key
  // repeat); nullptr for a missing key or a value that is no dictionary.
  const PropertyValue* find(std::string_view key) const;
};

// Info.plist files are a few kilobytes; a larger file is not read.
inline constexpr std::size_t maxPropertyListBytes = 1 << 20;

// The property list in the file at `path`: XML, binary, or the old text form
// with braces. nullopt when the file cannot be read, is larger than
// maxPropertyListBytes or holds no well-formed property list.
std::optional<PropertyValue> readPropertyListFile(const std::string& path);

}  // namespace sorvenix::platform::importers
