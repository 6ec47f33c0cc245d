// Asking a plug-in a routed query: the answer cache, the "query" request
// with its partial results and cancellation, and the reply.
#include <algorithm>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "plugin-host/ConnectionHandlers.hpp"
#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-host/host/PluginQueries.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {
namespace {

namespace Protocol = kit::PluginProtocol;

constexpr double defaultQueryTimeout = 1.5;  // seconds
// A plug-in's cacheSeconds is outside input: a year is as good as forever
// and keeps the expiry time representable.
constexpr double longestCacheSeconds = 365.0 * 24 * 3600;

double queryTimeout(const PluginManifest& manifest) {
  if (!manifest.query || !manifest.query->timeoutMs) return defaultQueryTimeout;
  return static_cast<double>(*manifest.query->timeoutMs) / 1000.0;
}

}  // namespace

PluginQueries::PluginQueries(HostCore& core, const HostServices& services) : core_(core), services_(services) {}

std::shared_ptr<PluginQueryHandle> PluginQueries::query(const Routed& routed, std::int64_t limit, QueryCallback partial,
                                                        QueryCallback completion) {
  auto handle = std::make_shared<PluginQueryHandle>();
  std::optional<InstalledPlugin> plugin;
  try {
    plugin.emplace(pluginAnswering(routed));
  } catch (...) {
    // Delivered even when the handle is cancelled meanwhile.
    platform::globalQueue(platform::QoS::defaultQoS)
        .async([completion = std::move(completion), error = kit::RPCError::fromCurrentException()] {
          completion(PluginQueryOutcome::failed(error));
        });
    return handle;
  }
  QueryAsk ask{.plugin = std::move(*plugin), .routed = routed, .limit = limit, .handle = handle,
               .partial = std::move(partial), .completion = std::move(completion)};
  const std::weak_ptr<const void> weak = core_.alive;

  const auto now = cacheNow();
  if (auto items = core_.queue.sync([&] { return cachedAnswer(ask, now); })) {
    platform::globalQueue(platform::QoS::userInitiated).async([weak, this, ask, items = std::move(*items)] {
      const auto host = weak.lock();
      if (!host || ask.handle->isCancelled()) return;
      ask.completion(PluginQueryOutcome::results(shown(items, ask.plugin, ask.routed)));
    });
    return handle;
  }
  const InstalledPlugin target = ask.plugin;
  services_.supervisor.withRunning(target, [weak, this, ask = std::move(ask)](std::shared_ptr<PluginProcess> process) {
    const auto host = weak.lock();
    if (!host || ask.handle->isCancelled()) return;
    if (!process) return ask.completion(PluginQueryOutcome::failed(kit::RPCError::closed()));
    send(ask, process);
  });
  return handle;
}

void PluginQueries::send(const QueryAsk& ask, const std::shared_ptr<PluginProcess>& process) {
  const std::string id = ask.plugin.id();
  core_.queue.sync([&] { core_.slot(id).lastUse = Clock::now(); });
  const kit::QueryParams params{.text = ask.routed.text, .limit = ask.limit, .isAuto = ask.routed.isAuto};
  const std::weak_ptr<const void> weak = core_.alive;
  // Filled before the request is filed, so before its reply can run.
  std::shared_ptr<PartialWait> wait;
  if (ask.partial) {
    wait = std::make_shared<PartialWait>();
    wait->sink = [weak, this, ask](std::vector<kit::ResultItem> items) {
      const auto host = weak.lock();
      if (!host || ask.handle->isCancelled()) return;
      ask.partial(PluginQueryOutcome::results(
          shown(answersAddressed(std::move(items), ask.plugin.id()), ask.plugin, ask.routed)));
    };
  }

  // Registered before the line goes out: a plug-in may report partial
  // results the moment it reads the request.
  const auto registerPartials = [&](std::int64_t given) {
    if (!wait) return;
    wait->requestId = given;
    core_.queue.sync([&] { core_.slot(id).partials.push_back(wait); });
  };
  // The reply holds its process weakly: the process owns the connection
  // that holds this completion.
  auto reply = [weak, this, ask, wait, answering = std::weak_ptr<PluginProcess>(process)](kit::Outcome result) {
    const auto host = weak.lock();
    if (!host) return;
    if (wait) {
      core_.queue.sync([&] {
        if (PluginSlot* slot = core_.findSlot(ask.plugin.id())) std::erase(slot->partials, wait);
      });
    }
    if (ask.handle->isCancelled()) return;
    ask.completion(outcome(result, ask, answering.lock()));
    services_.supervisor.scheduleIdleStop(ask.plugin);
  };
  const std::shared_ptr<kit::RPCConnection> connection = process->connection();
  const std::int64_t sent =
      connection->request(Protocol::query, params, std::move(reply),
                          kit::RPCConnection::Seconds(queryTimeout(ask.plugin.manifest)), registerPartials);
  ask.handle->setOnCancel([connection = std::weak_ptr<kit::RPCConnection>(connection), sent] {
    if (const auto live = connection.lock()) live->notify(Protocol::cancel, kit::CancelParams{sent});
  });
}

PluginQueryOutcome PluginQueries::outcome(const kit::Outcome& result, const QueryAsk& ask,
                                          const std::shared_ptr<PluginProcess>& process) {
  if (!result.isSuccess()) return PluginQueryOutcome::failed(result.error());
  kit::QueryResult answer;
  try {
    answer = result.value<kit::QueryResult>();
  } catch (const kit::RPCError& error) {
    return PluginQueryOutcome::failed(error);
  }
  std::vector<kit::ResultItem> items = answersAddressed(std::move(answer.items), ask.plugin.id());
  if (answer.cacheSeconds && *answer.cacheSeconds > 0) {
    const double seconds = std::min(*answer.cacheSeconds, longestCacheSeconds);
    const auto now = cacheNow();
    core_.queue.sync([&] { remember(items, cacheKey(ask.limit, ask.routed), ask.plugin.id(), seconds, process, now); });
  }
  return PluginQueryOutcome::results(shown(items, ask.plugin, ask.routed));
}

std::string PluginQueries::cacheKey(std::int64_t limit, const Routed& routed) {
  std::string key = std::to_string(limit);
  key.push_back('\0');
  key += routed.isAuto ? "true" : "false";
  key.push_back('\0');
  key += routed.text;
  return key;
}

std::chrono::steady_clock::time_point PluginQueries::cacheNow() const {
  return core_.options.cacheClock ? core_.options.cacheClock() : Clock::now();
}

std::optional<std::vector<kit::ResultItem>> PluginQueries::cachedAnswer(const QueryAsk& ask, Clock::time_point now) {
  PluginSlot* slot = core_.findSlot(ask.plugin.id());
  if (!slot) return std::nullopt;
  const auto entry = slot->answers.find(cacheKey(ask.limit, ask.routed));
  if (entry == slot->answers.end()) return std::nullopt;
  if (entry->second.expires > now) return entry->second.items;
  slot->answers.erase(entry);
  return std::nullopt;
}

void PluginQueries::remember(std::vector<kit::ResultItem> items, const std::string& key, const std::string& id,
                             double seconds, const std::shared_ptr<PluginProcess>& process, Clock::time_point now) {
  // An answer from a process that was stopped or replaced meanwhile may
  // not fit what the plug-in answers now.
  PluginSlot* slot = core_.findSlot(id);
  if (!process || !slot || slot->process != process) return;
  std::map<std::string, PluginSlot::CachedAnswer>& entries = slot->answers;
  const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(core_.options.maxCachedQueries, 0));
  if (entries.size() >= limit) {
    std::erase_if(entries, [&](const auto& entry) { return entry.second.expires <= now; });
    while (entries.size() >= limit && !entries.empty()) {
      entries.erase(std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second.expires < b.second.expires;
      }));
    }
  }
  const auto lifetime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  entries[key] = PluginSlot::CachedAnswer{std::move(items), now + lifetime};
}

void PluginQueries::servePartials(kit::RPCConnection& connection, const std::string& id) {
  onTypedNotification<kit::PartialResults>(
      connection, std::string(Protocol::resultsPartial), [weak = core_.alive, this, id](kit::PartialResults params) {
        const auto host = weak.lock();
        if (!host) return;
        const std::shared_ptr<PartialWait> wait = core_.queue.sync([&]() -> std::shared_ptr<PartialWait> {
          const PluginSlot* slot = core_.findSlot(id);
          if (!slot) return nullptr;
          for (const auto& waiting : slot->partials) {
            if (waiting->requestId == params.queryId) return waiting;
          }
          return nullptr;
        });
        if (wait) wait->sink(std::move(params.items));
      });
}

}  // namespace sorvenix::host
