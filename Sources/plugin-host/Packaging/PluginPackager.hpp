// PluginPackager: the developer's side of plug-ins, for `plugin new`,
// `plugin pack` and the build step of `plugin run`. It writes a new plug-in
// project (scaffold), builds, lays out, signs and verifies a bundle (pack),
// and packs a bundle into a ".sorplugin" archive (archive).
//
// A plug-in project is a CMake project built against the plug-in kit's SDK,
// a CMake package "SorvenixPluginKit" at the SDK path written into the
// project's CMakeLists.txt:
//   cmake -S <project> -B <project>/.build -DCMAKE_BUILD_TYPE=Release
//   cmake --build <project>/.build --target <product>
// The product lands in <project>/.build/release/, and the build embeds the
// project's Info.plist in the ELF section `.sorvenix_info`, where the
// signature check reads the bundle identifier (which must be the manifest
// id: the sandbox names the plug-in's container after it). Signing runs
// `sorvenix-codesign`, found beside the running program.
//
// Refusals are PluginError::invalid with localised texts; a tool that ends
// with another status than 0 throws "<tool name> <first argument>
// failed:\n<its output>". File-system errors are
// std::filesystem::filesystem_error. Nothing is undone after a failure,
// except that the temporary entitlements file is always removed, and pack
// never removes anything at its output path that is not a plug-in bundle.
//
// Threads: stateless and synchronous; tools block the caller; `log` runs
// on the caller's thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugin-host/PluginManifest.hpp"

namespace sorvenix::host {

struct PluginPackager {
  PluginPackager() = delete;

  // An entitlement's value: on (true), or a list of application ids.
  struct Entitlement {
    enum class Kind { on, apps };
    Kind kind = Kind::on;
    std::vector<std::string> apps;
    static Entitlement on() { return {}; }
    static Entitlement appList(std::vector<std::string> ids) { return {Kind::apps, std::move(ids)}; }
    friend bool operator==(const Entitlement&, const Entitlement&) = default;
  };
  using Entitlements = std::map<std::string, Entitlement>;

  static constexpr const char* cmakeTool = "/usr/bin/cmake";

  // Runs `tool` with `arguments` in `folder`, standard input inherited,
  // standard output and error collected together; returns the output when
  // it ends with status 0. Errors: the "failed" PluginError above;
  // std::system_error when the tool cannot be started.
  static std::string run(const std::string& tool, const std::vector<std::string>& arguments, const std::string& folder);

  // The signing tool: sorvenix-codesign beside the running program.
  static std::string codesignTool();

  // Writes a new project into `folder` (created with its parents):
  // plugin.json (pretty, sorted keys), Info.plist, CMakeLists.txt,
  // src/main.cpp and .gitignore. Refuses a folder that already holds a
  // plugin.json ("<folder> already has a plugin"), and a manifest that fails
  // a rule (a bad id or modifier), before anything is written.
  static void scaffold(const std::string& folder, const std::string& name, const std::string& id,
                       const std::string& modifier, const std::string& sdk);

  // Builds (unless `executable` is given), lays out, signs with `identity`
  // ("-" ad hoc, else an Ed25519 key file, whose signature then seals every
  // file of the bundle) and verifies the bundle at
  // `output` (else <source>/.build/<id>.sorvenixplugin); returns its path.
  static std::string pack(const std::string& source, const std::optional<std::string>& executable,
                          const std::optional<std::string>& output, const std::string& identity,
                          const std::function<void(const std::string&)>& log);

  // Packs `bundle` into `to`, else beside it with the extension
  // "sorplugin"; returns the archive's path.
  static std::string archive(const std::string& bundle, const std::optional<std::string>& to);

  // The name's lower case with every character that is neither a letter
  // nor a number turned into "-", runs of "-" collapsed and trimmed;
  // "plugin" when nothing is left. "My Weather!" gives "my-weather".
  static std::string executableName(const std::string& name);

  // An XML property list of CFBundleIdentifier and CFBundleName.
  static std::string infoPlist(const std::string& id, const std::string& name);

  // The App Sandbox always; network, calendars, contacts and Apple events
  // (with the applications, in manifest order) as the manifest's access
  // declares them.
  static Entitlements entitlements(const PluginManifest& manifest);

  // `entitlements` as an XML property list (on as true, apps as an array).
  static std::string entitlementsPlist(const Entitlements& entitlements);

  // The manifest a new project starts with.
  static PluginManifest newManifest(const std::string& name, const std::string& id, const std::string& modifier);
};

}  // namespace sorvenix::host
