#include "plugin-host/PluginProcess.hpp"

#include <signal.h>

#include <condition_variable>
#include <cstring>
#include <system_error>
#include <thread>

#include "Platform/Bus/TransientScope.hpp"
#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Dispatch/RuntimeThread.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Process/ControlGroup.hpp"
#include "Platform/Process/Spawn.hpp"
#include "Platform/Security/Sandbox/ProcessBounds.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-kit/ReadLines.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {
namespace {

constexpr std::size_t shortestMaskedSecret = 4;                                // characters
constexpr std::string_view maskText = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";  // "•••"
// A standard-error line longer than this is skipped rather than held.
constexpr std::size_t maxErrorLineBytes = std::size_t{1} << 20;
// How long the service manager may take to kill a scope asked for by name.
constexpr std::chrono::milliseconds scopeKillLimit{1000};

void replaceAll(std::string& text, std::string_view value) {
  if (value.empty()) return;
  for (std::size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + maskText.size())) {
    text.replace(at, value.size(), maskText);
  }
}

std::string jsonEscaped(std::string_view value) {
  std::string quoted;
  platform::json::writeString(value, quoted, platform::json::wireOptions);
  return quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string(value);
}

// The plug-in's group first, while its id is surely still the plug-in's,
// then the plug-in itself, which may have left the group.
void killGroup(const platform::ProcessHandle& process) {
  process.signalGroup(SIGKILL);
  process.signal(SIGKILL);
}

}  // namespace

std::string maskSecrets(std::string text, const std::vector<std::string>& values) {
  for (const std::string& value : values) {
    if (platform::text::graphemeCount(value) < shortestMaskedSecret) continue;
    replaceAll(text, value);
    // Traced lines carry the value as JSON writes it: quotes and
    // backslashes escaped.
    const std::string escaped = jsonEscaped(value);
    if (escaped != value) replaceAll(text, escaped);
  }
  return text;
}

// What outlives the object: the exit state the reaper's handler and a
// delayed kill look at, and the secrets the standard-error thread masks.
struct PluginProcess::Life {
  mutable std::mutex mutex;
  mutable std::condition_variable reapedSignal;  // also at the end of standard error
  // Guarded by mutex:
  bool exited = false;
  int status = 0;
  bool errorEnded = false;
  std::string lastErrorLine;  // unmasked; masked when handed out
  ExitHandler onExit;
  std::weak_ptr<kit::RPCConnection> connection;
  std::set<std::string> capabilities;
  std::vector<std::string> secrets;
  // The scope the launcher asks for (empty when not sandboxed); whether the
  // plug-in was found in it, and its control group's folder when it was.
  std::string scopeUnit;
  bool scopeKnown = false;
  std::optional<std::string> scopeGroup;

  // Looks the plug-in's control group up once, while its pid is surely its
  // own (before the reaping).
  void noteScope(const platform::ProcessHandle& process) {
    std::string unit;
    {
      std::lock_guard guard(mutex);
      if (scopeKnown || scopeUnit.empty()) return;
      unit = scopeUnit;
    }
    std::optional<std::string> group = platform::controlGroupOf(process.pid());
    if (process.reaped()) return;  // the pid may name another process by now
    if (group && !group->ends_with("/" + unit)) group.reset();
    std::lock_guard guard(mutex);
    scopeKnown = true;
    scopeGroup = std::move(group);
  }

  // Kills what the plug-in's scope holds, also after the plug-in's end:
  // through its group's cgroup.kill, or, not knowing the group, by the
  // scope's name.
  void endScope() const {
    std::string unit;
    bool known = false;
    std::optional<std::string> group;
    {
      std::lock_guard guard(mutex);
      unit = scopeUnit;
      known = scopeKnown;
      group = scopeGroup;
    }
    if (group) {
      platform::killControlGroup(*group);
    } else if (!known && !unit.empty()) {
      platform::killScope(unit, platform::BusEndpoint{}, scopeKillLimit);
    }
  }

  void killAll(const platform::ProcessHandle& process) {
    noteScope(process);
    endScope();
    killGroup(process);
  }

  std::string masked(std::string text) const {
    std::vector<std::string> values;
    {
      std::lock_guard guard(mutex);
      values = secrets;
    }
    return maskSecrets(std::move(text), values);
  }

  void errorLine(std::string line) {
    if (line.size() > maxKeptErrorLineBytes) line.resize(maxKeptErrorLineBytes);
    std::lock_guard guard(mutex);
    lastErrorLine = std::move(line);
  }

  void errorEnd() {
    {
      std::lock_guard guard(mutex);
      errorEnded = true;
    }
    reapedSignal.notify_all();
  }

  void reaped(int waitStatus) {
    ExitHandler handler;
    std::shared_ptr<kit::RPCConnection> open;
    {
      std::lock_guard guard(mutex);
      if (exited) return;
      exited = true;
      status = waitStatus;
      handler = std::move(onExit);
      open = connection.lock();
    }
    reapedSignal.notify_all();
    endScope();
    if (open) open->close();
    if (handler) handler(waitStatus);
  }
};

PluginProcess::PluginProcess(PluginManifest manifest)
    : manifest_(std::move(manifest)), life_(std::make_shared<Life>()) {}

PluginProcess::~PluginProcess() = default;

std::shared_ptr<PluginProcess> PluginProcess::start(const PluginManifest& manifest, const Launch& launch, Log log) {
  std::shared_ptr<PluginProcess> process(new PluginProcess(manifest));
  process->rememberSecrets(launch.secrets);
  platform::SpawnOptions options;
  options.program = launch.program;
  options.arguments = launch.arguments;
  options.passedDescriptor = launch.passedDescriptor;
  options.input = platform::ChildStream::pipe;
  options.output = platform::ChildStream::pipe;
  options.error = platform::ChildStream::pipe;
  // kill(0) from the plug-in must not reach the host, and what it leaves in
  // its group ends with it.
  options.newProcessGroup = true;
  options.endGroupAtExit = true;
  // Nor does it outlive the host, however the host ends.
  options.endWithParent = true;
  platform::SpawnedProcess child;
  try {
    child = platform::spawn(options, platform::globalQueue(platform::QoS::defaultQoS),
                            [life = process->life_](int status) { life->reaped(status); });
  } catch (const std::system_error& error) {
    throw PluginError::launchFailed(manifest.id + ": " + std::strerror(error.code().value()));
  }
  process->handle_ = std::move(child.process);
  if (launch.sandboxed) {
    std::lock_guard guard(process->life_->mutex);
    process->life_->scopeUnit = platform::security::pluginScopeUnit(manifest.id, process->handle_->pid());
  }
  process->connection_ = kit::RPCConnection::make(platform::files::FileDescriptor(child.output.release()),
                                                  platform::files::FileDescriptor(child.input.release()), manifest.id);
  {
    std::lock_guard guard(process->life_->mutex);
    process->life_->connection = process->connection_;
  }
  if (process->exited()) process->connection_->close();

  try {
    // Shared: a thread's body is a copyable function.
    auto error = std::make_shared<platform::files::FileDescriptor>(std::move(child.error));
    platform::startRuntimeThread("sorvenix.plugin.err", [error, id = manifest.id, log = std::move(log),
                                                         life = process->life_] {
      kit::readLines(
          error->get(),
          [&](kit::LineBatch lines) {
            for (const std::string_view line : lines) {
              std::string text = platform::text::repairUTF8(line);
              if (log) log(life->masked("[" + id + "] " + text));
              life->errorLine(std::move(text));
            }
          },
          maxErrorLineBytes);
      life->errorEnd();
    }).detach();
  } catch (const std::system_error& error) {
    process->connection_->close();
    process->life_->killAll(*process->handle_);
    throw PluginError::launchFailed(manifest.id + ": " + std::strerror(error.code().value()));
  }
  return process;
}

bool PluginProcess::exited() const {
  std::lock_guard guard(life_->mutex);
  return life_->exited;
}

void PluginProcess::setOnExit(ExitHandler onExit) {
  int status = 0;
  {
    std::lock_guard guard(life_->mutex);
    if (!life_->exited) {
      life_->onExit = std::move(onExit);
      return;
    }
    status = life_->status;
  }
  if (onExit) onExit(status);
}

bool PluginProcess::waitForExit(std::chrono::steady_clock::duration limit) const {
  std::unique_lock lock(life_->mutex);
  return life_->reapedSignal.wait_for(lock, limit, [this] { return life_->exited; });
}

std::optional<PluginProcess::Ending> PluginProcess::ending(std::chrono::steady_clock::duration limit) const {
  Ending ended;
  {
    std::unique_lock lock(life_->mutex);
    if (!life_->reapedSignal.wait_for(lock, limit, [this] { return life_->exited && life_->errorEnded; })) {
      return std::nullopt;
    }
    ended = Ending{life_->status, life_->lastErrorLine};
  }
  ended.lastErrorLine = life_->masked(std::move(ended.lastErrorLine));
  return ended;
}

std::function<std::string(std::string)> PluginProcess::masker() const {
  return [life = life_](std::string text) { return life->masked(std::move(text)); };
}

std::set<std::string> PluginProcess::capabilities() const {
  std::lock_guard guard(life_->mutex);
  return life_->capabilities;
}

void PluginProcess::setCapabilities(std::set<std::string> capabilities) {
  std::lock_guard guard(life_->mutex);
  life_->capabilities = std::move(capabilities);
}

void PluginProcess::rememberSecrets(std::vector<std::string> values) {
  std::lock_guard guard(life_->mutex);
  life_->secrets = std::move(values);
}

std::string PluginProcess::masked(std::string text) const { return life_->masked(std::move(text)); }

void PluginProcess::kill() {
  if (!exited()) life_->killAll(*handle_);
}

void PluginProcess::noteScope() { life_->noteScope(*handle_); }

void PluginProcess::stop(double grace) {
  if (exited()) return;
  std::weak_ptr<kit::RPCConnection> connection = connection_;
  connection_->request(
      kit::PluginProtocol::shutdown, kit::NoParams{},
      [connection, grace, life = life_, handle = handle_](const kit::Outcome&) {
        if (const auto open = connection.lock()) open->close();
        const auto delay =
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(grace));
        platform::globalQueue(platform::QoS::defaultQoS).asyncAfter(delay, [life, handle] {
          bool exited = false;
          {
            std::lock_guard guard(life->mutex);
            exited = life->exited;
          }
          if (!exited) life->killAll(*handle);
        });
      },
      kit::PluginProtocol::HostTimeLimits::shutdown);
}

}  // namespace sorvenix::host
