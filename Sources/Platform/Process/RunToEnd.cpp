/*
 * Drains the child's pipe into memory, then closes it before waiting, so a child still writing
 * cannot block on a full pipe.
 */
#include "Platform/Process/RunToEnd.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace sorvenix::platform {

RunOutput runToEnd(SpawnOptions options, std::size_t maxOutputBytes) {
  options.output = ChildStream::pipe;
  options.error = ChildStream::sameAsOutput;
  SpawnedProcess spawned = spawnUnwatched(options);

  RunOutput run;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(spawned.output.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Subtracting cannot wrap, as output never exceeds the bound. With bound 10 and 8 bytes held,
    // a read of 3 is dropped whole.
    if (static_cast<std::size_t>(n) > maxOutputBytes - run.output.size()) {
      run.tooMuch = true;
      spawned.process->signal(SIGKILL);
      break;
    }
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  spawned.output.reset();
  run.waitStatus = spawned.process->wait();
  return run;
}

}  // namespace sorvenix::platform
