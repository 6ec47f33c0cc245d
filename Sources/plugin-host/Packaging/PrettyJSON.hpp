// JSON for people to read and edit: the scaffolded plugin.json. Two-space
// indents, "key" : value, object keys in ascending byte order, slashes not
// escaped; strings through the system's writer (Platform/Json).
//
// Threads: pure.
#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string>

namespace sorvenix::host {

// The text, ending in a line feed; nothing for a value the writer refuses
// (a non-finite number, text that is not UTF-8).
std::optional<std::string> prettySortedJSON(const boost::json::value& value);

}  // namespace sorvenix::host
