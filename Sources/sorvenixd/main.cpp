// sorvenixd: the application's part on Linux. Hosts the file-name index, the
// plug-ins and the agent service of one application until SIGTERM or
// SIGINT; D-Bus activation starts it for `sorvenix-cli mcp`. See Daemon.hpp.
//
// Exit status: 0 after a stop by signal; 1 when another copy runs for the
// same user and application or agent.sock cannot be made; 2 for bad
// arguments, a root that is no folder or an index file that is one among them.
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "Platform/Dispatch/SignalWaiter.hpp"
#include "app/AppHome.hpp"
#include "sorvenixd/Daemon.hpp"
#include "sorvenixd/DaemonOptions.hpp"
#include "sorvenixd/InstanceLock.hpp"

using namespace sorvenix;

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread inherits the mask and the
  // signal thread alone takes them.
  platform::blockSignals({SIGTERM, SIGINT});
  platform::ignoreSigpipe();
  // As in index mode: one malloc arena, not one per thread of the pools.
  mallopt(M_ARENA_MAX, 1);

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string fault;
  const std::optional<daemon::DaemonOptions> options =
      daemon::DaemonOptions::read(arguments, app::AppIdentity::current(), &fault);
  if (!options) {
    if (!fault.empty()) std::fprintf(stderr, "sorvenixd: %s\n", fault.c_str());
    std::fputs(daemon::DaemonOptions::usageText().c_str(), stderr);
    return 2;
  }
  // As in index mode: checked before the index is opened.
  if (const std::optional<std::string> problem = options->index.problem()) {
    std::fprintf(stderr, "sorvenixd: %s\n", problem->c_str());
    return 2;
  }

  const std::string lockPath = app::AppHome(options->app).lockFile();
  std::variant<daemon::InstanceLock, daemon::InstanceLock::Held, daemon::InstanceLock::Failed> taken =
      daemon::InstanceLock::take(lockPath);
  if (const auto* held = std::get_if<daemon::InstanceLock::Held>(&taken)) {
    std::fprintf(stderr, "sorvenixd: %s is already running%s\n", options->app.name.c_str(),
                 held->owner.empty() ? "" : (" (process " + held->owner + ")").c_str());
    return 1;
  }
  if (const auto* failed = std::get_if<daemon::InstanceLock::Failed>(&taken)) {
    std::fprintf(stderr, "sorvenixd: %s\n", failed->why.c_str());
    return 1;
  }

  std::unique_ptr<daemon::Daemon> running;
  try {
    running = daemon::Daemon::start(*options, std::move(std::get<daemon::InstanceLock>(taken)));
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "sorvenixd: %s\n", error.what());
    std::fflush(stderr);
    ::_exit(1);  // threads are running: no destructors
  }

  daemon::Daemon& current = *running;
  const platform::SignalWaiter stopper({SIGTERM, SIGINT}, [&current](int) {
    current.stop();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
  });
  for (;;) ::pause();
}
