// A plug-in program run as the host runs it, spoken to line by line: the
// test writes JSON-RPC lines to its standard input and reads the replies and
// notifications it writes, each within a deadline.
#pragma once

#include "Support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::testing {

class PluginLines {
 public:
  // Starts `program` with `environment` laid over the test's own.
  PluginLines(const std::string& program, const std::vector<std::string>& environment)
      : child_(program, {}, environment) {
    EXPECT_TRUE(child_.started()) << program;
  }

  void send(std::string_view line) { child_.write(std::string(line) + "\n"); }

  // Sends a request; params is JSON text, empty for none.
  void request(std::int64_t id, std::string_view method, std::string_view params = {}) {
    send(message(std::to_string(id), method, params));
  }
  void notify(std::string_view method, std::string_view params = {}) { send(message({}, method, params)); }

  // The reply to request `id`; notifications met on the way are kept. Null
  // (and a failure) when none comes within the deadline.
  boost::json::value reply(std::int64_t id) {
    for (;;) {
      boost::json::value next = nextMessage();
      if (!next.is_object()) {
        ADD_FAILURE() << "no reply to request " << id;
        return nullptr;
      }
      const auto& object = next.as_object();
      if (object.contains("method")) {
        notifications.push_back(std::move(next));
        continue;
      }
      if (object.contains("id") && object.at("id") == boost::json::value(id)) return next;
    }
  }

  boost::json::value call(std::int64_t id, std::string_view method, std::string_view params = {}) {
    request(id, method, params);
    return reply(id);
  }

  // "initialize" from a host with a status panel and published items.
  boost::json::value initialize(std::string_view language = "en") {
    return call(1, "initialize",
                R"({"protocol":1,"hostVersion":"test","language":")" + std::string(language) +
                    R"(","capabilities":["panel","items"],"settings":{}})");
  }

  // The params of the next notification named `method` (kept ones first;
  // others met on the way are dropped). Null (and a failure) when none comes.
  boost::json::value notification(std::string_view method) {
    for (;;) {
      boost::json::value next;
      if (!notifications.empty()) {
        next = std::move(notifications.front());
        notifications.erase(notifications.begin());
      } else {
        next = nextMessage();
      }
      if (!next.is_object()) {
        ADD_FAILURE() << "no notification " << method;
        return nullptr;
      }
      const auto* name = next.as_object().if_contains("method");
      if (name && name->is_string() && name->as_string() == method) {
        const auto* params = next.as_object().if_contains("params");
        return params ? *params : boost::json::value();
      }
    }
  }

  // True when the program writes nothing for `time`.
  bool quietFor(std::chrono::seconds time) {
    return notifications.empty() && !child_.waitForOutput("\n", cursor_, time);
  }

  // Ends the program's input; its exit status.
  int finish() { return child_.finish(); }

  std::string errorOutput() const { return child_.error; }

  std::vector<boost::json::value> notifications;
  // How long each reply or notification may take to come.
  std::chrono::seconds deadline{30};

 private:
  static std::string message(const std::string& idJson, std::string_view method, std::string_view params) {
    std::string line = R"({"jsonrpc":"2.0",)";
    if (!idJson.empty()) line += R"("id":)" + idJson + ",";
    line += R"("method":")" + std::string(method) + '"';
    if (!params.empty()) line += R"(,"params":)" + std::string(params);
    return line + "}";
  }

  boost::json::value nextMessage() {
    if (!child_.waitForOutput("\n", cursor_, deadline)) return nullptr;
    const std::size_t end = child_.output.find('\n', cursor_);
    const std::string line = child_.output.substr(cursor_, end - cursor_);
    cursor_ = end + 1;
    boost::system::error_code error;
    boost::json::value parsed = boost::json::parse(line, error);
    EXPECT_FALSE(error) << line;
    return parsed;
  }

  ChildProcess child_;
  std::size_t cursor_ = 0;
};

// The result member of a reply (null when there is none).
inline boost::json::value resultOf(const boost::json::value& reply) {
  const auto* object = reply.if_object();
  const auto* result = object ? object->if_contains("result") : nullptr;
  return result ? *result : boost::json::value();
}

// The error's code and message; {0, ""} when the reply succeeded.
inline std::pair<std::int64_t, std::string> errorOf(const boost::json::value& reply) {
  const auto* object = reply.if_object();
  const auto* error = object ? object->if_contains("error") : nullptr;
  if (!error) return {0, ""};
  return {error->at("code").to_number<std::int64_t>(), std::string(error->at("message").as_string())};
}

}  // namespace sorvenix::testing
