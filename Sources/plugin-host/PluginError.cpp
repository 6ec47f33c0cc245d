/*
 * Builds an error's localised description once, in the constructor, so that what() only hands out
 * a pointer to it and can be noexcept.
 */
#include "plugin-host/PluginError.hpp"

#include "Platform/Localization/Localized.hpp"

namespace sorvenix::host {
namespace {

using platform::localization::localized;

std::string describe(PluginError::Kind kind, const std::string& text) {
  switch (kind) {
    case PluginError::Kind::invalid:
      return localized("Invalid plugin: {0}", "An error: a plugin's bundle or manifest is not acceptable", {text});
    case PluginError::Kind::notSandboxed:
      return localized("Not sandboxed: {0}", "An error: a plugin's program lacks the sandbox entitlement", {text});
    case PluginError::Kind::launchFailed:
      return localized("Couldn't start the plugin: {0}", "An error: a plugin's program did not start", {text});
  }
  return text;
}

}  // namespace

// Members are initialised in the order the class declares them: description_ must stay last, since
// describe() reads the other two.
PluginError::PluginError(Kind kind, std::string text)
    : kind_(kind), text_(std::move(text)), description_(describe(kind_, text_)) {}

}  // namespace sorvenix::host
