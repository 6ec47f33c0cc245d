/*
 * Works out which program file stands for an installed plug-in.
 */
#include "plugin-host/InstalledPlugin.hpp"

namespace sorvenix::host {

std::string InstalledPlugin::executable() const {
  if (builtInExecutable) return *builtInExecutable;
  return bundle + "/" + manifest.executable;
}

}  // namespace sorvenix::host
