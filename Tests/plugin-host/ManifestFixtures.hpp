// Manifests and bundles for the plug-in host's tests.
#pragma once

#include <functional>
#include <string>

#include "Support/TemporaryFolder.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-host/PluginManifest.hpp"

namespace sorvenix::host::testing {

// The least that passes every rule of a new plug-in.
inline PluginManifest validManifest() {
  return PluginManifest{.id = "com.example.weather",
                        .name = "Weather",
                        .version = "1.0.2",
                        .protocol = 1,
                        .minimumHost = "1.2.0",
                        .executable = "bin/weather"};
}

// A bundle folder `name` in `folder` whose plugin.json is `json`.
inline std::string writeBundle(const sorvenix::testing::TemporaryFolder& folder, const std::string& name,
                               const std::string& json) {
  folder.write(name + "/plugin.json", json);
  return folder / name;
}

// What `body` throws as a PluginError: its description; "no error" when it
// throws nothing.
inline std::string pluginError(const std::function<void()>& body) {
  try {
    body();
  } catch (const PluginError& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace sorvenix::host::testing
