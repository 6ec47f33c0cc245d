// A bundle of test-plugin (beside the running benchmark) in a plug-ins
// folder, signed ad hoc with the App Sandbox entitlement, as the packager
// signs, so that it starts through the sandbox launcher.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Paths/Paths.hpp"
#include "Platform/Security/Signatures/Signer.hpp"

namespace sorvenix {

// `more`: manifest pairs (",\"key\":value...") after the executable.

inline bool installTestPlugin(const std::string& plugins, const std::string& id, const std::string& more) {
  const auto program = platform::paths::runningExecutable();
  if (!program) return false;
  const std::string source = std::filesystem::path(*program).parent_path() / "test-plugin";
  const std::string bundle = plugins + "/Test.sorvenixplugin";
  std::filesystem::create_directories(bundle + "/bin");
  std::ofstream(bundle + "/plugin.json") << "{\"id\":\"" << id
                                         << "\",\"name\":\"Test\",\"version\":\"1.0\",\"protocol\":1,"
                                            "\"executable\":\"bin/plugin\""
                                         << more << "}";
  const std::string executable = bundle + "/bin/plugin";
  std::filesystem::copy_file(source, executable, std::filesystem::copy_options::overwrite_existing);
  std::ofstream(executable + ".plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                          "<key>CFBundleIdentifier</key><string>"
                                       << id << "</string></dict></plist>";
  const std::string objcopy = "/usr/bin/objcopy --add-section .sorvenix_info=" + executable + ".plist " + executable;
  if (std::system(objcopy.c_str()) != 0) return false;
  boost::json::object entitlements;
  entitlements["com.apple.security.app-sandbox"] = true;
  platform::security::signExecutable({.executable = executable, .identity = "-", .entitlements = entitlements});
  return true;
}

}  // namespace sorvenix
