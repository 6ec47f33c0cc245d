// JSONValue: a value whose shape no record fixes, kept as parsed, so that a
// plug-in can put it inside a record and have it written as it is.
//
// Written by the rules of the wire writer: objects (members in their stored
// order), arrays, strings, booleans, integers (exact, also beyond the int64
// range up to 2^64-1) and doubles; a non-finite double makes the enclosing
// record unencodable. Reading one keeps whatever JSON value is there.
//
// Threads: a value type.
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <utility>

#include "plugin-kit/Codec.hpp"

namespace sorvenix::kit {

class JSONValue {
 public:
  JSONValue() = default;
  explicit JSONValue(boost::json::value value) : value_(std::move(value)) {}

  const boost::json::value& value() const { return value_; }

  friend bool operator==(const JSONValue&, const JSONValue&) = default;

 private:
  boost::json::value value_;
};

template <>
struct Codec<JSONValue> {
  static constexpr std::string_view expected = "a JSON value";
  static bool encode(const JSONValue& value, std::string& out) {
    return Codec<boost::json::value>::encode(value.value(), out);
  }
  static void decode(const boost::json::value& json, JSONValue& value, const DecodePath*) { value = JSONValue(json); }
};

}  // namespace sorvenix::kit
