// Property lists (XML or binary, through libplist) as JSON values, for the
// embedded Info.plist and the entitlements file that sorvenix-codesign
// reads. Booleans, integers, reals, strings, arrays and dictionaries carry
// over; dates, data and UIDs have no JSON form. Thread-safe.
#pragma once

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::platform::security {

enum class UnsupportedValues {
  leaveOut,  // drop the entry (its dictionary key or array element)
  reject,    // fail, naming the key path in the error
};

// The dictionary at the root of the property list in `bytes`. nullopt with a
// sentence in `error` when the bytes are no property list, a binary one
// whose tree would not be linear in its size (plist::parse says why), its
// root is no dictionary, it nests deeper than 32 levels, or (reject) it
// holds a value without a JSON form or text that is not UTF-8.
std::optional<boost::json::object> propertyListDictionary(std::string_view bytes, UnsupportedValues unsupported,
                                                          std::string& error);

}  // namespace sorvenix::platform::security
