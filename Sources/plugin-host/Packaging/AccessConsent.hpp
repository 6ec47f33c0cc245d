// Whether installing a plug-in needs the user's consent: a new plug-in
// always does; an update does when its access declaration asks for more
// than the installed version's.
//
// Threads: pure functions.
#pragma once

#include <optional>

#include "plugin-host/PluginManifest.hpp"

namespace sorvenix::host {

// Whether `access` asks for more than `than` (absent: declaring nothing):
// network or text turned on; a read root, an items kind, a personal data
// kind, an application to control or a copied file that `than` lacks; or a
// launch entry that equals none of `than`'s in every field. Lists compare
// as sets of exact strings; giving access up never asks.
bool asksMore(const PluginManifest::Access& access, const std::optional<PluginManifest::Access>& than);

// asksMore of `candidate`'s declaration (absent: an empty one) against the
// installed manifest's; true when nothing is installed.
bool needsConsent(const PluginManifest& candidate, const std::optional<PluginManifest>& installed);

}  // namespace sorvenix::host
