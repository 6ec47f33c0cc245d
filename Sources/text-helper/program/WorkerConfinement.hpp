// How a worker of the text helper confines itself before it touches the
// document it was handed: a hostile document may take over the importer
// that parses it, and that importer then holds no more than this.
//
// Afterwards the worker reads the document (by the name it was given, and
// the file itself wherever that name led: the host hands documents over by
// links to its own open descriptors, which a confined process may not
// follow), the system's folders (programs,
// libraries, the content-type database, what of /etc and /proc programs
// need: Platform/Security/Sandbox/FileSystemGrants.hpp), the importers and
// the import tool (read and run), and the user's content-type database;
// it writes only its work folder; it makes no socket at all; it gains no
// privilege and keeps no capability; and it acts on no process but its
// own (signals, limits, priorities, as a sandboxed plug-in). Where the
// kernel has no Landlock or no seccomp, it does not go on.
//
// Call from the single thread of a process that has read nothing of the
// document yet.
#pragma once

#include <string>
#include <vector>

namespace sorvenix::texthelper {

struct WorkerPlaces {
  std::vector<std::string> readable;  // the document's names; need not exist
  std::string work;                   // read and write; must exist
  std::vector<std::string> runnable;  // read and run: folders, shared objects, the tool
};

// Returns false with a sentence in `error` when the worker could not be
// confined; it must then not read the document.
bool confineWorker(const WorkerPlaces& places, std::string& error);

}  // namespace sorvenix::texthelper
