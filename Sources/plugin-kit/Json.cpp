/*
 * Binds the shared JSON reader and writer to the kit's depth limit and wire options, and turns a
 * failed write into an empty result or a fixed phrase.
 */
#include "plugin-kit/Json.hpp"

#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonWriter.hpp"

namespace sorvenix::kit {

std::optional<boost::json::value> parseJSON(std::string_view text) {
  return platform::json::readJSON(text, maxJSONDepth);
}

std::optional<std::string> serializeJSON(const boost::json::value& value) {
  std::string text;
  if (!platform::json::writeCompact(value, text, platform::json::wireOptions)) return std::nullopt;
  return text;
}

std::string describeJSON(const boost::json::value* value) {
  // A missing value stays distinct from a JSON null, which gives "null".
  if (value == nullptr) return "nothing";
  switch (value->kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return value->get_bool() ? "true" : "false";
    case boost::json::kind::string:
      return "a string";
    case boost::json::kind::array:
      return "an array";
    case boost::json::kind::object:
      return "an object";
    // Only int64, uint64 and double remain here: 42 gives "42", and a number the writer refuses
    // gets the fixed phrase.
    default: {
      std::string text;
      if (!platform::json::writeCompact(*value, text)) return "a number out of range";
      return text;
    }
  }
}

}  // namespace sorvenix::kit
