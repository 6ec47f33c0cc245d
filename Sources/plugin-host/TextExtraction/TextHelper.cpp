#include "plugin-host/TextExtraction/TextHelper.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Process/Spawn.hpp"
#include "text-helper/ExtractRequest.hpp"

namespace sorvenix::host {
namespace {

// True once the process has ended, reaped or not: its pidfd turns readable
// at the exit.
bool hasEnded(const platform::ProcessHandle& process) {
  if (process.reaped()) return true;
  pollfd polled{process.descriptor(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&polled, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

// The program's answer that the document cost it more than it may give
// (ExtractRequest.hpp).
bool isInternalError(const kit::RPCError& error) { return error.code() == kit::RPCError::internalError("").code(); }

kit::RPCError cannotStart(const std::system_error& error) {
  return kit::RPCError::noText("the text helper can't start: " + error.code().message());
}

}  // namespace

TextHelper::TextHelper(std::string executable) : executable_(std::move(executable)) {}

TextHelper::~TextHelper() { stop(); }

std::unique_ptr<TextHelper> TextHelper::besideProgram(std::string_view program) {
  const std::size_t slash = program.rfind('/');
  if (slash == std::string_view::npos) return nullptr;
  std::string executable = std::string(program.substr(0, slash + 1)) + std::string(programName);
  if (::access(executable.c_str(), X_OK) != 0) return nullptr;
  return std::make_unique<TextHelper>(std::move(executable));
}

TextHelper* TextHelper::bundled(Lane lane) {
  // Never destroyed: the programs run until this process ends.
  static const auto made = [] {
    const std::optional<std::string> program = platform::paths::runningExecutable();
    return program ? besideProgram(*program).release() : nullptr;
  };
  static TextHelper* const forPlugins = made();
  if (lane == Lane::plugins) return forPlugins;
  static TextHelper* const forAgents = made();
  return forAgents;
}

std::optional<TextHelper::Caller> TextHelper::bundledFor(Lane lane, std::string name) {
  TextHelper* const shared = bundled(lane);
  if (!shared) return std::nullopt;
  return std::optional<Caller>(std::in_place, *shared, std::move(name));
}

kit::HostTextResult TextHelper::text(const std::string& path, std::int64_t maxBytes, const std::string& caller) {
  const FairTurns::Turn turn = turns_.wait(caller);
  std::lock_guard lock(mutex_);
  const std::shared_ptr<kit::RPCConnection> connection = running();
  try {
    return connection->request<kit::HostTextResult>(texthelper::extractMethod,
                                                    texthelper::ExtractParams{path, maxBytes}, timeout());
  } catch (const kit::RPCError& error) {
    // What the document cost stopped the program; it goes on serving.
    if (isInternalError(error)) throw ReaderStopped(error);
    const bool timedOut = error == kit::RPCError::timedOut();
    if (!timedOut && error != kit::RPCError::closed()) throw;
    stopLocked();
    throw ReaderStopped(
        kit::RPCError::noText((timedOut ? "the importer took too long on " : "the importer crashed on ") +
                              platform::paths::lastPathComponent(path)));
  }
}

void TextHelper::stop() {
  std::lock_guard lock(mutex_);
  stopLocked();
}

std::optional<pid_t> TextHelper::processId() const {
  std::lock_guard lock(mutex_);
  if (!process_) return std::nullopt;
  return process_->pid();
}

std::shared_ptr<kit::RPCConnection> TextHelper::running() {
  if (connection_ && process_ && !hasEnded(*process_)) return connection_;
  stopLocked();

  platform::SpawnOptions options;
  options.program = executable_;
  options.input = platform::ChildStream::pipe;
  options.output = platform::ChildStream::pipe;
  options.error = platform::ChildStream::null;
  // The program reads each document in a worker of its own: its group holds them all.
  options.newProcessGroup = true;
  options.endGroupAtExit = true;
  // A program stalled on a document never sees its input end: the kernel
  // ends it with this process.
  options.endWithParent = true;
  platform::SpawnedProcess spawned;
  try {
    // The reaper collects the exit; what ended the program is learnt from
    // the connection, so the exit status itself is not needed.
    spawned = platform::spawn(options, platform::globalQueue(platform::QoS::utility), [](int) {});
  } catch (const std::system_error& error) {
    throw cannotStart(error);
  }
  kit::RPCConnection::Options limits;
  limits.maxLineBytes = maxAnswerBytes;
  limits.maxMessageBytes = texthelper::maxRequestBytes;
  // This client holds only its two pipe ends, so the program's end shows as
  // the end of the connection's input.
  auto connection =
      kit::RPCConnection::make(platform::files::FileDescriptor(spawned.output.release()),
                               platform::files::FileDescriptor(spawned.input.release()), "text-helper", limits);
  try {
    connection->start();
  } catch (const std::system_error& error) {
    connection->close();
    spawned.process->signalGroup(SIGKILL);
    spawned.process->signal(SIGKILL);
    throw cannotStart(error);
  }
  process_ = std::move(spawned.process);
  connection_ = std::move(connection);
  return connection_;
}

void TextHelper::stopLocked() {
  if (connection_) connection_->close();
  // Its group (its workers) first, while the group's id is surely the
  // program's, then the program through the pidfd: once it has been reaped
  // neither does anything.
  if (process_ && !hasEnded(*process_)) {
    process_->signalGroup(SIGKILL);
    process_->signal(SIGKILL);
  }
  connection_.reset();
  process_.reset();
}

}  // namespace sorvenix::host
