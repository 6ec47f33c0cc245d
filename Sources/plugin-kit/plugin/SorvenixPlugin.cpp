/*
 * Supplies the behaviour a plug-in gets for operations it does not implement itself. Event hooks,
 * initialize, refresh and shutdown do nothing, while actions, commands, item texts and opening an
 * item throw methodNotFound, which the session sends to the host as the failure. Queries pass
 * through queryResultAuto and queryResult down to query, so a plug-in can step in at the level
 * whose details it needs.
 */
#include "plugin-kit/plugin/SorvenixPlugin.hpp"

#include "plugin-kit/RPCError.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::kit {

void SorvenixPlugin::initialize(SorvenixHost&, const StringMap&) {}

QueryResult SorvenixPlugin::queryResult(const std::string& text, std::int64_t limit, SorvenixHost& host) {
  // Joins the plug-in's items with its cache time, so a plug-in that implements only query need
  // not build the record.
  return QueryResult{query(text, limit, host), cacheSeconds()};
}

// The automatic flag is dropped here: by default, automatic and explicit queries get the same
// results.
QueryResult SorvenixPlugin::queryResultAuto(const std::string& text, std::int64_t limit, bool, SorvenixHost& host) {
  return queryResult(text, limit, host);
}

std::optional<double> SorvenixPlugin::cacheSeconds() const { return std::nullopt; }

std::vector<std::string> SorvenixPlugin::capabilities() const {
  // Claims every capability the protocol lists, whatever the plug-in really implements; one that
  // wants to announce fewer has to replace this method.
  const auto& all = PluginProtocol::PluginCapability::all;
  return std::vector<std::string>(all.begin(), all.end());
}

void SorvenixPlugin::filesChanged(const std::vector<FileChange>&, SorvenixHost&) {}
void SorvenixPlugin::filesInitial(SorvenixHost&) {}
void SorvenixPlugin::filesResync(const std::string&, SorvenixHost&) {}
void SorvenixPlugin::powerChanged(const PowerParams&, SorvenixHost&) {}
void SorvenixPlugin::settingsChanged(const StringMap&, SorvenixHost&) {}
void SorvenixPlugin::shutdown(SorvenixHost&) {}

void SorvenixPlugin::runAction(const std::string& action, const std::vector<std::string>&,
                               const std::optional<std::string>&, const std::shared_ptr<ActionRun>&, SorvenixHost&) {
  throw RPCError::methodNotFound("action " + action);
}

std::optional<std::string> SorvenixPlugin::runCommand(const std::string& command, SorvenixHost&) {
  throw RPCError::methodNotFound("command " + command);
}

std::string SorvenixPlugin::itemText(const std::string&, SorvenixHost&) {
  throw RPCError::methodNotFound(PluginProtocol::itemsText);
}

void SorvenixPlugin::openItem(const std::string&, SorvenixHost&) {
  throw RPCError::methodNotFound(PluginProtocol::itemsOpen);
}

// Returns nothing instead of throwing; the session turns that into methodNotFound for the preview
// request.
std::optional<std::string> SorvenixPlugin::itemPreview(const std::string&, SorvenixHost&) { return std::nullopt; }

void SorvenixPlugin::refresh(const std::string&, SorvenixHost&) {}

}  // namespace sorvenix::kit
