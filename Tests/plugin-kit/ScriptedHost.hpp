// The scripted host: a plug-in session under test, served over a pipe pair,
// and the host's raw end of it. The test writes the host's lines and reads
// the plug-in's replies and notifications, each within a deadline.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"
#include "plugin-kit/plugin/PluginSession.hpp"
#include "PeerLink.hpp"

namespace sorvenix::kit::testing {

class ScriptedHost {
 public:
  explicit ScriptedHost(std::shared_ptr<SorvenixPlugin> plugin) : plugin_(std::move(plugin)) {
    session_ = PluginSession::make(plugin_, link_.connection);
    session_->start([closed = closed_] { closed->signal(); });
  }

  SorvenixHost& host() { return session_->host(); }

  // Sends a request with a numeric id; params is JSON text, empty for none.
  void send(std::int64_t id, std::string_view method, std::string_view params = {}) {
    sendRaw(std::to_string(id), method, params);
  }
  // The same with the id as JSON text ("null", "\"a\"").
  void sendRaw(std::string_view idJson, std::string_view method, std::string_view params = {}) {
    std::string line = R"({"jsonrpc":"2.0","id":)" + std::string(idJson) + R"(,"method":")" + std::string(method) + '"';
    if (!params.empty()) line += R"(,"params":)" + std::string(params);
    link_.sendLine(line + "}");
  }
  void notify(std::string_view method, std::string_view params = {}) {
    std::string line = R"({"jsonrpc":"2.0","method":")" + std::string(method) + '"';
    if (!params.empty()) line += R"(,"params":)" + std::string(params);
    link_.sendLine(line + "}");
  }

  // The reply whose id is idJson (as written); notifications met on the way
  // are kept. A failure and null when none comes.
  boost::json::value reply(std::string_view idJson) {
    const boost::json::value wanted = parsed(idJson);
    for (;;) {
      boost::json::value message = link_.nextMessage();
      if (!message.is_object()) return nullptr;
      const auto& object = message.as_object();
      if (object.contains("method")) {
        notifications.push_back(std::move(message));
        continue;
      }
      if (object.contains("id") && object.at("id") == wanted) return message;
      ADD_FAILURE() << "unexpected message " << serializeJSON(message).value_or("?");
    }
  }
  boost::json::value reply(std::int64_t id) { return reply(std::to_string(id)); }

  // A request and its reply.
  boost::json::value call(std::int64_t id, std::string_view method, std::string_view params = {}) {
    send(id, method, params);
    return reply(id);
  }

  // The next notification (kept ones first); null and a failure when none.
  boost::json::value nextNotification() {
    if (!notifications.empty()) {
      boost::json::value first = std::move(notifications.front());
      notifications.erase(notifications.begin());
      return first;
    }
    boost::json::value message = link_.nextMessage();
    EXPECT_TRUE(message.is_object() && message.as_object().contains("method")) << serializeJSON(message).value_or("?");
    return message;
  }

  // True when nothing at all arrives within the time given.
  bool quietFor(std::chrono::milliseconds time) {
    if (!notifications.empty()) return false;
    return !link_.nextLine(time).has_value();
  }

  // Answers a request of the plug-in (a message taken with nextNotification).
  void respond(const boost::json::value& request, std::string_view resultJson) {
    const std::string id = serializeJSON(request.as_object().at("id")).value();
    link_.sendLine(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + std::string(resultJson) + "}");
  }

  void endInput() { link_.endInput(); }
  bool closedWithin(std::chrono::seconds time) { return closed_->wait(time); }

  std::vector<boost::json::value> notifications;

 private:
  std::shared_ptr<SorvenixPlugin> plugin_;
  PeerLink link_;
  std::shared_ptr<PluginSession> session_;
  std::shared_ptr<platform::Semaphore> closed_ = std::make_shared<platform::Semaphore>();
};

// The result member of a reply (null when there is none).
inline boost::json::value resultOf(const boost::json::value& reply) {
  if (!reply.is_object() || !reply.as_object().contains("result")) return nullptr;
  return reply.as_object().at("result");
}

// The error member's code and message; {0, ""} when the reply succeeded.
inline std::pair<std::int64_t, std::string> errorOf(const boost::json::value& reply) {
  if (!reply.is_object() || !reply.as_object().contains("error")) return {0, ""};
  const auto& error = reply.as_object().at("error").as_object();
  return {error.at("code").as_int64(), std::string(error.at("message").as_string())};
}

}  // namespace sorvenix::kit::testing
