#include "plugin-host/LaunchedProgram.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Dispatch/ProcessHandle.hpp"
#include "Platform/Dispatch/RuntimeThread.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Dispatch/SignalWaiter.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Process/Spawn.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-kit/MessageWriter.hpp"
#include "plugin-kit/RPCError.hpp"
#include "plugin-kit/ReadLines.hpp"

namespace sorvenix::host {

using platform::files::FileDescriptor;

// The input pipe is written through an outbox, which never blocks the
// writer and closes the descriptor only when no write on it is under way.
struct LaunchedProgram::Core {
  explicit Core(ExitCallback exit) : onExit(std::move(exit)) {}

  bool hasExited() {
    std::lock_guard lock(mutex);
    return exited;
  }

  void closeInput() {
    std::lock_guard lock(mutex);
    closeInputLocked();
  }

  // What waits is still written while the program reads (the outbox's
  // flush limit), then the pipe closes.
  void closeInputLocked() {
    if (input) input->close(nullptr);
  }

  // Runs once the program has been reaped, on a global queue.
  void ended(int waitStatus) {
    (void)outputEnded.wait(outputWait);
    ExitCallback report;
    {
      std::lock_guard lock(mutex);
      exited = true;
      closeInputLocked();
      if (!abandoned) report = std::move(onExit);
      onExit = nullptr;
    }
    if (report) report(status(waitStatus));
  }

  static std::int32_t status(int waitStatus) {
    if (waitStatus == platform::kLostWaitStatus) return -1;
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return WEXITSTATUS(waitStatus);
  }

  platform::Semaphore outputEnded;

  std::mutex mutex;
  // Guarded by mutex:
  bool exited = false;
  bool abandoned = false;                     // the start failed after the spawn: no callback
  std::unique_ptr<kit::MessageWriter> input;  // kept after closing, so that its flush goes on
  ExitCallback onExit;
};

namespace {

std::vector<std::string> repaired(kit::LineBatch lines) {
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (std::string_view line : lines) texts.push_back(platform::text::repairUTF8(line));
  return texts;
}

// Reads the program's standard output; signals `ended` at its end.
std::function<void()> outputReader(FileDescriptor fd, LaunchedProgram::LinesCallback onLines,
                                   std::shared_ptr<platform::Semaphore> ended) {
  return [fd = std::make_shared<FileDescriptor>(std::move(fd)), onLines = std::move(onLines), ended] {
    const std::string rest = kit::readLines(
        fd->get(), [&](kit::LineBatch lines) { onLines(repaired(lines)); }, LaunchedProgram::maxLineBytes);
    if (!rest.empty()) onLines({platform::text::repairUTF8(rest)});
    fd->reset();
    ended->signal();
  };
}

std::function<void()> errorReader(FileDescriptor fd, LaunchedProgram::LineCallback onStderr) {
  return [fd = std::make_shared<FileDescriptor>(std::move(fd)), onStderr = std::move(onStderr)] {
    const std::string rest = kit::readLines(
        fd->get(),
        [&](kit::LineBatch lines) {
          for (std::string_view line : lines) onStderr(platform::text::repairUTF8(line));
        },
        LaunchedProgram::maxLineBytes);
    if (!rest.empty()) onStderr(platform::text::repairUTF8(rest));
  };
}

kit::RPCError cannotStart(const std::string& command, const std::error_code& error) {
  return kit::RPCError::internalError(platform::localization::localized(
      "can't start {0}: {1}", "A program a plugin asked for could not be started: its path, the system's reason",
      {command, error.message()}));
}

}  // namespace

LaunchedProgram::LaunchedProgram(std::string command, std::vector<std::string> arguments, const std::string& cwd,
                                 const LoginEnvironment::Environment& environment, LinesCallback onLines,
                                 LineCallback onStderr, ExitCallback onExit)
    : command_(std::move(command)), core_(std::make_shared<Core>(std::move(onExit))) {
  // A write to a program that closed its input must fail, never end the host.
  platform::ignoreSigpipe();

  platform::SpawnOptions options;
  options.program = command_;
  options.arguments = std::move(arguments);
  options.environment = LoginEnvironment::entries(environment);
  options.workingFolder = cwd;
  options.newProcessGroup = true;
  options.input = platform::ChildStream::pipe;
  options.output = platform::ChildStream::pipe;
  options.error = platform::ChildStream::pipe;

  // The semaphore outlives the core's wait even when the reader ends last.
  auto outputEnded = std::shared_ptr<platform::Semaphore>(core_, &core_->outputEnded);
  platform::SpawnedProcess spawned;
  try {
    spawned = platform::spawn(options, platform::globalQueue(platform::QoS::defaultQoS),
                              [core = core_](int waitStatus) { core->ended(waitStatus); });
  } catch (const std::system_error& error) {
    throw cannotStart(command_, error.code());
  }
  process_ = std::move(spawned.process);
  {
    std::lock_guard lock(core_->mutex);
    if (!core_->exited) {
      core_->input =
          std::make_unique<kit::MessageWriter>(platform::files::FileDescriptor(spawned.input.release()),
                                               kit::MessageWriter::Limits{.maxQueuedBytes = maxQueuedInputBytes});
    }
  }

  try {
    platform::startRuntimeThread("sorvenix.launched.out",
                                 outputReader(std::move(spawned.output), std::move(onLines), outputEnded))
        .detach();
    platform::startRuntimeThread("sorvenix.launched.err", errorReader(std::move(spawned.error), std::move(onStderr)))
        .detach();
  } catch (const std::system_error& error) {
    {
      std::lock_guard lock(core_->mutex);
      core_->abandoned = true;
    }
    process_->signalGroup(SIGKILL);
    throw cannotStart(command_, error.code());
  }
}

LaunchedProgram::~LaunchedProgram() = default;

pid_t LaunchedProgram::pid() const { return process_->pid(); }

void LaunchedProgram::write(std::string_view text) {
  // Under the lock, so that writes from several threads keep one order; the
  // outbox never blocks, whatever the program does.
  std::lock_guard lock(core_->mutex);
  if (core_->exited || !core_->input) return;
  core_->input->send(std::string(text));
}

void LaunchedProgram::stop(std::chrono::steady_clock::duration grace) {
  core_->closeInput();
  platform::GlobalQueue& queue = platform::globalQueue(platform::QoS::defaultQoS);
  queue.asyncAfter(grace, [core = core_, process = process_, grace, &queue] {
    if (core->hasExited()) return;
    process->signalGroup(SIGTERM);
    queue.asyncAfter(grace, [core, process] {
      if (!core->hasExited()) process->signalGroup(SIGKILL);
    });
  });
}

}  // namespace sorvenix::host
