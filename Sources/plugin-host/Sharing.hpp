// Sharing: one pair of installed plug-ins between which items could be
// shared, with the user's decision on it.
//
// A provided kind is shareable when its "shareable" is true and its
// "answers" is not. A consumer asks for kinds in its manifest's
// access.items: kind names compared exactly, or "*" for every kind.
//
// Threads: a value type, built anew on each call.
#pragma once

#include <vector>

#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/PluginManifest.hpp"

namespace sorvenix::host {

struct Sharing {
  InstalledPlugin provider;  // whose items would be read
  InstalledPlugin consumer;  // who would read them
  // The provider's shareable kinds the consumer asks for, in the provider's
  // declared order; never empty.
  std::vector<PluginManifest::ProvidedKind> kinds;
  bool allowed = false;  // the user lets the consumer read the provider's items
  bool decided = false;  // the user has answered for this pair

  friend bool operator==(const Sharing&, const Sharing&) = default;
};

}  // namespace sorvenix::host
