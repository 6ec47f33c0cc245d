// The document importers of the machine, and a document's text from them.
//
// At construction the import tool lists the importers ("-L"), unless the
// settings know its listing without running it (the system's own tool,
// whose listing is the folders it reads); when it lists none (or cannot be
// run) the system folder is listed instead. Each
// importer's Info.plist is read once; importers installed later are found
// only by a new Importers. For a file, the importer chosen for its content
// type (ImporterChoice.hpp) decides the road: an importer in the system
// folder is loaded into this process and called (LoadedImporters.hpp); any
// other is reached by running the import tool on the file ("-t -d3"), which
// makes its own choice, and reading its report (ImportToolOutput.hpp).
//
// Not thread-safe: built once, then used from one thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Platform/ContentTypes/ContentTypes.hpp"
#include "text-helper/Importers/ImporterChoice.hpp"
#include "text-helper/Importers/LoadedImporters.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"

namespace sorvenix::texthelper {

class Importers {
 public:
  struct Settings {
    std::string tool;                                                    // the import tool program
    std::string systemFolder;                                            // importers below it are loaded in process
    const platform::contenttypes::ContentTypes* contentTypes = nullptr;  // not null; outlives the Importers
    // What the tool would list, when that is known without starting it;
    // empty: the tool is run.
    std::function<std::vector<std::string>()> toolListing = {};
  };

  // sorvenix-mdimport beside the running program, whose listing is read
  // here as it reads it (ImporterFolders.hpp: no process is started for
  // it), the system importer folder and the shared-mime-info database.
  static Settings defaultSettings();

  // Lists and reads the importers; never fails (no importers is a state).
  explicit Importers(Settings settings = defaultSettings());

  // The text of the file at `path` (a relative path is taken from the
  // working folder), cut to maxTextBytes (LoadedImporters::text; the
  // import tool's text is cut here). Throws kit::RPCError::noText ("no
  // importer for <file name>" when the file has no content type (also for a
  // path holding a NUL byte, which names no file) or no importer fits it,
  // "no text in <file name>" when the tool's report holds no text, and the
  // messages of LoadedImporters::text), or ToolError when the tool cannot be
  // run or prints more than a report of the text may hold.
  kit::HostTextResult text(const std::string& path, std::size_t maxTextBytes);

  // Loads the importers of the system folder and the content-type database
  // now, so that processes forked afterwards start with them loaded (a
  // failed load is left for the importer's first use to report).
  void loadEarly();

  // The importer for a content type, or nullptr.
  const Importer* importer(const std::string& type) const;

  // The importer folders the tool lists, else those of the system folder.
  std::vector<std::string> installed() const;

  const std::vector<Importer>& all() const { return all_; }

 private:
  bool inSystemFolder(const Importer& importer) const;
  kit::HostTextResult mdimport(const std::string& path, std::size_t maxTextBytes) const;

  Settings settings_;
  std::vector<Importer> all_;
  LoadedImporters loaded_;
};

}  // namespace sorvenix::texthelper
