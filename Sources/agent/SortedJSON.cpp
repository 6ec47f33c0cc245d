/*
 * Rebuilds a JSON value with the members of each object in key order, going down through objects
 * and arrays, so that equal content is written alike however it was put together.
 */
#include "agent/SortedJSON.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <vector>

namespace sorvenix::agent {

boost::json::value sortedKeys(const boost::json::value& value) {
  if (const auto* object = value.if_object()) {
    std::vector<const boost::json::key_value_pair*> members;
    for (const auto& member : *object) members.push_back(&member);
    // Only pointers are moved around here; the object built next keeps the order of insertion.
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
    boost::json::object sorted;
    sorted.reserve(members.size());
    for (const auto* member : members) sorted.emplace(member->key(), sortedKeys(member->value()));
    return sorted;
  }
  if (const auto* array = value.if_array()) {
    boost::json::array sorted;
    sorted.reserve(array->size());
    for (const auto& element : *array) sorted.push_back(sortedKeys(element));
    return sorted;
  }
  return value;
}

}  // namespace sorvenix::agent
