// The error of a text request as its JSON-RPC peer sees it: a code and a
// message, with the codes and texts of the plug-in kit's RPCError, so that
// the connection can pass it on unchanged. Thread-safe value.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace sorvenix::texthelper {

class TextError : public std::exception {
 public:
  TextError(int code, std::string message)
      : code_(code), message_(std::move(message)), description_(message_ + " (" + std::to_string(code) + ")") {}

  // Code -32004, "no text: " followed by `text`.
  static TextError noText(std::string_view text) { return TextError(-32004, "no text: " + std::string(text)); }

  // Code -32603 with `message` as it is.
  static TextError internalError(std::string message) { return TextError(-32603, std::move(message)); }

  int code() const { return code_; }
  const std::string& message() const { return message_; }

  // The message followed by " (", the code and ")".
  const char* what() const noexcept override { return description_.c_str(); }

  // Equal when code and message are.
  bool operator==(const TextError& other) const { return code_ == other.code_ && message_ == other.message_; }

 private:
  int code_;
  std::string message_;
  std::string description_;
};

}  // namespace sorvenix::texthelper
