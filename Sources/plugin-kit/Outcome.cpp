/*
 * Builds outcomes by variant index, 0 for success and 1 for failure, which isSuccess() reads back.
 */
#include "plugin-kit/Outcome.hpp"

#include "plugin-kit/Json.hpp"

namespace sorvenix::kit {

Outcome Outcome::success(std::optional<boost::json::value> result) {
  if (result && result->is_null()) result.reset();
  return Outcome(std::variant<std::optional<boost::json::value>, RPCError>(std::in_place_index<0>, std::move(result)));
}

// The text "null" parses to JSON null, which success() then resets to no result.
Outcome Outcome::successText(std::string_view text) { return success(parseJSON(text)); }

Outcome Outcome::failure(RPCError error) {
  return Outcome(std::variant<std::optional<boost::json::value>, RPCError>(std::in_place_index<1>, std::move(error)));
}

}  // namespace sorvenix::kit
