// How the kit reads JSON text: through the shared reader
// (Platform/Json/JsonReader.hpp: strict, exact integers, every double the
// writer wrote read back bit for bit), with nesting limited to maxJSONDepth
// so that hostile input cannot exhaust the stack of code that walks a parsed
// value. Every output goes through the shared writer
// (Platform/Json/JsonWriter.hpp).
//
// Threads: pure functions.
#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::kit {

inline constexpr std::size_t maxJSONDepth = 256;

// One JSON value of any kind (a bare scalar included), or nothing when the
// text is not exactly one well-formed JSON value.
std::optional<boost::json::value> parseJSON(std::string_view text);

// The compact wire form of a value: slashes unescaped, ill-formed UTF-8
// replaced. Nothing when the value holds a non-finite double.
std::optional<std::string> serializeJSON(const boost::json::value& value);

// A short description of a value for error messages: "null", "true", the
// number's text, "a string", "an array", "an object"; "nothing" for none.
std::string describeJSON(const boost::json::value* value);

}  // namespace sorvenix::kit
