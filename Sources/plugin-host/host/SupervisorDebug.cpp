// Notifications that a developer sends by hand (plugin run's commands).
#include <memory>

#include "Platform/Dispatch/Semaphore.hpp"
#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {

bool PluginSupervisor::debugNotify(const std::string& id, std::string_view method, const boost::json::value& params) {
  const std::optional<InstalledPlugin> found = core_.plugin(id);
  if (!found) return false;
  namespace Protocol = kit::PluginProtocol;
  const bool feed =
      method == Protocol::filesChanged || method == Protocol::filesInitial || method == Protocol::filesResync;
  // The body may run on the start thread after this call has returned from
  // withRunning, so what it touches is shared with it.
  struct Outcome {
    platform::Semaphore done;
    bool written = false;
  };
  auto outcome = std::make_shared<Outcome>();
  withRunning(*found,
              [this, outcome, feed, id, method = std::string(method), params](std::shared_ptr<PluginProcess> process) {
                if (process) {
                  if (feed) core_.queue.sync([&] { core_.dropCache(id); });
                  process->connection()->notify(method, params);
                  outcome->written = true;
                }
                outcome->done.signal();
              });
  outcome->done.wait();
  return outcome->written;
}

}  // namespace sorvenix::host
