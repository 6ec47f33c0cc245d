// Importer folders for tests: Info.plist declaring types and naming a
// factory, and the shared object linked from the test importer or a
// built-in one.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Platform/ContentTypes/ContentTypes.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::texthelper::testing {

inline constexpr const char* builtinImporters = SORVENIX_BUILTIN_IMPORTERS;

// An Info.plist in the XML form declaring `types` in one document type and
// `factory` as the importer type's one factory.
inline std::string importerInfoPlist(const std::vector<std::string>& types, const std::string& factory) {
  std::string list;
  for (const std::string& type : types) list += "<string>" + type + "</string>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
         "<key>CFBundleDocumentTypes</key><array><dict><key>LSItemContentTypes</key><array>" +
         list +
         "</array></dict></array>"
         "<key>CFPlugInFactories</key><dict><key>11111111-2222-3333-4444-555555555555</key><string>" +
         factory +
         "</string></dict>"
         "<key>CFPlugInTypes</key><dict><key>8b08c4bf-415b-11d8-b3f9-0003936726fc</key>"
         "<array><string>11111111-2222-3333-4444-555555555555</string></array></dict></dict></plist>";
}

// <folder>/<name>.mdimporter with that Info.plist; its shared object links
// to `sharedObject` unless that is empty. Returns the bundle's path.
inline std::string writeImporter(const std::string& folder, const std::string& name,
                                 const std::vector<std::string>& types, const std::string& factory = "TestEchoFactory",
                                 const std::string& sharedObject = SORVENIX_TEST_IMPORTER) {
  const std::string bundle = folder + "/" + name + ".mdimporter";
  std::filesystem::create_directories(bundle + "/Contents/Linux");
  std::ofstream(bundle + "/Contents/Info.plist") << importerInfoPlist(types, factory);
  if (!sharedObject.empty()) std::filesystem::create_symlink(sharedObject, bundle + "/Contents/Linux/" + name + ".so");
  return bundle;
}

// A copy of a built-in importer under another folder and name.
inline std::string copyBuiltinImporter(const std::string& builtin, const std::string& folder, const std::string& name) {
  const std::string from = std::string(builtinImporters) + "/" + builtin + ".mdimporter/Contents/";
  const std::string bundle = folder + "/" + name + ".mdimporter";
  std::filesystem::create_directories(bundle + "/Contents/Linux");
  std::filesystem::copy_file(from + "Info.plist", bundle + "/Contents/Info.plist");
  std::filesystem::copy_file(from + "Linux/" + builtin + ".so", bundle + "/Contents/Linux/" + name + ".so");
  return bundle;
}

// A made-up type tree: each type with its parent ("" for a root); a file's
// type comes from its extension.
class TreeContentTypes final : public platform::contenttypes::ContentTypes {
 public:
  TreeContentTypes(std::map<std::string, std::string> parents, std::map<std::string, std::string> extensions)
      : parents_(std::move(parents)), extensions_(std::move(extensions)) {}

  std::optional<std::string> ofFile(const std::string& path) const override {
    if (!std::filesystem::exists(path)) return std::nullopt;
    const auto found = extensions_.find(std::filesystem::path(path).extension().string());
    return found == extensions_.end() ? "application/octet-stream" : found->second;
  }
  std::optional<std::string> named(std::string_view identifier) const override {
    if (parents_.contains(std::string(identifier))) return std::string(identifier);
    return std::nullopt;
  }
  bool conforms(const std::string& type, const std::string& other) const override {
    for (std::string t = type; !t.empty(); t = parentOf(t)) {
      if (t == other) return true;
    }
    return false;
  }
  std::size_t supertypeCount(const std::string& type) const override {
    std::size_t count = 0;
    for (std::string t = parentOf(type); !t.empty(); t = parentOf(t)) ++count;
    return count;
  }

 private:
  std::string parentOf(const std::string& type) const {
    const auto found = parents_.find(type);
    return found == parents_.end() ? "" : found->second;
  }

  std::map<std::string, std::string> parents_;
  std::map<std::string, std::string> extensions_;
};

}  // namespace sorvenix::texthelper::testing
