// sorvenix-settings: the built-in plug-in that finds the panes, sections,
// settings and labels of System Settings. The host starts it and speaks
// JSON-RPC over its standard input and output.
#include "SystemSettings/SettingsPlugin/SettingsPlugin.hpp"
#include "plugin-kit/plugin/PluginMain.hpp"

#include <memory>

int main() { sorvenix::kit::PluginMain::run(std::make_shared<sorvenix::settings::SettingsPlugin>()); }
