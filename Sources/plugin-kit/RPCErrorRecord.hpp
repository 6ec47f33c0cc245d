// RPCError as a record: the object {"code": integer, "message": string}.
// Data is neither written nor read; both keys are required.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "plugin-kit/Codec.hpp"
#include "plugin-kit/RPCError.hpp"

namespace sorvenix::kit {

struct RPCErrorFields {
  std::int64_t code = 0;
  std::string message;
  static constexpr auto jsonFields() {
    return std::tuple{field("code", &RPCErrorFields::code), field("message", &RPCErrorFields::message)};
  }
};

template <>
struct Codec<RPCError> {
  static constexpr std::string_view expected = "an object";
  static bool encode(const RPCError& error, std::string& out) {
    return Codec<RPCErrorFields>::encode(RPCErrorFields{error.code(), error.message()}, out);
  }
  static void decode(const boost::json::value& json, RPCError& error, const DecodePath* at) {
    RPCErrorFields fields;
    Codec<RPCErrorFields>::decode(json, fields, at);
    error = RPCError(fields.code, std::move(fields.message));
  }
};

}  // namespace sorvenix::kit
