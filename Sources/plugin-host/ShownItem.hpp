// ShownItem: one stored item, or one plug-in answer, as the host hands it to
// a front end to draw: the item, the enabled plug-in that provides it and the
// kind that plug-in declares for it.
//
// Threads: a value type, built anew on each lookup and never kept by the host.
#pragma once

#include <optional>
#include <string>

#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/PluginManifest.hpp"
#include "plugin-kit/protocol/ItemAddress.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::host {

struct ShownItem {
  // The item's "item://" address, or the answer's "answer://" address.
  std::string address;
  // The item; for an answer, an item made from it (its id, kind, title,
  // subtitle and url; no modified).
  kit::Item item;
  // The enabled plug-in that provides it.
  InstalledPlugin provider;
  // The provider's declared kind of the item.
  PluginManifest::ProvidedKind kind;
  // The answer's own symbol; absent for stored items.
  std::optional<std::string> symbol;

  // The address is an answer's ("answer:" prefix).
  bool isAnswer() const { return kit::ItemAddress::isAnswer(address); }

  friend bool operator==(const ShownItem&, const ShownItem&) = default;
};

}  // namespace sorvenix::host
