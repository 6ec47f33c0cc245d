// The built-in plug-ins as the host loads them: each bundle's plugin.json
// passes every rule a new plug-in must pass, names a program that exists
// beside the others, and that program's embedded Info.plist carries the
// plug-in's id.
#include "Platform/Security/Signatures/EmbeddedInfo.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "plugin-host/PluginManifest.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace sorvenix::host {
namespace {

struct BuiltIn {
  const char* bundle;
  const char* id;
  const char* kind;
  const char* command;
};

TEST(BuiltInPlugins, ManifestsPassTheRulesAndMatchTheirPrograms) {
  const BuiltIn builtIns[] = {
      {"Notes.sorvenixplugin", "com.dravimo.notes", "note", "sync"},
      {"SystemSettings.sorvenixplugin", "com.dravimo.settings", "setting", "read"},
  };
  for (const BuiltIn& builtIn : builtIns) {
    SCOPED_TRACE(builtIn.bundle);
    const PluginManifest manifest = PluginManifest::load(std::string(SORVENIX_BUILTIN_BUNDLES) + "/" + builtIn.bundle);
    EXPECT_NO_THROW(manifest.validate(core::Query::reservedModifiers(), false));
    EXPECT_EQ(manifest.id, builtIn.id);
    EXPECT_EQ(manifest.enabledByDefault, true);
    ASSERT_TRUE(manifest.provides && manifest.provides->size() == 1);
    EXPECT_EQ(manifest.provides->front().kind, builtIn.kind);
    ASSERT_TRUE(manifest.commands && manifest.commands->size() == 1);
    EXPECT_EQ(manifest.commands->front().id, builtIn.command);

    const std::string program =
        std::string(SORVENIX_PROGRAMS) + "/" + std::filesystem::path(manifest.executable).filename().string();
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << program;
    const std::optional<boost::json::object> info = platform::security::readEmbeddedInfo(fd);
    ::close(fd);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->at("CFBundleIdentifier"), builtIn.id);
  }
}

}  // namespace
}  // namespace sorvenix::host
