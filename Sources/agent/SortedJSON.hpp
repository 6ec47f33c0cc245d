// JSON values with the members of every object in ascending key order, as
// MCP results are written.
#pragma once

#include <boost/json/value.hpp>

namespace sorvenix::agent {

// A copy of `value` whose objects, at every depth, list their members by
// key (byte order).
boost::json::value sortedKeys(const boost::json::value& value);

}  // namespace sorvenix::agent
