// Compact JSON text of a Boost.JSON value, for the files the defaults store
// writes. Boost's own serialiser writes 1.0 as "1E0", a parsed 1e400 as the
// invalid "Infinity" and copies ill-formed UTF-8 through; this writer keeps
// members in their stored order, writes doubles in their shortest round-trip
// form and refuses what JSON cannot hold. Pure and thread-safe.
#pragma once

#include <boost/json/value.hpp>

#include <string>

namespace sorvenix::platform::json {

// Appends the compact text of `value` to `out`. Returns false, leaving `out`
// in an unspecified state, when the value holds a non-finite double or a
// string (key or value) that is not well-formed UTF-8.
bool writeCompact(const boost::json::value& value, std::string& out);

}  // namespace sorvenix::platform::json
