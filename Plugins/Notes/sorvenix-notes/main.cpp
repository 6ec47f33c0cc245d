// sorvenix-notes: the built-in plug-in that makes notes searchable. The
// host starts it and speaks JSON-RPC over its standard input and output.
#include "Notes/NotesPlugin/NotesCache.hpp"
#include "Notes/NotesPlugin/NotesPlugin.hpp"
#include "plugin-kit/plugin/PluginMain.hpp"

#include <memory>

int main() {
  sorvenix::kit::PluginMain::run(std::make_shared<sorvenix::notes::NotesPlugin>(sorvenix::notes::notesCacheFile()));
}
