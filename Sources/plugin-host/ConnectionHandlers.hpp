// The host's way of installing a notification handler on a plug-in's
// connection: the params are decoded first.
//
// Threads: the registrations may be called from any thread before the
// connection starts.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "plugin-kit/RPCConnection.hpp"

namespace sorvenix::host {

// Calls `handler` on the connection's queue with the params decoded as P;
// a notification whose params do not decode (absent ones read as null) is
// dropped without a trace.
template <class P>
void onTypedNotification(kit::RPCConnection& connection, std::string method, std::function<void(P)> handler) {
  connection.onNotification(std::move(method), [handler = std::move(handler)](kit::Params params) {
    std::optional<P> value;
    try {
      value.emplace(kit::decode<P>(params));
    } catch (const kit::RPCError&) {
      return;
    }
    handler(std::move(*value));
  });
}

}  // namespace sorvenix::host
