// Outcome: how a JSON-RPC request ended, as its completion receives it and
// as a request handler answers it: success with an optional result value,
// or failure with an RPCError.
//
// A success never holds JSON null: a null result and no result are the
// same outcome (the peer cannot tell them apart on the wire).
//
// Threads: a value type.
#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "plugin-kit/Codec.hpp"
#include "plugin-kit/RPCError.hpp"

namespace sorvenix::kit {

class Outcome {
 public:
  static Outcome success(std::optional<boost::json::value> result = std::nullopt);
  // Success with the value that text holds (a bare scalar included); text
  // that is not JSON gives a success without result.
  static Outcome successText(std::string_view text);
  static Outcome failure(RPCError error);

  bool isSuccess() const { return outcome_.index() == 0; }
  // Requires: isSuccess().
  const std::optional<boost::json::value>& result() const { return std::get<0>(outcome_); }
  // Requires: !isSuccess().
  const RPCError& error() const { return std::get<1>(outcome_); }

  // The result decoded as T (no result reads as null).
  // Errors: throws the failure's RPCError, or RPCError::invalidParams when
  // the result does not decode.
  template <class T>
  T value() const {
    if (!isSuccess()) throw error();
    return decode<T>(result());
  }

 private:
  explicit Outcome(std::variant<std::optional<boost::json::value>, RPCError> outcome) : outcome_(std::move(outcome)) {}

  std::variant<std::optional<boost::json::value>, RPCError> outcome_;
};

}  // namespace sorvenix::kit
