// Where a sandboxed plug-in's container lies: one for each application,
// developer and plug-in id, so that no plug-in reaches another's files by
// taking its id.
//
//   <data>/sorvenix/Containers/<application>/<developer>/<id>
//
// <application> names the plug-ins folder of the host that runs it: the
// folder's parent's name and 16 hex digits of the SHA-256 of its real path
// ("Sorvenix-1f0c…"). Every application (sorvenixd --app NAME and `plugin
// install --app NAME`) has its own, and `plugin run`, whose plug-ins folder
// is none of theirs, has one of its own too. <developer> is "team-" and the
// team of a developer's signature, "adhoc" for an ad hoc one, "unsigned"
// otherwise.
//
// Containers made before this layout lie at <data>/sorvenix/Containers/<id>
// (ids hold dots, so neither layout's names meet the other's). One goes to
// its plug-in when that starts in an application that is the only one of
// the user's data folder to have a plug-in of that id installed, and has no
// container of the new layout yet: it moves there whole. Otherwise it stays
// where it is (private still: PrivatePlaces), never given to `plugin run`
// nor to an application that might not be the one that made it.
//
// Threads: plain functions; any thread. adoptOldContainer() of one plug-in
// must not run twice at once (the host starts a plug-in once at a time).
#pragma once

#include <optional>
#include <string>

#include "Platform/Security/Verifier/SignatureReport.hpp"

namespace sorvenix::host {

struct PluginContainers {
  PluginContainers() = delete;

  // "team-<team>", "adhoc" or "unsigned".
  static std::string developerOf(const platform::security::SignatureReport& signature);

  // The <application> of a plug-ins folder (above).
  static std::string applicationOf(const std::string& pluginsFolder);

  // The container of plug-in `id` of `developer` (developerOf) run by the
  // host whose plug-ins folder is `pluginsFolder`.
  static std::string folder(const std::string& dataHome, const std::string& pluginsFolder,
                            const std::string& developer, const std::string& id);

  // Moves the old container of `id` to `container` when the rules above
  // give it to this plug-in; returns the line to log when it moved, or when
  // one was left where it is.
  static std::optional<std::string> adoptOldContainer(const std::string& dataHome, const std::string& pluginsFolder,
                                                      const std::string& id, const std::string& container);
};

}  // namespace sorvenix::host
