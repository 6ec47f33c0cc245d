/*
 * Starts the programs a plug-in's manifest declares, keeps track of them per plug-in and relays
 * their output and exit over the plug-in's connection. serve() registers the handlers, and a start
 * request runs start() on a global queue: it checks the declaration, resolves the command and
 * folder, reserves a slot, creates the program and enters it in that slot. The mutex guards the
 * slots, the handle counter and the replaceable callbacks, and is released before callbacks or
 * program stops run. A slot may vanish between reserving and entering, since the program can exit
 * or end() can clear the plug-in; start() then stops the program.
 */
#include "plugin-host/PluginLaunches.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Files/Folders.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "plugin-host/BundleFolders.hpp"
#include "plugin-host/ConnectionHandlers.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {
namespace {

namespace protocol = kit::PluginProtocol;
using platform::localization::localized;

// The first entry with the id wins. The pointer leads into the manifest, which must outlive its
// use.
const PluginManifest::Launch* declaredLaunch(const PluginManifest& manifest, const std::string& id) {
  if (!manifest.access || !manifest.access->launch) return nullptr;
  for (const PluginManifest::Launch& launch : *manifest.access->launch) {
    if (launch.id == id) return &launch;
  }
  return nullptr;
}

// Whether `folder` is `origin` or lies below it.
bool liesIn(const std::string& folder, const std::optional<std::string>& origin) {
  if (!origin) return false;
  // The root needs its own case, because the slash test below looks at the character after the
  // origin, and for "/" that is already the first letter of a name.
  if (*origin == "/" || folder == *origin) return true;
  // The slash test keeps siblings out: with origin /a/b, the folder /a/bc shares the prefix but
  // has "c" at index 4, while /a/b/c has a slash there and counts as inside.
  return folder.size() > origin->size() && folder.starts_with(*origin) && folder[origin->size()] == '/';
}

// An asked folder can fail in two ways. Inside the plug-in's origin it throws; when it is no
// folder, or mayWorkIn is unset or says no, the program falls back to the home folder without an
// error. Callers learn the folder really used from the start result.
std::string workingFolder(const std::optional<std::string>& asked, const PluginLaunches::Options& options,
                          const std::string& pluginId) {
  const std::optional<std::string> origin = options.cameFrom ? options.cameFrom(pluginId) : std::nullopt;
  if (asked) {
    // Expanded and resolved first, so that the origin test, mayWorkIn and the returned value all
    // work on the same form of the path.
    std::string folder = platform::paths::resolved(platform::paths::expandingTilde(*asked));
    if (liesIn(folder, origin)) {
      throw kit::RPCError::denied(localized(
          "{0} lies in {1}, where the plugin came from: no program of it works there",
          "A plugin asked to start a program in the folder it was installed from (the folder asked, that folder)",
          {folder, *origin}));
    }
    if (platform::files::isFolder(folder) && options.mayWorkIn && options.mayWorkIn(pluginId, folder)) return folder;
  }
  std::string home = platform::paths::home();
  // The home folder gets checks of its own, on its resolved form, because it could itself lie in a
  // plug-in bundle or in the origin; the root folder is the last resort. When it passes, the
  // unresolved form is returned.
  const std::string realHome = platform::paths::resolved(home);
  return liesInPluginBundle(realHome) || liesIn(realHome, origin) ? "/" : home;
}

// The resolved command, or the text that was not found on the PATH.
struct Resolution {
  std::optional<std::string> path;
  std::string missing;
};

// The required program is looked up first, so when both are missing it is the one reported. Either
// path is set, or missing holds the name that was not found.
Resolution resolveLaunch(const PluginManifest::Launch& launch, const LoginEnvironment::Environment& environment) {
  if (launch.requiredProgram && !LoginEnvironment::resolve(*launch.requiredProgram, environment)) {
    return {std::nullopt, *launch.requiredProgram};
  }
  std::optional<std::string> path = LoginEnvironment::resolve(launch.command, environment);
  if (!path) return {std::nullopt, launch.command};
  return {std::move(path), {}};
}

}  // namespace

// Instances must be owned by a shared_ptr, since start() and serve() take weak references to this
// object.
std::shared_ptr<PluginLaunches> PluginLaunches::make(Options options) {
  return std::shared_ptr<PluginLaunches>(new PluginLaunches(std::move(options)));
}

// Read at each start, so a new value applies to later launches; programs already started keep the
// one they were given.
void PluginLaunches::setSorvenixMCP(std::optional<kit::MCPServerSpec> spec) {
  std::lock_guard lock(mutex_);
  sorvenixMCP_ = std::move(spec);
}

// Comes before the shared spec: mcpFor() falls back to that one only when this function is unset
// or returns nothing.
void PluginLaunches::setSorvenixMCPForLaunch(MCPForLaunch make) {
  std::lock_guard lock(mutex_);
  sorvenixMCPForLaunch_ = std::move(make);
}

// The function is called without the mutex held. It also hears of handles whose start failed after
// the slot was reserved.
void PluginLaunches::setLaunchEnded(std::function<void(std::int64_t handle)> ended) {
  std::lock_guard lock(mutex_);
  launchEnded_ = std::move(ended);
}

// The declaration, the command and the folder are settled before a slot is reserved, so a refusal
// in these steps has nothing to give back. Errors leave as exceptions, which serve() turns into
// failure replies.
kit::ProcessStartResult PluginLaunches::start(const kit::ProcessStartParams& params, const std::string& pluginId,
                                              const PluginManifest& manifest,
                                              const std::shared_ptr<kit::RPCConnection>& connection) {
  const PluginManifest::Launch* launch = declaredLaunch(manifest, params.launch);
  if (launch == nullptr) {
    throw kit::RPCError::denied(localized("{0} isn't one of the programs plugin.json declares (access.launch)",
                                          "A plugin asked the host to start a program it didn't declare: its id",
                                          {params.launch}));
  }
  const Environment& environment = options_.environment();
  Resolution resolution = resolveLaunch(*launch, environment);
  if (!resolution.path) throw kit::RPCError::notInstalled(resolution.missing);
  const std::string& command = *resolution.path;
  const std::string cwd = workingFolder(params.cwd, options_, pluginId);
  const std::vector<std::string> arguments = launch->args.value_or(std::vector<std::string>());

  // From here on the slot counts against the plug-in's limit, and any exception has to release it,
  // which the catch block does through ended().
  const std::int64_t handle = reserve(pluginId);
  std::weak_ptr<PluginLaunches> weakSelf = weak_from_this();
  std::optional<kit::MCPServerSpec> mcp;
  std::shared_ptr<LaunchedProgram> program;
  try {
    // Before the program runs: a session token made for it is then revoked
    // by its end, however soon that comes.
    mcp = mcpFor(handle, pluginId);
    // The program's callbacks hold the connection strongly, so the exit can still be reported, but
    // this object only weakly, so a running program does not keep it alive.
    program = std::make_shared<LaunchedProgram>(
        command, arguments, cwd, environment,
        [connection, handle](std::vector<std::string> lines) {
          connection->notify(protocol::processOutput, kit::ProcessOutputParams{handle, std::move(lines)});
        },
        [weakSelf, pluginId, prefix = "[" + pluginId + " \u203A " + launch->id + "] "](std::string line) {
          if (auto self = weakSelf.lock()) self->options_.log(pluginId, prefix + line);
        },
        [weakSelf, connection, pluginId, handle](std::int32_t status) {
          // The slot is freed before the plug-in hears of the exit, so a plug-in at its limit can
          // start its next program as soon as the message arrives.
          if (auto self = weakSelf.lock()) self->ended(pluginId, handle);
          connection->notify(protocol::processExited, kit::ProcessExitedParams{handle, status});
        });
  } catch (...) {
    ended(pluginId, handle);
    throw;
  }
  // A plug-in that ended while its program started takes the program with it.
  if (!enter(pluginId, handle, program)) program->stop(endGrace);

  std::string started = "plugin " + pluginId + " started " + launch->id + ": " + command;
  for (const std::string& argument : arguments) started += " " + argument;
  options_.log(pluginId, started + " in " + cwd);

  return kit::ProcessStartResult{.handle = handle, .command = command, .cwd = cwd, .sorvenixMCP = std::move(mcp)};
}

// Checks the limit and takes the slot under one lock, so two starts at once cannot both get the
// last place. The null program marks a start in progress and counts like a running one: with a
// limit of 2, a third start is refused while two slots exist. Handles come from one counter, so
// they are unique across plug-ins.
std::int64_t PluginLaunches::reserve(const std::string& pluginId) {
  std::lock_guard lock(mutex_);
  auto& programs = launched_[pluginId];
  // A negative limit is raised to 0, which refuses every start; cast directly to an unsigned size
  // it would become a huge number.
  if (programs.size() >= static_cast<std::size_t>(std::max(options_.maxLaunchedPerPlugin, 0))) {
    throw kit::RPCError::denied(localized("{0} programs are running for this plugin already",
                                          "A plugin asked for one program more than the host runs for it at once",
                                          {std::to_string(options_.maxLaunchedPerPlugin)}));
  }
  const std::int64_t handle = nextHandle_++;
  programs.emplace(handle, nullptr);
  return handle;
}

// Only fills a slot that is still there. Making a new one would leave an exited program in the
// map, counting against the limit with no exit left to remove it.
bool PluginLaunches::enter(const std::string& pluginId, std::int64_t handle,
                           const std::shared_ptr<LaunchedProgram>& program) {
  std::lock_guard lock(mutex_);
  auto found = launched_.find(pluginId);
  if (found == launched_.end()) return false;
  auto slot = found->second.find(handle);
  if (slot == found->second.end()) return false;  // ended already, or taken by end()
  slot->second = program;
  return true;
}

// The handle may be gone already, because end() takes the whole map; erasing is then a no-op and
// the end is still announced. The callback is copied under the lock and called after it, so that
// it can use this object without blocking on the mutex.
void PluginLaunches::ended(const std::string& pluginId, std::int64_t handle) {
  std::function<void(std::int64_t)> launchEnded;
  {
    std::lock_guard lock(mutex_);
    if (auto found = launched_.find(pluginId); found != launched_.end()) found->second.erase(handle);
    launchEnded = launchEnded_;
  }
  if (launchEnded) launchEnded(handle);
}

std::optional<kit::MCPServerSpec> PluginLaunches::mcpFor(std::int64_t handle, const std::string& pluginId) const {
  MCPForLaunch make;
  std::optional<kit::MCPServerSpec> shared;
  {
    // Both values are copied under one lock, and make runs afterwards, so it may take its time or
    // call back into this object.
    std::lock_guard lock(mutex_);
    make = sorvenixMCPForLaunch_;
    shared = sorvenixMCP_;
  }
  if (make) {
    if (std::optional<kit::MCPServerSpec> spec = make(handle, pluginId)) return spec;
  }
  return shared;
}

// Null covers an unknown handle, a handle of another plug-in and a slot whose program has not been
// entered yet.
std::shared_ptr<LaunchedProgram> PluginLaunches::program(std::int64_t handle, const std::string& pluginId) const {
  std::lock_guard lock(mutex_);
  auto found = launched_.find(pluginId);
  if (found == launched_.end()) return nullptr;
  auto slot = found->second.find(handle);
  return slot == found->second.end() ? nullptr : slot->second;
}

// The plug-in's whole map is taken out first and the programs are stopped without the lock, since
// their exit callbacks reach ended(), which needs it. Null slots belong to starts in progress:
// their enter() then finds no slot, and start() stops the program itself.
void PluginLaunches::end(const std::string& pluginId) {
  std::map<std::int64_t, std::shared_ptr<LaunchedProgram>> programs;
  {
    std::lock_guard lock(mutex_);
    auto found = launched_.find(pluginId);
    if (found == launched_.end()) return;
    programs = std::move(found->second);
    launched_.erase(found);
  }
  for (const auto& [handle, program] : programs) {
    if (program) program->stop(endGrace);
  }
}

std::vector<PluginLaunches::Launchable> PluginLaunches::launchables(const PluginManifest& manifest) const {
  std::vector<Launchable> list;
  if (!manifest.access || !manifest.access->launch) return list;
  const Environment& environment = options_.environment();
  for (const PluginManifest::Launch& launch : *manifest.access->launch) {
    // A program that cannot be resolved stays in the list with an empty path, so the caller can
    // show it as not installed.
    list.push_back({launch, resolveLaunch(launch, environment).path});
  }
  return list;
}

void PluginLaunches::serve(kit::RPCConnection& connection, const std::string& pluginId,
                           const PluginManifest& manifest) {
  // The handlers are stored with the connection, so a strong reference to it in them would form a
  // cycle and keep it alive. The connection must be owned by a shared_ptr, or the weak reference
  // stays empty and start requests are answered as closed.
  std::weak_ptr<PluginLaunches> weakSelf = weak_from_this();
  std::weak_ptr<kit::RPCConnection> weakConnection = connection.weak_from_this();
  // One copy of the manifest is shared by the start requests, so the caller's own need not outlive
  // this call.
  auto sharedManifest = std::make_shared<const PluginManifest>(manifest);

  connection.onRequest(std::string(protocol::processStart),
                       [weakSelf, weakConnection, pluginId, sharedManifest](std::optional<std::int64_t>,
                                                                            kit::Params params, kit::Reply reply) {
                         // A slow start must not hold up the plug-in's other messages.
                         platform::globalQueue(platform::QoS::userInitiated).async([=] {
                           kit::ProcessStartParams decoded;
                           try {
                             decoded = kit::decode<kit::ProcessStartParams>(params);
                           } catch (const kit::RPCError& error) {
                             reply.failure(error);
                             return;
                           }
                           // The references are locked when the job runs, not when the request
                           // arrives, so a host or connection that went away while it was queued
                           // is noticed here.
                           auto self = weakSelf.lock();
                           auto connection = weakConnection.lock();
                           if (!self || !connection) {
                             reply.failure(kit::RPCError::closed());
                             return;
                           }
                           // Whatever start() throws becomes the reply, because an exception must
                           // not leave the queue's job and the plug-in is waiting for an answer.
                           try {
                             reply.success(self->start(decoded, pluginId, *sharedManifest, connection));
                           } catch (...) {
                             reply.failure(kit::RPCError::fromCurrentException());
                           }
                         });
                       });

  // Writes and stops reach only the plug-in's own running programs.
  const auto programOf = [weakSelf, pluginId](std::int64_t handle) -> std::shared_ptr<LaunchedProgram> {
    // A null program makes the write or stop below do nothing; these are notifications, so no
    // error goes back to the plug-in.
    auto self = weakSelf.lock();
    return self ? self->program(handle, pluginId) : nullptr;
  };
  onTypedNotification<kit::ProcessWriteParams>(connection, std::string(protocol::processWrite),
                                               [programOf](kit::ProcessWriteParams params) {
                                                 if (auto program = programOf(params.handle))
                                                   program->write(params.text);
                                               });
  onTypedNotification<kit::ProcessHandleParams>(connection, std::string(protocol::processStop),
                                                [programOf](kit::ProcessHandleParams params) {
                                                  // A stop the plug-in asks for uses stopGrace, while
                                                  // programs ended along with their plug-in get
                                                  // endGrace.
                                                  if (auto program = programOf(params.handle)) program->stop(stopGrace);
                                                });
}

}  // namespace sorvenix::host
