/*
 * Recursively lays out a parsed JSON value, adding two spaces for each level. Objects and arrays
 * with content are written here; scalars and empty containers go to the platform's compact writer.
 * A refusal at any depth comes back as false through every level, and prettySortedJSON then
 * discards the partial text.
 */
#include "plugin-host/Packaging/PrettyJSON.hpp"

#include <algorithm>
#include <vector>

#include "Platform/Json/JsonWriter.hpp"

namespace sorvenix::host {
namespace {

bool write(const boost::json::value& value, int depth, std::string& out) {
  // At depth 1 the members are indented by 4 spaces and the closing bracket by 2.
  const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
  const std::string closing(static_cast<std::size_t>(depth) * 2, ' ');
  if (const boost::json::object* object = value.if_object(); object != nullptr && !object->empty()) {
    std::vector<const boost::json::key_value_pair*> members;
    for (const auto& member : *object) members.push_back(&member);
    // Sorting pointers leaves the caller's object in its own order and copies no members.
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
    out += "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
      out += indent;
      if (!platform::json::writeString(members[i]->key(), out)) return false;
      out += " : ";
      if (!write(members[i]->value(), depth + 1, out)) return false;
      out += i + 1 < members.size() ? ",\n" : "\n";
    }
    out += closing + "}";
    return true;
  }
  if (const boost::json::array* array = value.if_array(); array != nullptr && !array->empty()) {
    out += "[\n";
    for (std::size_t i = 0; i < array->size(); ++i) {
      out += indent;
      if (!write((*array)[i], depth + 1, out)) return false;
      out += i + 1 < array->size() ? ",\n" : "\n";
    }
    out += closing + "]";
    return true;
  }
  return platform::json::writeCompact(value, out);
}

}  // namespace

std::optional<std::string> prettySortedJSON(const boost::json::value& value) {
  std::string out;
  if (!write(value, 0, out)) return std::nullopt;
  return out + "\n";
}

}  // namespace sorvenix::host
