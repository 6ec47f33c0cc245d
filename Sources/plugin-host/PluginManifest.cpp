#include "plugin-host/PluginManifest.hpp"

#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "plugin-host/BundleFiles.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-kit/Json.hpp"

namespace sorvenix::host {

PluginManifest PluginManifest::load(const std::string& bundle) {
  const std::optional<std::string> text = readBundleFile(bundle + "/" + std::string(fileName));
  if (!text) {
    throw PluginError::invalid(platform::localization::localized(
        "no plugin.json in {0}", "Plugin check: the bundle (its folder name) has no readable manifest",
        {platform::paths::lastPathComponent(bundle)}));
  }
  return parse(*text);
}

PluginManifest PluginManifest::parse(std::string_view text) {
  // Not localised: the description is the decoder's, in the file's own terms.
  const std::string prefix = std::string(fileName) + ": ";
  std::optional<boost::json::value> json = kit::parseJSON(text);
  if (!json) throw PluginError::invalid(prefix + std::string(notJSON));
  // Manifests written before versions were required still load; the
  // version rule then decides whether that is acceptable.
  if (boost::json::object* object = json->if_object(); object != nullptr && !object->contains("version")) {
    object->emplace("version", "");
  }
  try {
    return kit::decode<PluginManifest>(*json);
  } catch (const kit::RPCError& error) {
    throw PluginError::invalid(prefix + decodingProblem(error));
  }
}

}  // namespace sorvenix::host
