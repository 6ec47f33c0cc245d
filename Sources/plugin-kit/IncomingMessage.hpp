// IncomingMessage: one line read as a JSON-RPC message, keeping only what a
// connection looks at.
//
// The line must be one strict JSON object (the grammar of Json.hpp, nesting
// at most maxJSONDepth); anything else is no message. Of its members only
// "id", "method", "params", "result" and "error" are kept, each as the value
// it holds (a repeated member keeps its last value, as a parsed object
// would); every other member ("jsonrpc" among them) is checked but never
// built. Numbers are read as JsonReader reads them (NumberText.hpp: every
// double the writer wrote comes back bit for bit; one too large for a
// double, in any member, makes the line no message). Building no object for
// the envelope saves most of the work of reading a small message.
//
// Threads: a MessageReader is used by one thread at a time; it keeps its
// working memory from line to line.
#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::kit {

struct IncomingMessage {
  std::optional<boost::json::value> id;
  std::optional<boost::json::value> method;
  std::optional<boost::json::value> params;
  std::optional<boost::json::value> result;
  std::optional<boost::json::value> error;
};

class MessageReader {
 public:
  // Lines up to this size leave their working memory to the next line.
  static constexpr std::size_t keptLineBytes = 1u << 20;

  MessageReader();
  ~MessageReader();
  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  // The message that `line` holds, valid until the next read (its values
  // may be moved out), or null when the line holds no JSON object.
  IncomingMessage* read(std::string_view line);

 private:
  struct Parser;
  IncomingMessage message_;
  std::unique_ptr<Parser> parser_;
  std::string shortened_;  // a short line without its leading "jsonrpc" member
};

}  // namespace sorvenix::kit
