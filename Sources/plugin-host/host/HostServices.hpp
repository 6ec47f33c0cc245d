// HostServices: the six services of one plug-in host, each reachable from
// the others: the registry (installed list, settings, switches, roots),
// the supervisor (starts, stops, refreshes, power), queries, file feeds,
// items, and actions. PluginHost makes them with their HostCore and they
// live exactly as long as it; each holds this bundle of references.
//
// Threads: the references are fixed at creation and only read.
#pragma once

namespace sorvenix::host {

class PluginRegistry;
class PluginSupervisor;
class PluginQueries;
class PluginFeeds;
class PluginItems;
class PluginActions;

struct HostServices {
  PluginRegistry& registry;
  PluginSupervisor& supervisor;
  PluginQueries& queries;
  PluginFeeds& feeds;
  PluginItems& items;
  PluginActions& actions;
};

}  // namespace sorvenix::host
