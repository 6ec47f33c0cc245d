// Starting plug-ins on demand: the signature check, the spawn (through the
// sandbox launcher unless built in), the host's handlers, the "initialize"
// handshake, and forgetting a process when it exits.
#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Security/Sandbox/SandboxPolicy.hpp"
#include "SorvenixCore/support/PrivatePlaces.hpp"
#include "plugin-host/ConnectionHandlers.hpp"
#include "plugin-host/PluginContainers.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-host/host/PluginActions.hpp"
#include "plugin-host/host/PluginFeeds.hpp"
#include "plugin-host/host/PluginQueries.hpp"
#include "plugin-host/host/PluginRegistry.hpp"
#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-host/PluginSignature.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {
namespace {

namespace Protocol = kit::PluginProtocol;
using platform::files::FileDescriptor;

// Where the layers that read personal data keep it; a sandboxed plug-in
// granted a kind may read these (those that exist).
platform::security::PersonalStores personalStores() {
  const std::string data = platform::paths::dataHome();
  std::vector<std::string> calendars{data + "/calendars", data + "/evolution/calendar", data + "/evolution/tasks"};
  if (const char* more = std::getenv("SORVENIX_CALENDARS")) {
    std::string_view list = more;
    // Splits at colons and keeps absolute paths only: "/a/cal::rel:/b" adds "/a/cal" and "/b",
    // skipping the empty and the relative entry. The last entry has no colon after it and ends the
    // loop.
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      const std::string_view entry = list.substr(0, colon);
      if (entry.starts_with('/')) calendars.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  // Built after the environment's entries were added, so the filter below applies to those as well
  // as to the fixed places.
  platform::security::PersonalStores stores = {{"calendars", std::move(calendars)},
                                               {"contacts", {data + "/evolution/addressbook", data + "/contacts"}}};
  // Never a place of this system's own (another application's data).
  for (auto& [kind, places] : stores) std::erase_if(places, core::PrivatePlaces::hold);
  return stores;
}

// How long a plug-in that did not initialize may take to be reaped and to
// close its standard error once it was killed.
constexpr std::chrono::seconds launcherEndWait{2};

// The sandbox launcher's refusal to run the plug-in, read from how its
// process ended: the launcher's exit status for it (SandboxPolicy.hpp) with
// its one line on standard error, "sorvenix-sandbox: " and why
// (SandboxLauncher.hpp). Nothing when the process ended otherwise.
std::optional<PluginError> launcherRefusal(const PluginProcess& process, const std::string& id) {
  // Waits at most launcherEndWait for the end. A process ended by a signal, such as the host's own
  // kill, has no exit status and so counts as no refusal.
  const std::optional<PluginProcess::Ending> ending = process.ending(launcherEndWait);
  if (!ending || !WIFEXITED(ending->waitStatus)) return std::nullopt;
  constexpr std::string_view launcher = "sorvenix-sandbox: ";
  constexpr std::string_view notConfined = "not sandboxed: ";
  std::string_view why = ending->lastErrorLine;
  // The status alone isn't enough, since a plug-in could exit with the same number; the launcher's
  // prefix must be there too. With notSandboxedStatus, "sorvenix-sandbox: not sandboxed: no
  // support" becomes "no support".
  if (!why.starts_with(launcher)) return std::nullopt;
  why.remove_prefix(launcher.size());
  switch (WEXITSTATUS(ending->waitStatus)) {
    case platform::security::notSandboxedStatus:
      if (why.starts_with(notConfined)) why.remove_prefix(notConfined.size());
      return PluginError::notSandboxed(std::string(why));
    case platform::security::launchFailedStatus:
      return PluginError::launchFailed(id + ": " + std::string(why));
    default:
      return std::nullopt;
  }
}

}  // namespace

PluginSupervisor::PluginSupervisor(HostCore& core, const HostServices& services) : core_(core), services_(services) {}

PluginSupervisor::~PluginSupervisor() = default;

bool PluginSupervisor::isRunning(const std::string& id) const {
  return core_.queue.sync([&] { return core_.liveProcess(id) != nullptr; });
}

kit::PowerParams PluginSupervisor::power() const {
  return core_.queue.sync([&] { return core_.power; });
}

// Runs `body` with a live process at once on the caller's thread, or later on the start thread,
// where it gets null if the start failed. A body must therefore handle null and must not count on
// having run when this returns.
void PluginSupervisor::withRunning(const InstalledPlugin& plugin, RunningBody body) {
  bool mustStart = false;
  std::shared_ptr<PluginProcess> exited;  // let go here, off the state queue (see forgetOnExit)
  std::shared_ptr<PluginProcess> live = core_.queue.sync([&]() -> std::shared_ptr<PluginProcess> {
    PluginSlot& slot = core_.slot(plugin.id());
    // Returns before `body` is moved from, so it is still whole for the direct call below.
    if (auto process = slot.liveProcess()) return process;
    mustStart = fileWaiter(slot, std::move(body), exited);
    return nullptr;
  });
  if (live) {
    body(std::move(live));
    return;
  }
  if (mustStart) beginStart(plugin);
}

// Must run on the state queue. An engaged `waiters` means that a start is under way: of three
// callers during one start the first gets true and begins it, the others get false and only join
// the list. The slot's ended process is handed out through `exited`, so that the caller drops it
// off the queue.
bool PluginSupervisor::fileWaiter(PluginSlot& slot, RunningBody body, std::shared_ptr<PluginProcess>& exited) {
  exited = std::move(slot.process);
  const bool mustStart = !slot.waiters;
  if (!slot.waiters) slot.waiters.emplace();
  slot.waiters->push_back(std::move(body));
  return mustStart;
}

// The signature check and the handshake block, so they run on a global queue and not on the thread
// that asked for the plug-in.
void PluginSupervisor::beginStart(const InstalledPlugin& plugin) {
  platform::globalQueue(platform::QoS::userInitiated).async([weak = core_.alive, this, plugin] {
    if (const auto host = weak.lock()) startPath(plugin);
  });
}

void PluginSupervisor::startPath(const InstalledPlugin& plugin) {
  // Taken before the start: if the file is replaced while the plug-in starts, startedFrom still
  // differs from the new file's identity. Taken afterwards, it could name a file that isn't the
  // one running.
  const std::string identityBefore = PluginRegistry::identity(plugin.executable());
  std::shared_ptr<PluginProcess> process = start(plugin);
  // Storing the process and taking the waiters are one step, so no caller falls between them: an
  // earlier one is in this list, a later one finds the live process. After a failure the list is
  // disengaged as well, so the next withRunning begins a new start.
  std::vector<RunningBody> waiters = core_.queue.sync([&] {
    PluginSlot& slot = core_.slot(plugin.id());
    if (process) {
      slot.process = process;
      slot.startedFrom = identityBefore;
    }
    slot.lastStart = Clock::now();
    return std::exchange(slot.waiters, std::nullopt).value_or(std::vector<RunningBody>{});
  });
  // The feeds learn of a new indexer before any waiting body can use the process.
  if (process && plugin.manifest.indexer) services_.feeds.indexerStarted(plugin, process);
  // Runs outside the state queue, since bodies use it themselves. Each gets the same process, or
  // null.
  for (RunningBody& waiter : waiters) waiter(process);
}

// Throws PluginError when the plug-in may not run, which start() turns into a log line. A negative
// `executableFd`, from a failed open, makes the check go by path.
std::optional<PluginProcess::Launch> PluginSupervisor::launchOf(const InstalledPlugin& plugin, int executableFd) {
  const std::string executable = plugin.executable();
  const bool sandboxed = !plugin.builtIn;
  // The check reads through the descriptor the launcher will run, so what
  // was checked is what runs, whatever the path names by then.
  const platform::security::SignatureReport report =
      executableFd >= 0 ? verifySignature(executableFd, executable, plugin.manifest, sandboxed)
                        : verifySignature(executable, plugin.manifest, sandboxed);
  // This is the whole launch for a built-in plug-in. For others the program is replaced below by
  // the launcher, which gets the executable through the policy.
  PluginProcess::Launch launch{
      .program = executable, .secrets = services_.registry.secretValues(plugin.id()), .sandboxed = sandboxed};
  if (!sandboxed) return launch;
  const std::string dataHome = platform::paths::dataHome();
  // The folder depends on the developer named in the signature report, so the check has to come
  // first. An old container is adopted before the policy is built for this folder.
  const std::string container =
      PluginContainers::folder(dataHome, core_.directory, PluginContainers::developerOf(report), plugin.id());
  if (const auto moved = PluginContainers::adoptOldContainer(dataHome, core_.directory, plugin.id(), container)) {
    core_.writeLog(*moved);
  }
  platform::security::SandboxPolicy policy = platform::security::sandboxPolicy(
      report, plugin.id(), plugin.bundle, executable, container, personalStores());
  // Negative limits become 0 before the cast; -1 would otherwise turn into the largest 64-bit
  // number.
  policy.maxProcesses = static_cast<std::uint64_t>(std::max<std::int64_t>(core_.options.maxPluginProcesses, 0));
  policy.maxMemory = static_cast<std::uint64_t>(std::max<std::int64_t>(core_.options.maxPluginMemory, 0));
  launch.program = core_.options.sandboxLauncher;
  launch.arguments = platform::security::launcherArguments(policy);
  // The descriptor is only borrowed: start() owns it and keeps it open until the process has been
  // launched.
  launch.passedDescriptor = executableFd;
  return launch;
}

std::shared_ptr<PluginProcess> PluginSupervisor::start(const InstalledPlugin& plugin) {
  const std::string& id = plugin.id();
  // Close-on-exec keeps the descriptor from leaking into other programs the host spawns.
  const FileDescriptor executableFd(open(plugin.executable().c_str(), O_RDONLY | O_CLOEXEC));
  std::shared_ptr<PluginProcess> process;
  try {
    const std::optional<PluginProcess::Launch> launch = launchOf(plugin, executableFd.get());
    process = PluginProcess::start(plugin.manifest, *launch, [weak = core_.alive, this](const std::string& line) {
      if (const auto host = weak.lock()) core_.writeLog(line);
    });
  } catch (const PluginError& error) {
    core_.writeLog("plugin " + id + " can't run: " + error.what());
    return nullptr;
  }
  if (core_.options.trace) {
    // Set before the connection starts, so the handshake is traced too. Each line passes through
    // the process's masker before it reaches the trace option.
    process->connection()->setTrace([trace = core_.options.trace, id, mask = process->masker()](std::string_view line) {
      trace(id, mask(std::string(line)));
    });
  }
  // The handlers and the exit callback are in place before the connection starts, so a plug-in
  // that writes or exits at once is still served and forgotten properly.
  serveHost(process, plugin);
  forgetOnExit(process, id);
  try {
    process->connection()->start();
  } catch (const std::system_error& error) {
    core_.writeLog("plugin " + id + " can't run: " + PluginError::launchFailed(id + ": " + error.code().message()).what());
    process->kill();
    return nullptr;
  }
  if (initialize(process, plugin)) {
    process->noteScope();
    core_.writeLog("plugin " + id + " started (pid " + std::to_string(process->pid()) + ")");
    return process;
  }
  // The kill bounds the wait in launcherRefusal. A launcher that had already exited keeps its own
  // exit status, while a plug-in that merely hung ends by the signal and is logged as not
  // initialized.
  process->kill();
  // A launcher that would not run the plug-in says why, as a check before
  // the start would have.
  const std::optional<PluginError> refused = plugin.builtIn ? std::nullopt : launcherRefusal(*process, id);
  core_.writeLog("plugin " + id + (refused ? std::string(" can't run: ") + refused->what() : " didn't initialize"));
  return nullptr;
}

// Blocks its thread until the plug-in answers, fails or times out, so it belongs on the start
// thread and never on the state queue, which power() also needs.
bool PluginSupervisor::initialize(const std::shared_ptr<PluginProcess>& process, const InstalledPlugin& plugin) {
  kit::InitializeParams params;
  params.protocol = Protocol::version;
  params.hostVersion = core_.hostVersion;
  params.settings = services_.registry.settings(plugin.id());
  params.power = power();
  params.capabilities =
      std::vector<std::string>(Protocol::HostCapability::all.begin(), Protocol::HostCapability::all.end());
  params.language = core_.language;
  params.strings = plugin.strings;

  // Held by both sides, so the semaphore still exists while signal() finishes, even if the waiting
  // side has already returned.
  struct Handshake {
    platform::Semaphore done;
    bool answered = false;  // written before done is signalled
  };
  auto handshake = std::make_shared<Handshake>();
  process->connection()->request(
      Protocol::initialize, params,
      [handshake, process = std::weak_ptr<PluginProcess>(process)](const kit::Outcome& outcome) {
        // Any successful answer counts as initialized. If its result can't be decoded, the
        // capability set stays empty and the plug-in merely misses optional messages such as
        // powerChanged.
        if (outcome.isSuccess()) {
          handshake->answered = true;
          std::set<std::string> capabilities;
          try {
            const auto result = outcome.value<kit::InitializeResult>();
            if (result.capabilities) capabilities.insert(result.capabilities->begin(), result.capabilities->end());
          } catch (const kit::RPCError&) {
          }
          // The callback holds the process weakly, because the process's own connection keeps the
          // callback. Capabilities are set before the signal, so they are there when the waiters
          // run.
          if (const auto live = process.lock()) live->setCapabilities(std::move(capabilities));
        }
        handshake->done.signal();
      },
      kit::RPCConnection::Seconds(core_.options.initializeTimeout));
  // The wait has no limit of its own; initializeTimeout, handed to the request, is what bounds it.
  handshake->done.wait();
  return handshake->answered;
}

void PluginSupervisor::serveHost(const std::shared_ptr<PluginProcess>& process, const InstalledPlugin& plugin) {
  kit::RPCConnection& connection = *process->connection();
  // The handlers may outlive the supervisor, so each locks this before it touches `this`.
  const std::weak_ptr<const void> weak = core_.alive;
  const std::string id = plugin.id();
  onTypedNotification<kit::LogParams>(
      connection, std::string(Protocol::log), [weak, this, id, mask = process->masker()](kit::LogParams params) {
        const auto host = weak.lock();
        if (!host) return;
        // admit decides for each plug-in id whether the line is written. Its callback may come
        // later, so it locks the host again before it logs the number of dropped lines.
        const bool admitted = logLimit_.admit(id, [weak, this, id](std::size_t dropped) {
          if (const auto host = weak.lock()) core_.writeLog(logLimit_.droppedLine(id, dropped));
        });
        if (admitted) core_.writeLog("[" + id + "] " + params.level + ": " + mask(std::move(params.message)));
      });
  onTypedNotification<kit::ProgressParams>(connection, std::string(Protocol::progress),
                                           [weak, this, id](kit::ProgressParams params) {
                                             const auto host = weak.lock();
                                             if (!host) return;
                                             // Copied into the slot and not moved, since
                                             // onProgress gets the same value below. Both
                                             // callbacks run outside the state queue, so they may
                                             // call back into the host.
                                             core_.queue.sync([&] { core_.slot(id).progress = params; });
                                             if (core_.options.onProgress) core_.options.onProgress(id, params);
                                             if (core_.options.onPanelChange) core_.options.onPanelChange(id);
                                           });
  connection.onRequest(std::string(Protocol::hostCopy), [weak, this, plugin](std::optional<std::int64_t>,
                                                                             kit::Params params, kit::Reply reply) {
    // Copies read and write files: off the connection's queue.
    platform::globalQueue(platform::QoS::utility).async([weak, this, plugin, params = std::move(params), reply] {
      const auto host = weak.lock();
      // A host that is going away still replies, so the plug-in isn't left waiting for an answer.
      if (!host) return reply.failure(kit::RPCError::invalidParams(Protocol::hostCopy));
      std::optional<kit::HostCopyParams> request;
      // Decoding has a try of its own so that malformed parameters are reported as invalid, while
      // an error from the copy below keeps its own description.
      try {
        request.emplace(kit::decode<kit::HostCopyParams>(params));
      } catch (...) {
        return reply.failure(kit::RPCError::invalidParams(Protocol::hostCopy));
      }
      try {
        reply.success(services_.feeds.copy(request->paths, plugin));
      } catch (...) {
        reply.failure(kit::RPCError::fromCurrentException());
      }
    });
  });
  onTypedNotification<kit::StatusParams>(connection, std::string(Protocol::status),
                                         [weak, this, id](kit::StatusParams params) {
                                           const auto host = weak.lock();
                                           if (!host) return;
                                           core_.queue.sync([&] { core_.slot(id).status = std::move(params); });
                                           if (core_.options.onPanelChange) core_.options.onPanelChange(id);
                                         });
  services_.feeds.serveFiles(connection, plugin);
  services_.queries.servePartials(connection, id);
  services_.actions.serveActions(process, plugin.manifest);
  services_.actions.rememberMasker(id, process->masker());
}

// The callback is stored in the process, so it holds the process weakly; a strong hold would be a
// cycle that keeps the process forever.
void PluginSupervisor::forgetOnExit(const std::shared_ptr<PluginProcess>& process, const std::string& id) {
  process->setOnExit([weak = core_.alive, this, exited = std::weak_ptr<PluginProcess>(process), id](int status) {
    const auto host = weak.lock();
    if (!host) return;
    // The wait status as received (768 for an exit with 3), as the host's
    // log has always read.
    core_.writeLog("plugin " + id + " exited (status " + std::to_string(status) + ")");
    core_.queue.async([weak, this, exited, id] {
      const auto host = weak.lock();
      if (!host) return;
      // Runs sent to this process end with it; runs waiting for a newer
      // start do not.
      PluginSlot& slot = core_.slot(id);
      std::vector<RunState> runs = slot.takeRuns(exited);
      // The first test matters: with an empty slot and an expired `exited`, two null pointers
      // would compare equal.
      const bool current = slot.process && slot.process == exited.lock();
      // Its programs end with it, unless a newer process of the plug-in
      // runs or starts and may own some of them (a stop ended this one's).
      const bool ownsPrograms = current || (!slot.liveProcess() && !slot.waiters);
      // The last hold on the process is let go off this queue: its
      // connection's thread may be waiting for this queue, and ending the
      // connection joins that thread.
      std::shared_ptr<PluginProcess> released;
      if (current) {
        released = std::move(slot.process);
        // Cached answers go only with the slot's own process; a late exit of an older one leaves
        // the newer one's answers.
        slot.answers.clear();
      }
      // `released` isn't used in the body: the process is let go when this closure is destroyed,
      // on the global queue. The panel is cleared last and only if no newer process has taken the
      // slot.
      platform::globalQueue(platform::QoS::defaultQoS)
          .async([weak, this, id, current, ownsPrograms, runs = std::move(runs),
                  released = std::move(released)]() mutable {
            const auto host = weak.lock();
            if (!host) return;
            if (ownsPrograms) services_.actions.launches()->end(id);
            PluginActions::closeRuns(runs);
            if (current) clearPanelAndTell(id);
          });
    });
  });
}

}  // namespace sorvenix::host
