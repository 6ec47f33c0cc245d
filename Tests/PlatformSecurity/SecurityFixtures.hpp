// Executables and keys for the signature and sandbox tests: copies of the
// small probe program, with an Info.plist embedded by objcopy as packagers
// embed it.
#pragma once

#include "ChildRun.hpp"
#include "Support/TemporaryFolder.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace sorvenix::testing {

inline std::string infoPlist(const std::string& bundleId) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>\n"
         "<key>CFBundleIdentifier</key><string>" +
         bundleId +
         "</string>\n"
         "<key>CFBundleName</key><string>Probe</string>\n"
         "</dict></plist>\n";
}

// Embeds `plistBytes` as the executable's info section.
inline bool embedInfo(const std::string& executable, const std::string& plistBytes) {
  const std::string plistPath = executable + ".Info.plist";
  { std::ofstream(plistPath, std::ios::binary) << plistBytes; }
  const ChildResult objcopy =
      runChild({"/usr/bin/objcopy", "--add-section", ".sorvenix_info=" + plistPath, executable}, "");
  std::filesystem::remove(plistPath);
  return objcopy.exitedWith(0);
}

// A copy of the probe program at `relative` in `folder`, with an Info.plist
// naming `bundleId` embedded when one is given.
inline std::string makeExecutable(const TemporaryFolder& folder, const std::string& relative,
                                  const std::optional<std::string>& bundleId) {
  const std::string path = folder / relative;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::copy_file(SANDBOX_PROBE, path, std::filesystem::copy_options::overwrite_existing);
  if (bundleId && !embedInfo(path, infoPlist(*bundleId))) return {};
  return path;
}

}  // namespace sorvenix::testing
