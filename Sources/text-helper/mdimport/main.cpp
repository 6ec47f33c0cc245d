// sorvenix-mdimport: the import tool.
//
//   sorvenix-mdimport -L             lists the importers, quoted, one a line
//   sorvenix-mdimport -t -d3 FILE    imports FILE and prints its text
//
// Importers come from the system folder, then the user's folder
// (ImporterFolders.hpp); the tool loads whichever it chooses into its own
// process, so an importer outside the system folder that crashes takes only
// the tool with it. A text is printed up to toolTextBytes (ImportToolOutput.hpp).
// Exit status 0 on success, 1 when the file gives no text, 2 for a usage
// error.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Platform/ContentTypes/ContentTypes.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/TextImporters/ImporterFolders.hpp"
#include "plugin-kit/RPCError.hpp"
#include "text-helper/Importers/ImportToolOutput.hpp"
#include "text-helper/Importers/ImporterChoice.hpp"
#include "text-helper/Importers/LoadedImporters.hpp"

namespace {

namespace importers = sorvenix::platform::importers;
namespace paths = sorvenix::platform::paths;
namespace texthelper = sorvenix::texthelper;

int import(const std::string& path) {
  const auto& types = sorvenix::platform::contenttypes::systemContentTypes();
  try {
    const std::vector<texthelper::Importer> all =
        texthelper::readImporters(importers::installedImporterBundles(), types);
    const std::optional<std::string> type = types.ofFile(path);
    const texthelper::Importer* chosen = type ? texthelper::chooseImporter(all, *type, types) : nullptr;
    if (!chosen) throw sorvenix::kit::RPCError::noText("no importer for " + paths::lastPathComponent(path));
    texthelper::LoadedImporters loaded;
    const std::string text = loaded.text(chosen->bundle, path, *type, texthelper::toolTextBytes).text;
    std::cout << texthelper::importReport(sorvenix::platform::text::repairUTF8(path), *type,
                                          sorvenix::platform::text::repairUTF8(chosen->bundle), text)
              << std::flush;
    return std::cout ? 0 : 1;
  } catch (const sorvenix::kit::RPCError& error) {
    std::cerr << "sorvenix-mdimport: " << error.message() << '\n';
    return 1;
  }
}

int usage() {
  std::cerr << "usage: sorvenix-mdimport -L\n"
               "       sorvenix-mdimport -t -d3 FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments == std::vector<std::string>{"-L"}) {
    std::cout << texthelper::importerListing(importers::installedImporterBundles()) << std::flush;
    return std::cout ? 0 : 1;
  }
  if (arguments.size() == 3 && arguments[0] == "-t" && arguments[1] == "-d3") return import(arguments[2]);
  return usage();
}
