// Importers loaded into this process, and the text they give.
//
// An importer is loaded on its first successful use (its plug-in created,
// the first factory for the importer type asked for an instance, the
// instance asked for the importer interface and released) and kept until the
// process ends. A failed load is not remembered: the next request tries
// again. An interface missing any function it needs counts as no interface.
//
// Not thread-safe: one thread at a time (importers themselves expect that).
// An importer that crashes or hangs takes the calling process with it.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "Platform/TextImporters/ImporterInterface.h"
#include "plugin-kit/protocol/FileMessages.hpp"

namespace sorvenix::texthelper {

class LoadedImporters {
 public:
  // The text that the importer in `bundle` gives for the file at `path` of
  // content type `type`, repaired to well-formed UTF-8 and cut to
  // maxTextBytes (kit::HostTextResult::cutting; the importer is told the
  // limit, and truncated also when it stopped early for a bound of its
  // own). Throws kit::RPCError::noText with "can't load <importer>",
  // "<importer> has no importer interface" or "<importer> found no text in
  // <file name>", where <importer> is the bundle folder's name.
  kit::HostTextResult text(const std::string& bundle, const std::string& path, const std::string& type,
                           std::size_t maxTextBytes);

  bool isLoaded(const std::string& bundle) const { return loaded_.contains(bundle); }

  // Loads the importer in `bundle` now; a failure is left for its first use
  // to report.
  void loadEarly(const std::string& bundle);

 private:
  SorvenixImporterInterface** load(const std::string& bundle);

  // Interfaces by bundle path; never released.
  std::map<std::string, SorvenixImporterInterface**> loaded_;
};

}  // namespace sorvenix::texthelper
