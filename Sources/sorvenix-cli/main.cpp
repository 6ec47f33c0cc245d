// sorvenix-cli: the plug-in commands ("plugin") or the MCP server ("mcp")
// when the first argument names them (run by sorvenix-cli-commands and
// sorvenix-cli-mcp, which replace this process), else index mode: loads the saved index or scans
// the root, keeps it current from file-system events, answers queries
// typed on standard input, and saves the index at the end (end of input,
// ":q" or SIGINT).
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/SignalWaiter.hpp"
#include "SorvenixCore/watch/Watcher.hpp"
#include "sorvenix-cli/CatchUp.hpp"
#include "sorvenix-cli/CommandsProgram.hpp"
#include "app/IndexSession.hpp"
#include "app/Log.hpp"
#include "app/Options.hpp"
#include "sorvenix-cli/Repl.hpp"

using namespace sorvenix;

int main(int argc, char** argv) {
  // Before anything else, which the commands program would inherit (an
  // ignored SIGPIPE survives exec).
  if (const auto program = cli::commandProgram(argc, argv)) cli::execCommandProgram(*program, argv);

  // One malloc arena for all threads. Otherwise each thread's first
  // allocation makes an arena of its own (a 64 MiB reservation and fresh
  // pages), which for the compute pool's threads happens in the middle of the
  // first search; none of our threads allocates much, so sharing costs little.
  mallopt(M_ARENA_MAX, 1);
  platform::ignoreSigpipe();
  // Every printed line reaches a pipe at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const app::Options options = app::Options::parse(arguments);
  const std::unique_ptr<app::IndexSession> session = app::IndexSession::open(options);
  session->stats();

  // Until here SIGINT ends the program at once (a long scan can be stopped).
  // From now on a thread of its own serves it. It is blocked here first, so
  // that every thread started from now on inherits the mask; the dispatch
  // runtime's threads block it themselves.
  platform::blockSignals({SIGINT});

  // Queries wait for the watcher's replay of what changed since the index's
  // last event: a file made meanwhile belongs in the first answer.
  cli::CatchUp catchUp;
  if (options.watch) {
    core::FileIndex& index = session->index();
    session->watcher =
        std::make_unique<core::Watcher>(index, session->threads(), [](const std::string& line) { app::log(line); });
    session->watcher->onHistoryDone = [&catchUp](std::int64_t) { catchUp.done(); };
    session->watcher->start(index.lastEventId);
  }

  // SIGINT: stop the watcher, save and end. The save waits for a search
  // holding the index lock; the process then ends from the signal thread
  // with _exit, so that no static destructor runs while the main thread may
  // still be reading. Either way the run fails when its last save did: the
  // next start would load an older index, or scan anew.
  app::IndexSession& current = *session;
  const platform::SignalWaiter sigint({SIGINT}, [&current](int) {
    if (current.watcher) current.watcher->stop();
    const bool saved = current.save();
    std::fflush(stdout);
    ::_exit(saved ? 0 : 1);
  });

  cli::Repl repl(*session, options.limit);
  // Without a stream no replay ends: the "cannot watch" line has said so.
  if (session->watcher && session->watcher->isWatching()) repl.catchUp = &catchUp;
  repl.run();

  if (session->watcher) session->watcher->stop();
  const bool saved = session->save();
  // Nothing is left to write but what stdio holds; the index's memory goes
  // back with the process, faster than destructors could give it back.
  std::fflush(nullptr);
  ::_exit(saved ? 0 : 1);
}
