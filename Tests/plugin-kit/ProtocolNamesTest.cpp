/*
 * Pins the strings and the version number that host and plugin must agree on, so that a changed
 * constant fails here rather than between two peers. Method names are compared with literals one
 * by one; capability lists are compared whole, order included.
 */
#include "plugin-kit/protocol/PluginProtocol.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace sorvenix::kit {
namespace {

namespace P = PluginProtocol;

TEST(PluginProtocol, MethodNamesAreTheWireNames) {
  // The right column is spelled out rather than derived from the constants, since only an
  // independent copy can reveal a changed value. A new method needs its own row to be covered.
  const std::vector<std::pair<std::string_view, std::string_view>> methods = {
      {P::initialize, "initialize"},
      {P::query, "query"},
      {P::cancel, "$/cancel"},
      {P::filesChanged, "files.changed"},
      {P::filesInitial, "files.initial"},
      {P::filesResync, "files.resync"},
      {P::powerChanged, "power.changed"},
      {P::settingsChanged, "settings.changed"},
      {P::shutdown, "shutdown"},
      {P::actionRun, "action.run"},
      {P::processOutput, "process.output"},
      {P::processExited, "process.exited"},
      {P::commandRun, "command.run"},
      {P::itemsText, "items.text"},
      {P::itemsOpen, "items.open"},
      {P::itemsPreview, "items.preview"},
      {P::refresh, "refresh"},
      {P::itemsChanged, "items.changed"},
      {P::resultsPartial, "results.partial"},
      {P::progress, "progress"},
      {P::hostFiles, "host.files"},
      {P::hostText, "host.text"},
      {P::hostCopy, "host.copy"},
      {P::log, "log"},
      {P::panelUpdate, "panel.update"},
      {P::hostConfirm, "host.confirm"},
      {P::processStart, "process.start"},
      {P::processWrite, "process.write"},
      {P::processStop, "process.stop"},
      {P::status, "status"},
  };
  // Comparing row by row would accept two methods given the same name in both columns; the set
  // then ends up smaller than the table.
  std::set<std::string_view> distinct;
  for (const auto& [constant, name] : methods) {
    EXPECT_EQ(constant, name);
    distinct.insert(constant);
  }
  EXPECT_EQ(distinct.size(), methods.size());
  EXPECT_EQ(P::version, 1);
}

TEST(PluginProtocol, CapabilitiesComeInTheirFixedOrder) {
  // Comparing vectors makes position count: a capability that is added, dropped or moved fails,
  // even if the rest are intact. Both plugin capabilities also occur in the host's list.
  EXPECT_EQ(std::vector<std::string_view>(P::HostCapability::all.begin(), P::HostCapability::all.end()),
            (std::vector<std::string_view>{"results.cache", "files.resync", "power.changed", "actions", "process",
                                           "panel", "items", "files.copy", "answers"}));
  EXPECT_EQ(std::vector<std::string_view>(P::PluginCapability::all.begin(), P::PluginCapability::all.end()),
            (std::vector<std::string_view>{"files.resync", "power.changed"}));
  EXPECT_EQ(P::HostCapability::filesCopy, "files.copy");
  EXPECT_EQ(P::PluginCapability::powerChanged, "power.changed");
}

}  // namespace
}  // namespace sorvenix::kit
