// Signed plug-in bundles and a stand-in host for the packaging tests.
//
// A bundle's program is a copy of /bin/true with an embedded Info.plist
// (objcopy into the ELF section the signature check reads), signed ad hoc
// or with an Ed25519 key made by openssl, so the checks run on real files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ManifestFixtures.hpp"
#include "Platform/Security/Signatures/Signer.hpp"
#include "Support/ShellCommand.hpp"
#include "Support/TemporaryFolder.hpp"
#include "plugin-host/Packaging/InstallHost.hpp"
#include "plugin-host/Packaging/PluginArchive.hpp"
#include "plugin-kit/Codec.hpp"

namespace sorvenix::host::testing {

namespace fs = std::filesystem;
using sorvenix::testing::shellQuoted;
using sorvenix::testing::TemporaryFolder;

inline void run(const std::string& command) {
  const auto result = sorvenix::testing::runShellCommand("(" + command + ") 2>&1");
  ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

// A new Ed25519 private key in PEM form, in `folder`.
inline std::string makeKey(const TemporaryFolder& folder, const std::string& name) {
  const std::string path = folder / name;
  run("openssl genpkey -algorithm ed25519 -out " + shellQuoted(path));
  return path;
}

inline std::string infoPlist(const std::string& id) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>" +
         id + "</string></dict></plist>\n";
}

// A program at `path` (a copy of `program`) that embeds an Info.plist for
// `id`, unsigned.
inline void writeProgram(const std::string& path, const std::string& id, const std::string& program = "/bin/true") {
  fs::create_directories(fs::path(path).parent_path());
  const std::string plist = path + ".plist";
  std::ofstream(plist) << infoPlist(id);
  run("objcopy --add-section .sorvenix_info=" + shellQuoted(plist) + " " + shellQuoted(program) + " " +
      shellQuoted(path));
  fs::remove(plist);
}

// Signs with the App Sandbox entitlement (and network when asked); identity
// "-" is ad hoc, else a key file. `bundle`: the folder to seal with it.
inline void sign(const std::string& program, const std::string& identity, bool network = false,
                 const std::optional<std::string>& bundle = std::nullopt) {
  boost::json::object entitlements{{"com.apple.security.app-sandbox", true}};
  if (network) entitlements["com.apple.security.network.client"] = true;
  platform::security::signExecutable({program, identity, entitlements, true, bundle});
}

// A signed bundle folder `<folder>/<name>` for `manifest`, its executable a
// copy of `program`; sealed whole when signed with a key, as the packager
// signs.
inline std::string makeBundle(const TemporaryFolder& folder, const std::string& name, const PluginManifest& manifest,
                              const std::string& identity = "-", const std::string& program = "/bin/true") {
  const std::string bundle = folder / name;
  fs::create_directories(bundle);
  std::ofstream(bundle + "/plugin.json") << *kit::encode(manifest);
  writeProgram(bundle + "/" + manifest.executable, manifest.id, program);
  sign(bundle + "/" + manifest.executable, identity, manifest.access && manifest.access->network.value_or(false),
       identity == "-" ? std::nullopt : std::optional(bundle));
  return bundle;
}

inline PluginManifest manifestOf(const std::string& id, const std::string& version, const std::string& modifier = "") {
  PluginManifest manifest = validManifest();
  manifest.id = id;
  manifest.version = version;
  if (!modifier.empty()) manifest.query = PluginManifest::QuerySpec{.modifier = modifier};
  return manifest;
}

// The names in a folder, sorted; empty when it does not exist.
inline std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The host as packaging sees it: installed plug-ins are the bundles in the
// directory (as a reload finds them) plus the built-in ones given; every
// call is written down.
class FakeHost : public InstallHost {
 public:
  explicit FakeHost(std::string directory) : directory_(std::move(directory)) {}

  std::string directory() const override { return directory_; }
  std::string hostVersion() const override { return version; }
  std::string language() const override { return hostLanguage; }
  void log(const std::string& line) override { logged.push_back(line); }

  std::vector<InstalledPlugin> installed() override {
    std::vector<InstalledPlugin> plugins = builtIns;
    for (const std::string& name : namesIn(directory_)) {
      if (!name.ends_with(".sorvenixplugin")) continue;
      const std::string bundle = directory_ + "/" + name;
      try {
        PluginManifest manifest = PluginManifest::load(bundle);
        if (const auto keyword = keywords.find(manifest.id); keyword != keywords.end() && manifest.query) {
          manifest.query->modifier = keyword->second;
        }
        plugins.push_back(InstalledPlugin{.manifest = std::move(manifest), .bundle = bundle, .enabled = true});
      } catch (const PluginError&) {
      }
    }
    return plugins;
  }

  void stop(const std::string& id) override { calls.push_back("stop " + id); }
  void reload() override { calls.push_back("reload"); }
  void updateInstalled(const std::string& id) override { calls.push_back("updateInstalled " + id); }
  void itemsGone(const std::string& id) override { calls.push_back("itemsGone " + id); }
  void forgetInState(const std::string& id) override { calls.push_back("forgetInState " + id); }
  void removeStoredItems(const std::string& id) override { calls.push_back("removeStoredItems " + id); }
  void removeSecrets(const std::string& id, const std::vector<std::string>& keys) override {
    std::string call = "removeSecrets " + id;
    for (const std::string& key : keys) call += " " + key;
    calls.push_back(call);
  }
  void itemsChanged(const std::string& id) override { calls.push_back("itemsChanged " + id); }

  std::string version = "1.2.0";
  std::string hostLanguage = "en";
  std::vector<InstalledPlugin> builtIns;
  std::map<std::string, std::string> keywords;  // id to the keyword a user chose
  std::vector<std::string> calls;
  std::vector<std::string> logged;

 private:
  std::string directory_;
};

}  // namespace sorvenix::host::testing
