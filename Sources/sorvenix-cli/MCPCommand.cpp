/*
 * Serves MCP on standard input and output and joins it to the application's agent socket. main()
 * turns the arguments into Options, settles the session token and gives both to a Backend, which
 * the server reaches through a callback. main() itself never connects to the agent: connection()
 * does so when the callback runs, starting the application if the default socket is silent, and
 * sends the token before it hands the connection out. The Backend and the close callback share one
 * mutex and one cache slot, so a closed connection is forgotten and the next call connects afresh.
 */
#include "sorvenix-cli/MCPCommand.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "Platform/Bus/AppActivation.hpp"
#include "Platform/Defaults/Defaults.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Files/ReadFile.hpp"
#include "Platform/Localization/Localized.hpp"
#include "SorvenixCore/support/AppData.hpp"
#include "agent/AgentProtocol.hpp"
#include "agent/AgentSocketClient.hpp"
#include "agent/MCPServer.hpp"
#include "app/AppHome.hpp"

namespace sorvenix::cli {

using platform::localization::localized;

namespace {

constexpr const char* tokenVariable = "SORVENIX_TOKEN";

}  // namespace

// Options are read left to right, and a repeated one replaces the earlier value. Only an unknown
// word is a usage error; an option that ends the line without its value is not.
std::optional<MCPCommand::Options> MCPCommand::parse(const std::vector<std::string>& arguments, app::AppIdentity current) {
  Options options{std::nullopt, std::nullopt, std::move(current), std::nullopt};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    const bool hasNext = i + 1 < arguments.size();
    if (word == "--socket" || word == "--token" || word == "--token-file") {
      auto& slot = word == "--socket" ? options.socket : word == "--token" ? options.token : options.tokenFile;
      // The value is taken whatever it looks like. As the last word, an option clears its slot:
      // "--socket /a --socket" leaves no socket, so the default path is used.
      slot = hasNext ? std::optional(arguments[i + 1]) : std::nullopt;
      ++i;
    } else if (word == "--app") {
      // Without a name the identity stays what it was: `current`, or the one an earlier --app
      // gave.
      if (!hasNext) break;
      options.app = app::AppIdentity::named(arguments[++i]);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

std::string MCPCommand::usageLine() {
  return localized("usage:", "sorvenix-cli: before its command lines") +
         " sorvenix-cli mcp [--app NAME] [--socket PATH] [--token-file PATH]";
}

std::optional<MCPCommand::Token> MCPCommand::sessionToken(const Options& options, const char* environment,
                                                          std::string& error) {
  constexpr std::size_t maxTokenFileBytes = 4096;
  // Empty when none is given: an empty token counts as none.
  std::string value;
  std::string warning;
  // The first source present decides, even when it turns out empty: an empty --token means no
  // token, and neither the file nor the environment is tried after it.
  if (options.token) {
    value = *options.token;
    warning = localized(
        "--token shows the token to every process on this computer: pass it in "
        "SORVENIX_TOKEN or a file named by --token-file instead.",
        "sorvenix-cli mcp: a warning on standard error");
  } else if (options.tokenFile) {
    std::optional<std::string> text = platform::files::readRegularFile(*options.tokenFile, maxTokenFileBytes);
    if (!text) {
      error = localized("can't read the token file {0}", "sorvenix-cli mcp: the file's path", {*options.tokenFile});
      return std::nullopt;
    }
    // Cuts at the first CR or LF, so "abc\r\n" gives "abc". Without a line break find_first_of
    // returns npos, and substr then takes the whole text. A file that begins with a line break
    // gives an empty value, hence no token.
    value = text->substr(0, text->find_first_of("\r\n"));
  } else if (environment != nullptr) {
    value = environment;
  }
  Token token;
  if (!value.empty()) token.value = std::move(value);
  token.warning = std::move(warning);
  return token;
}

void MCPCommand::main(const std::vector<std::string>& arguments) {
  const auto options = parse(arguments, app::AppIdentity::current());
  if (!options) {
    // Not on standard output: that is the MCP channel, where a client would
    // read the line as a broken message.
    std::fprintf(stderr, "%s\n", usageLine().c_str());
    std::exit(2);
  }
  std::string error;
  // getenv returns a pointer into the environment, so the variable may be removed only after
  // sessionToken has copied the text. The removal comes before the server starts and before the
  // check for failure, so it happens on both paths.
  const std::optional<Token> token = sessionToken(*options, std::getenv(tokenVariable), error);
  ::unsetenv(tokenVariable);
  if (!token) {
    std::fprintf(stderr, "sorvenix-cli: %s\n", error.c_str());
    std::exit(2);
  }
  if (!token->warning.empty()) std::fprintf(stderr, "sorvenix-cli: %s\n", token->warning.c_str());
  const std::string socket = options->socket ? *options->socket : agent::AgentProtocol::socketPath(options->app.name);
  auto backend = std::make_shared<Backend>(socket, options->socket.has_value(), options->app, token->value);
  // The connection gets duplicates of descriptors 0 and 1, and close-on-exec keeps those
  // duplicates out of programs this process may execute.
  auto connection =
      kit::RPCConnection::make(platform::files::FileDescriptor(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)),
                               platform::files::FileDescriptor(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)), "mcp");
  // Nothing else may write to standard output: it carries the protocol.
  static agent::MCPServer server(connection, options->app.version, [backend] { return backend->connection(); });
  // Set before start(), so that the field is in place before the server begins its work.
  if (const auto suite = platform::Defaults::suite(app::AppHome(options->app).applicationId())) {
    server.settingsFile = suite->path();
  }
  server.start();
  // pause() returns once a signal handler has run, so the loop puts this thread back to sleep.
  for (;;) ::pause();  // the reader thread and the worker queues do the work
}

// activateApplication gives an empty optional when the activation went through, hence the
// negation.
bool MCPCommand::activate(const app::AppIdentity& app) {
  return !platform::activateApplication(app::AppHome(app).applicationId()).has_value();
}

std::shared_ptr<kit::RPCConnection> MCPCommand::launch(const app::AppIdentity& app, const std::string& socket,
                                                       const Launcher& launcher, int attempts,
                                                       std::chrono::milliseconds pause) {
  // A launcher that fails ends the attempt at once, without any waiting. With the defaults, 60
  // tries with 250 ms after each add up to 15 s of pauses, plus the time the connects take.
  if (!launcher(app)) return nullptr;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (auto connection = agent::AgentSocketClient::connect(socket)) return connection;
    std::this_thread::sleep_for(pause);
  }
  return nullptr;
}

MCPCommand::Backend::Backend(std::string socket, bool socketGiven, app::AppIdentity app, std::optional<std::string> token,
                             Launcher launcher)
    : socket_(std::move(socket)),
      socketGiven_(socketGiven),
      app_(std::move(app)),
      token_(std::move(token)),
      launcher_(std::move(launcher)) {}

// Callers arriving during a set-up wait for the lock and then find its result in the cache, so the
// application isn't started twice in parallel. The cache is filled last: after a throw it is still
// empty, and the next call tries everything again.
std::shared_ptr<kit::RPCConnection> MCPCommand::Backend::connection() {
  std::lock_guard guard(*lock_);
  if (*cached_) return *cached_;
  auto connection = agent::AgentSocketClient::connect(socket_);
  // Only the default socket leads to a launch; a path from --socket may belong to a process that
  // starting the application wouldn't bring up.
  if (!connection && !socketGiven_) connection = launch(app_, socket_, launcher_);
  if (!connection && socketGiven_) {
    // Nothing was started: say where it looked instead.
    throw kit::RPCError(-32603, localized("{0} isn't answering on {1}, the socket given with --socket. Ask the user "
                                          "to start {2}, or to check that path.",
                                          "Told to AI agents: the app's name, a socket's path, then the command that "
                                          "starts the app's daemon (sorvenixd)",
                                          {app_.name, socket_, app::AppHome(app_).daemonCommand()}));
  }
  if (!connection) {
    throw kit::RPCError(-32603, localized("{0} isn't running and couldn't be started. Ask the user to start {1}.",
                                          "Told to AI agents: the app's name, then the command that starts its "
                                          "daemon (sorvenixd)",
                                          {app_.name, app::AppHome(app_).daemonCommand()}));
  }
  // Captures the shared mutex and slot instead of `this`, so the callback stays valid after the
  // Backend is gone. `key` is a raw pointer that is only compared: a shared one would make the
  // connection keep itself alive. The comparison stops a late close of an old connection from
  // dropping a newer one.
  connection->setOnClose([lock = lock_, cached = cached_, key = connection.get()] {
    std::lock_guard guard(*lock);
    if (cached->get() == key) cached->reset();
  });
  if (token_) {
    // The answer is not examined: a refused token leaves an unauthenticated
    // session, which the service then answers as its policy says.
    platform::Semaphore done;
    // `done` lives on this stack and is captured by reference, so the function must not leave
    // before the callback has signalled. wait() has no limit of its own and relies on the request
    // to call back on failure too.
    connection->request(
        agent::AgentProtocol::auth, std::map<std::string, std::string>{{"token", *token_}},
        [&done](kit::Outcome) { done.signal(); }, kit::RPCConnection::Seconds(5));
    done.wait();
  }
  *cached_ = connection;
  return connection;
}

}  // namespace sorvenix::cli
