/*
 * Builds the errors that both ends of a conversation share. Each named factory pairs a fixed code
 * with its text and goes through the one constructor, which also composes the text what() returns;
 * from and fromCurrentException turn caught exceptions into the same type.
 */
#include "plugin-kit/RPCError.hpp"

#include <utility>

namespace sorvenix::kit {
namespace {

std::string prefixed(std::string_view prefix, std::string_view text) {
  std::string message(prefix);
  message += text;
  return message;
}

}  // namespace

RPCError::RPCError(std::int64_t code, std::string message, std::optional<std::string> data)
    : code_(code), message_(std::move(message)), data_(std::move(data)) {
  // Reads message_ because the parameter has already been moved from. The text is stored so that
  // what() can return a pointer without allocating; setData needn't rebuild it, as data isn't part
  // of it.
  description_ = message_ + " (" + std::to_string(code_) + ")";
}

RPCError RPCError::methodNotFound(std::string_view method) {
  return RPCError(-32601, prefixed("method not found: ", method));
}
RPCError RPCError::invalidParams(std::string_view text) { return RPCError(-32602, prefixed("invalid params: ", text)); }
RPCError RPCError::internalError(std::string_view text) { return RPCError(-32603, std::string(text)); }
RPCError RPCError::timedOut() { return RPCError(-32001, "timed out"); }
RPCError RPCError::closed() { return RPCError(-32002, "connection closed"); }
RPCError RPCError::denied(std::string_view text) { return RPCError(-32003, prefixed("denied: ", text)); }
RPCError RPCError::noText(std::string_view text) { return RPCError(-32004, prefixed("no text: ", text)); }
RPCError RPCError::notReady() { return RPCError(-32005, "the index isn't ready yet"); }
RPCError RPCError::cursorExpired() { return RPCError(-32006, "the index changed; list again from the start"); }
RPCError RPCError::notInstalled(std::string_view text) { return RPCError(-32007, prefixed("not installed: ", text)); }
RPCError RPCError::needsSetup(std::string_view text) { return RPCError(-32008, std::string(text)); }
RPCError RPCError::cancelled() { return RPCError(-32800, "cancelled"); }

RPCError RPCError::from(const std::exception& error) {
  // The pointer form of the cast gives null for other types instead of throwing, and the copy
  // keeps the code and data that internalError would lose.
  if (const auto* rpc = dynamic_cast<const RPCError*>(&error)) return *rpc;
  return internalError(error.what());
}

RPCError RPCError::fromCurrentException() {
  try {
    // Rethrows the exception being handled to recover its type; with none active, this calls
    // std::terminate.
    throw;
  } catch (const std::exception& error) {
    return from(error);
  } catch (...) {
    return internalError("unknown error");
  }
}

}  // namespace sorvenix::kit
