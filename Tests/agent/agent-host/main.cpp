// agent-host: hosts the agent service on its socket, for tests and
// benchmarks, in place of the desktop application that normally does.
//
//   agent-host --root DIR --data DIR [--index FILE] [--hidden FOLDER]...
//              [--off] [--grant NAME] [--app NAME]
//
// --root      the folder whose names are indexed (scanned at start)
// --index     an index file to load instead of scanning (its root wins)
// --data      the data folder: the service listens on DIR/agent.sock
// --hidden    a folder whose contents agents must not see (repeatable)
// --off       agent access is off: only sessions with a token are served
// --grant     grants a session token for the client NAME ("-" for none)
//             and prints it on standard output
// --app       the application name that agent.status reports
//
// Once listening it writes "listening <socket path>" to standard error. It
// serves until its standard input ends or SIGTERM/SIGINT arrive, then stops
// the server (removing the socket) and exits with status 0. The service's
// log lines go to standard error. Exit status 2 for bad arguments, 1 when
// the index cannot be loaded or the socket cannot be made.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/SignalWaiter.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/scan/Scanner.hpp"
#include "agent/AgentService.hpp"
#include "agent/AgentSocketServer.hpp"

using namespace sorvenix;

namespace {

struct Options {
  std::string root;
  std::string data;
  std::optional<std::string> index;
  std::vector<std::string> hidden;
  bool off = false;
  std::optional<std::string> grant;
  std::string app = "Sorvenix";
};

[[noreturn]] void usage() {
  std::cerr << "usage: agent-host --root DIR --data DIR [--index FILE] [--hidden FOLDER]... [--off] [--grant NAME] "
               "[--app NAME]\n";
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (word == "--root") options.root = value();
    else if (word == "--data") options.data = value();
    else if (word == "--index") options.index = value();
    else if (word == "--hidden") options.hidden.push_back(value());
    else if (word == "--off") options.off = true;
    else if (word == "--grant") options.grant = value();
    else if (word == "--app") options.app = value();
    else usage();
  }
  if ((options.root.empty() && !options.index) || options.data.empty()) usage();
  return options;
}

std::shared_ptr<core::FileIndex> openIndex(const Options& options) {
  if (options.index) return core::FileIndex::load(*options.index);
  auto index = std::make_shared<core::FileIndex>(options.root);
  core::Scanner scanner(*index, 4);  // takes the index lock itself
  scanner.scan({{options.root, 0}});
  return index;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const Options options = parse(argc, argv);
  platform::blockSignals({SIGTERM, SIGINT});

  const std::shared_ptr<core::FileIndex> index = openIndex(options);
  if (!index) {
    std::cerr << "agent-host: cannot load " << *options.index << "\n";
    return 1;
  }
  const agent::AgentService::Policy policy{!options.off, options.hidden};
  auto logLock = std::make_shared<std::mutex>();
  auto service = std::make_shared<agent::AgentService>(
      options.app, [index] { return index; }, [] { return true; }, nullptr, [policy] { return policy; },
      [logLock](const std::string& line) {
        std::lock_guard guard(*logLock);
        std::cerr << line << "\n";
      });

  std::shared_ptr<agent::AgentSocketServer> server;
  try {
    server = agent::AgentSocketServer::make(options.data + "/agent.sock",
                                            [service](kit::RPCConnection& connection) { service->serve(connection); });
  } catch (const std::system_error& error) {
    std::cerr << "agent-host: " << error.what() << "\n";
    return 1;
  }
  if (options.grant) {
    std::cout << service->grant(*options.grant == "-" ? std::nullopt : options.grant) << std::endl;
  }
  std::cerr << "listening " << server->path() << std::endl;

  const platform::SignalWaiter stopper({SIGTERM, SIGINT}, [server](int) {
    server->stop();
    std::fflush(stdout);
    ::_exit(0);
  });
  char buffer[256];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  server->stop();
  return 0;
}
