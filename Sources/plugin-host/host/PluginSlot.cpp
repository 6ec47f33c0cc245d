#include "plugin-host/host/PluginSlot.hpp"

namespace sorvenix::host {

std::vector<RunState> PluginSlot::takeRuns(const std::optional<std::weak_ptr<PluginProcess>>& sentTo) {
  // Compared by owner: the process may be gone by now, and a run not yet
  // sent holds no process at all.
  const auto sent = [&](const RunState& run) {
    return !run.process.owner_before(*sentTo) && !sentTo->owner_before(run.process);
  };
  std::vector<RunState> taken;
  for (auto entry = runs.begin(); entry != runs.end();) {
    if (sentTo && !sent(entry->second)) {
      ++entry;
      continue;
    }
    taken.push_back(std::move(entry->second));
    entry = runs.erase(entry);
  }
  return taken;
}

PluginSlot::Ended PluginSlot::endProcess() {
  answers.clear();
  return Ended{.process = std::move(process), .runs = takeRuns(std::nullopt)};
}

}  // namespace sorvenix::host
