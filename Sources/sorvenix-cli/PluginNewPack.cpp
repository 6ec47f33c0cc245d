// `sorvenix-cli plugin new` and `plugin pack`: the packager for the terminal.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/Paths.hpp"
#include "plugin-host/Packaging/PluginArchive.hpp"
#include "plugin-host/Packaging/PluginPackager.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-host/PluginManifest.hpp"
#include "sorvenix-cli/PluginCommand.hpp"

namespace sorvenix::cli {
namespace {

using platform::localization::localized;

// Absent and empty differ here: only an option that wasn't given is nullopt, so one given as an
// empty string is kept and value_or in the callers doesn't replace it.
std::optional<std::string> option(const PluginCommand::Options& options, const std::string& name) {
  const auto found = options.find(name);
  return found == options.end() ? std::nullopt : std::optional(found->second);
}

std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Two steps up from the program: /opt/x/bin/sorvenix-cli looks in
// /opt/x/lib/cmake/SorvenixPluginKit, then in /opt/x/sdk. With the kit in neither, the first path
// is returned all the same, unchecked, so that newProject has a folder to name in its error.
std::string PluginCommand::defaultSDK() {
  // bin/ of an installation, or of a build tree (whose kit is build/sdk).
  const std::optional<std::string> program = platform::paths::runningExecutable();
  const std::filesystem::path above = program ? std::filesystem::path(*program).parent_path().parent_path() : "/";
  const std::string installed = (above / "lib/cmake/SorvenixPluginKit").string();
  for (const std::string& folder : {installed, (above / "sdk").string()}) {
    // With an error code, a folder that is missing or can't be looked into counts as no kit
    // instead of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(folder + "/SorvenixPluginKitConfig.cmake", error)) return folder;
  }
  return installed;
}

// Keeps the first 12 ASCII letters in lower case and drops the rest: "My Plugin 2" gives
// "myplugin". The bytes of accented or non-Latin letters fall outside a-z, so a name without ASCII
// letters gives an empty string.
std::string PluginCommand::defaultModifier(const std::string& name) {
  std::string modifier;
  for (char c : name) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower >= 'a' && lower <= 'z' && modifier.size() < 12) modifier.push_back(lower);
  }
  return modifier;
}

void PluginCommand::newProject(const std::string& folder, const Options& options) {
  const std::optional<std::string> id = option(options, "--id");
  // Relies on usage() not returning: *id is read below without another check.
  if (!id) usage();
  const std::string name = option(options, "--name").value_or(lastComponent(folder));
  const std::string modifier = option(options, "--modifier").value_or(defaultModifier(name));
  const std::string sdk = option(options, "--sdk").value_or(defaultSDK());
  std::error_code error;
  // Checked before scaffold is called, so a wrong --sdk ends the command before the project is
  // made.
  if (!std::filesystem::is_regular_file(sdk + "/SorvenixPluginKitConfig.cmake", error)) {
    throw host::PluginError::invalid(
        localized("no Sorvenix package at {0}: pass --sdk <the sdk folder of a Sorvenix build>",
                  "plugin new: the SDK path holds no plug-in kit", {sdk}));
  }
  host::PluginPackager::scaffold(folder, name, *id, modifier, sdk);
  std::string text = localized("created {0}", "plugin new: the project folder", {folder});
  text += "\n  " +
          localized("{0}:<text> in Sorvenix goes to this plugin.", "plugin new: the plugin's modifier", {modifier});
  text += "\n  sorvenix-cli plugin run " + folder + "    " + localized("try it", "plugin new: what plugin run does");
  text += "\n  sorvenix-cli plugin pack " + folder + "   " +
          localized("make the bundle to install", "plugin new: what plugin pack does");
  // Read back from the new folder, so the note judges the keyword that plugin.json really holds.
  // It is only a note: the project stays.
  if (const auto note = keywordTakenNote(host::PluginManifest::load(folder))) text += "\n" + *note;
  std::printf("%s\n", text.c_str());
}

// One --output serves for either product, told apart by its name; at most one of the two is set,
// and the packager gets nullopt for the other.
PluginCommand::PackOutputs PluginCommand::packOutputs(const std::optional<std::string>& output) {
  if (!output) return {};
  if (host::PluginArchive::isArchive(*output)) return {std::nullopt, output};
  return {output, std::nullopt};
}

void PluginCommand::pack(const std::string& folder, const Options& options) {
  std::optional<std::string> output = option(options, "--output");
  // Has to come before the paths are made absolute, which would take "~" for a folder name.
  // "~/out" becomes the home folder plus "/out"; "~name/out" is left as it is.
  if (output && (*output == "~" || output->starts_with("~/"))) *output = platform::paths::home() + output->substr(1);
  std::optional<std::string> executable = option(options, "--executable");
  // Relative names are the caller's, whatever folder the packager works in.
  for (std::optional<std::string>* path : {&output, &executable}) {
    // Works on the text alone, so the file needn't exist yet: "../out/a" given in /work/p becomes
    // /work/out/a. An empty value is passed on empty.
    if (*path && !(*path)->empty()) **path = std::filesystem::absolute(**path).lexically_normal().string();
  }
  const std::string identity = option(options, "--sign").value_or("-");
  const PackOutputs outputs = packOutputs(output);
  const std::string bundle = host::PluginPackager::pack(
      folder, executable, outputs.bundle, identity, [](const std::string& line) { std::printf("%s\n", line.c_str()); });
  // Archives the bundle at the path pack returned, which holds whether or not --output named one.
  const std::string archive = host::PluginPackager::archive(bundle, outputs.archive);
  std::string text = localized("archive: {0}", "plugin pack: where the archive is", {archive});
  text += "\n  " + localized("share this file; sorvenix-cli plugin install FILE installs it",
                             "plugin pack: what to do with the archive");
  if (const auto note = keywordTakenNote(host::PluginManifest::load(bundle))) text += "\n" + *note;
  std::printf("%s\n", text.c_str());
}

}  // namespace sorvenix::cli
