// sorvenix-text: the text helper. Answers "extract" requests, one at a
// time, with a document's text from the importers, in JSON-RPC over its
// standard input and output, until its input ends (exit status 0). Started
// by the host with no arguments; see ExtractHandler.hpp for the answers.
// Each document is read by a worker process confined to it
// (DocumentWorkers.hpp); a worker that ends without an answer (its importer
// crashed) ends the text helper too, so the host's client reports the crash
// for that file and starts a fresh one.
//
// Threads: the main thread starts the workers' spawner (which lists the
// importers) while it is the only thread, and then only waits; the
// connection's reader and queue serve the requests, one after another.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>

#include "Platform/Dispatch/SignalWaiter.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Process/ParentDeath.hpp"
#include "plugin-kit/RPCConnection.hpp"
#include "text-helper/ExtractRequest.hpp"
#include "text-helper/program/DocumentWorkers.hpp"
#include "text-helper/program/ExtractHandler.hpp"
#include "text-helper/program/HugePageHeap.hpp"

namespace {

using sorvenix::platform::files::FileDescriptor;

// The conversation moves to descriptors of its own, close-on-exec, and 0 and
// 1 are pointed at the null device and standard error: an importer in this
// process that prints would otherwise write into the conversation, and the
// import tool's runs would hold its ends.
bool takeStandardStreams(FileDescriptor& input, FileDescriptor& output) {
  input.reset(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
  output.reset(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!input.valid() || !output.valid()) return false;
  const FileDescriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!nothing.valid() || ::dup2(nothing.get(), STDIN_FILENO) < 0) return false;
  return ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0 || ::dup2(nothing.get(), STDOUT_FILENO) >= 0;
}

}  // namespace

int main() {
  namespace kit = sorvenix::kit;
  // A request stalled in a worker holds the connection's queue, so the end
  // of the input, which ends this process, would wait behind it forever.
  if (!sorvenix::platform::endWithStartingProcess()) return 1;
  sorvenix::texthelper::useHugePageHeap(std::size_t{24} << 20);
  sorvenix::platform::ignoreSigpipe();
  FileDescriptor input, output;
  if (!takeStandardStreams(input, output)) {
    std::perror("sorvenix-text: standard input and output");
    return 1;
  }

  // Started first: it lists the importers while the first request is read.
  sorvenix::texthelper::DocumentWorkers workers;

  kit::RPCConnection::Options options;
  options.maxLineBytes = sorvenix::texthelper::maxRequestBytes;
  options.maxMessageBytes = sorvenix::texthelper::maxAnswerBytes;
  // An answer holds a document's text, up to maxTextBytes, and goes out
  // whole; the one peer is the host that started this process and reads
  // every answer.
  options.maxQueuedBytes = std::numeric_limits<std::size_t>::max();
  const auto connection = kit::RPCConnection::make(std::move(input), std::move(output), "text-helper", options);
  connection->onRequest(std::string(sorvenix::texthelper::extractMethod),
                        sorvenix::texthelper::extractHandler([&workers](const std::string& path, std::size_t limit) {
                          try {
                            return workers.text(path, limit);
                          } catch (const sorvenix::texthelper::WorkerLost&) {
                            ::_exit(1);
                          }
                        }));
  connection->setOnClose([] { ::_exit(0); });
  connection->start();
  for (;;) ::pause();
}
