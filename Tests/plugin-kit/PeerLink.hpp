// A connection under test and the raw other end of its two pipes: the test
// writes bytes as the peer and reads the lines the connection wrote.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Files/FileDescriptor.hpp"
#include "plugin-kit/Json.hpp"
#include "plugin-kit/RPCConnection.hpp"

namespace sorvenix::kit::testing {

struct PipePair {
  platform::files::FileDescriptor read, write;
  static PipePair make() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    return {platform::files::FileDescriptor(fds[0]), platform::files::FileDescriptor(fds[1])};
  }
};

class PeerLink {
 public:
  explicit PeerLink(RPCConnection::Options options = {}) {
    PipePair toUs = PipePair::make();
    PipePair fromUs = PipePair::make();
    connection = RPCConnection::make(std::move(toUs.read), std::move(fromUs.write), "test", options);
    toConnection_ = std::move(toUs.write);
    fromConnection_ = std::move(fromUs.read);
  }

  // Writes bytes to the connection's input as the peer.
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(toConnection_.get(), bytes.data(), bytes.size());
      ASSERT_GT(n, 0);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void sendLine(std::string_view line) {
    send(line);
    send("\n");
  }
  // Ends the connection's input.
  void endInput() { toConnection_.reset(); }
  // Stops reading the connection's output for good: its writes fail.
  void stopReading() { fromConnection_.reset(); }

  // The next line the connection wrote, without its line feed; nothing when
  // its output ended or none came within the timeout.
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
        std::string line = buffered_.substr(0, newline);
        buffered_.erase(0, newline + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{fromConnection_.get(), POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(fromConnection_.get(), chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The next line parsed; null (and a failure) when none came.
  boost::json::value nextMessage() {
    const auto line = nextLine();
    EXPECT_TRUE(line.has_value()) << "no line from the connection";
    if (!line) return nullptr;
    auto value = parseJSON(*line);
    EXPECT_TRUE(value.has_value()) << "not JSON: " << line->substr(0, 200);
    return value ? std::move(*value) : nullptr;
  }

  // True when the connection's output has ended with nothing more written.
  bool outputEnded() { return !nextLine().has_value(); }

  std::shared_ptr<RPCConnection> connection;

 private:
  platform::files::FileDescriptor toConnection_;
  platform::files::FileDescriptor fromConnection_;
  std::string buffered_;
};

// The value of a JSON text the test itself wrote (nesting up to the kit's limit).
inline boost::json::value parsed(std::string_view text) { return parseJSON(text).value(); }

// A request the connection answers at once (see servePing), to show that
// the lines before it were dropped: its answer is the next line written.
inline const std::string ping = R"({"jsonrpc":"2.0","id":"ping","method":"ping"})";
inline const std::string pong = R"({"jsonrpc":"2.0","id":"ping","result":"pong"})";
// pong as the value nextMessage() gives.
inline const boost::json::value pongMessage = parsed(pong);

inline void servePing(RPCConnection& connection) {
  connection.onRequest("ping", [](auto, Params, Reply reply) { reply(Outcome::success(boost::json::value("pong"))); });
}

}  // namespace sorvenix::kit::testing
