// RPCError: the one error of every JSON-RPC conversation in the system.
//
// It carries a JSON-RPC error code, a message for people and optional data
// (the UTF-8 text of one JSON value, sent as the "data" member of an error
// response when it parses). Operations of the connection, the kit and the
// host throw it; a request handler answers with it; an error response read
// from the peer becomes one. The named errors below give both ends of a
// conversation the same codes and texts.
//
// Equality compares code and message; data takes no part. what() is the
// text form, "message (code)". As a record (Codec.hpp) it is the object
// {"code", "message"}; data is neither written nor read.
//
// Threads: a value type; distinct objects may be used on distinct threads.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::kit {

class RPCError : public std::exception {
 public:
  // Code 0 and an empty message; a target for decoding.
  RPCError() : RPCError(0, std::string()) {}
  RPCError(std::int64_t code, std::string message, std::optional<std::string> data = std::nullopt);

  std::int64_t code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::optional<std::string>& data() const { return data_; }
  void setData(std::optional<std::string> data) { data_ = std::move(data); }

  // "message (code)", e.g. "timed out (-32001)".
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const RPCError& a, const RPCError& b) {
    return a.code_ == b.code_ && a.message_ == b.message_;
  }

  // The named errors, each without data. Texts are appended unchanged after
  // the prefix, so an empty text leaves "denied: ".
  static RPCError methodNotFound(std::string_view method);  // -32601 "method not found: ..."
  static RPCError invalidParams(std::string_view text);     // -32602 "invalid params: ..."
  static RPCError internalError(std::string_view text);     // -32603, the text
  static RPCError timedOut();                               // -32001 "timed out"
  static RPCError closed();                                 // -32002 "connection closed"
  static RPCError denied(std::string_view text);            // -32003 "denied: ..."
  static RPCError noText(std::string_view text);            // -32004 "no text: ..."
  static RPCError notReady();                               // -32005
  static RPCError cursorExpired();                          // -32006
  static RPCError notInstalled(std::string_view text);      // -32007 "not installed: ..."
  static RPCError needsSetup(std::string_view text);        // -32008, the text
  static RPCError cancelled();                              // -32800 "cancelled"

  // How any failure travels as an RPCError: an RPCError unchanged, every
  // other exception as internalError(what()).
  static RPCError from(const std::exception& error);
  // The same for the exception being handled (inside a catch block); a
  // thrown object that is no std::exception gives internalError("unknown error").
  static RPCError fromCurrentException();

 private:
  std::int64_t code_;
  std::string message_;
  std::optional<std::string> data_;
  std::string description_;
};

}  // namespace sorvenix::kit
