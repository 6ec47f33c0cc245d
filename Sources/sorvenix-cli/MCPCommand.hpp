// MCPCommand: `sorvenix-cli mcp`, the program an AI agent starts as its MCP
// server. It runs the MCP server on standard input and output and connects
// the server's tools to the desktop application's agent socket.
//
//   sorvenix-cli mcp [--app NAME] [--socket PATH] [--token-file PATH]
//
// The socket is PATH, else agent.sock in the data folder of the served
// application. When it does not answer and no --socket was given, the
// application is started (D-Bus activation by its own application id,
// app::AppHome, so that --app NAME starts NAME) and the socket is tried up
// to 60 times, 0.25 s apart. A session token is sent
// with agent.auth on every new agent connection: the first line of the
// --token-file, else $SORVENIX_TOKEN (taken out of the environment once
// read). Both stay private to the user, while a command line is open to
// every process of the machine: "--token TOKEN" still works but warns on
// standard error, and wins over the other two. The process ends with status 0
// when standard input ends; bad arguments print the usage line on standard
// error (standard output is the MCP channel) and end with status 2.
//
// Threads: the backend runs on the tool calls' worker threads under one lock,
// held across the whole set-up (start of the application and agent.auth
// included); the close callback of the agent connection takes the same lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugin-kit/RPCConnection.hpp"
#include "app/AppIdentity.hpp"

namespace sorvenix::cli {

struct MCPCommand {
  MCPCommand() = delete;

  // The options after "mcp".
  struct Options {
    std::optional<std::string> socket;
    std::optional<std::string> token;
    app::AppIdentity app;
    std::optional<std::string> tokenFile;
  };

  // The options, or nullopt for a usage error.
  static std::optional<Options> parse(const std::vector<std::string>& arguments, app::AppIdentity current);

  // "usage: sorvenix-cli mcp [--app NAME] [--socket PATH] [--token-file PATH]"
  static std::string usageLine();

  // The session token as the top of this file says, `environment` being
  // the value of SORVENIX_TOKEN (null when unset); `warning` gets the
  // sentence for --token.
  // Errors: nullopt with a sentence in `error` when the token file cannot be
  // read (or is over 4 KiB).
  struct Token {
    std::optional<std::string> value;
    std::string warning;
  };
  static std::optional<Token> sessionToken(const Options& options, const char* environment, std::string& error);

  // Runs the command; never returns.
  [[noreturn]] static void main(const std::vector<std::string>& arguments);

  // Starts the application (true when the start was made; its answer is not
  // awaited beyond the launcher's own call). Replaceable for tests.
  using Launcher = std::function<bool(const app::AppIdentity&)>;
  static bool activate(const app::AppIdentity& app);

  // Starts the application with `launcher`, then tries the socket `attempts`
  // times, `pause` apart. nullptr when nothing answered.
  static std::shared_ptr<kit::RPCConnection> launch(const app::AppIdentity& app, const std::string& socket,
                                                    const Launcher& launcher, int attempts = 60,
                                                    std::chrono::milliseconds pause = std::chrono::milliseconds(250));

  // The connection to the agent service, shared by the tool calls.
  class Backend {
   public:
    Backend(std::string socket, bool socketGiven, app::AppIdentity app, std::optional<std::string> token,
            Launcher launcher = &MCPCommand::activate);

    // The cached connection, else a new one (starting the application when
    // allowed), authenticated when a token was given.
    // Errors: throws kit::RPCError -32603 "<name> isn't running and couldn't
    // be started. Ask the user to open it.", or, when the socket was given
    // (nothing is started then), "<name> isn't answering on <socket>, the
    // socket given with --socket. …".
    std::shared_ptr<kit::RPCConnection> connection();

   private:
    const std::string socket_;
    const bool socketGiven_;
    const app::AppIdentity app_;
    const std::optional<std::string> token_;
    const Launcher launcher_;
    std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
    // Guarded by *lock_; shared with the connection's close callback.
    std::shared_ptr<std::shared_ptr<kit::RPCConnection>> cached_ =
        std::make_shared<std::shared_ptr<kit::RPCConnection>>();
  };
};

}  // namespace sorvenix::cli
