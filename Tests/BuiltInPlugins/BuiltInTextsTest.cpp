// What the built-in plug-ins show a user of a machine without their sources
// (no calendar folder, no Notes database, no Settings bundles: most machines
// here): their manifests' texts, their status panels, the answers of their
// commands and their log lines name only what is here, and say where they
// looked.
#include "Support/ForeignNames.hpp"
#include "Support/PluginLines.hpp"
#include "Support/TemporaryFolder.hpp"
#include "plugin-host/PluginManifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace sorvenix::host {
namespace {

namespace json = boost::json;
using sorvenix::testing::PluginLines;

// The texts of a manifest that a user reads.
std::vector<std::string> manifestTexts(const PluginManifest& manifest) {
  std::vector<std::string> texts{manifest.name, manifest.summary.value_or("")};
  for (const PluginManifest::Command& command : manifest.commands.value_or(std::vector<PluginManifest::Command>{})) {
    texts.push_back(command.title);
    texts.push_back(command.note.value_or(""));
  }
  for (const PluginManifest::Setting& setting : manifest.settings.value_or(std::vector<PluginManifest::Setting>{})) {
    texts.push_back(setting.title.value_or(""));
    texts.push_back(setting.note.value_or(""));
  }
  return texts;
}

// The texts of the notifications a plug-in sent: status rows and log lines.
void addNotificationTexts(const std::vector<json::value>& notifications, std::vector<std::string>& texts) {
  for (const json::value& seen : notifications) {
    const json::object& message = seen.as_object();
    if (message.at("method") == "status") {
      for (const json::value& row : message.at("params").at("items").as_array()) {
        texts.emplace_back(row.at("label").as_string());
        texts.emplace_back(row.at("value").as_string());
      }
    } else if (message.at("method") == "log") {
      texts.emplace_back(message.at("params").at("message").as_string());
    }
  }
}

TEST(BuiltInPlugins, WithoutTheirSourcesTheySayWhatIsTrueHere) {
  sorvenix::testing::TemporaryFolder home;
  const std::vector<std::string> environment{"HOME=" + home.path(),
                                             "XDG_DATA_HOME=" + (home / ".local/share"),
                                             "XDG_CACHE_HOME=" + (home / ".cache"),
                                             "XDG_CONFIG_HOME=" + (home / ".config"),
                                             "SORVENIX_CALENDARS=",
                                             "SORVENIX_SETTINGS_FOLDERS=",
                                             "LANG=C.UTF-8",
                                             "LC_ALL=",
                                             "LC_MESSAGES=",
                                             "LANGUAGE="};
  const struct {
    const char* bundle;
    std::string looked;  // where it looked, which a status or a command's answer names
  } builtIns[] = {
      {"Calendar.sorvenixplugin", home / ".local/share/calendars"},
      {"Notes.sorvenixplugin", "~/Library/Group Containers/group.com.apple.notes/NoteStore.sqlite"},
      {"SystemSettings.sorvenixplugin", "/System/Library/ExtensionKit/Extensions"},
  };
  for (const auto& builtIn : builtIns) {
    SCOPED_TRACE(builtIn.bundle);
    const PluginManifest manifest = PluginManifest::load(std::string(SORVENIX_BUILTIN_BUNDLES) + "/" + builtIn.bundle);
    std::vector<std::string> texts = manifestTexts(manifest);
    PluginLines plugin(
        std::string(SORVENIX_PROGRAMS) + "/" + std::filesystem::path(manifest.executable).filename().string(),
        environment);
    plugin.initialize();
    std::int64_t id = 2;
    for (const PluginManifest::Command& command : manifest.commands.value_or(std::vector<PluginManifest::Command>{})) {
      const json::value reply = plugin.call(id++, "command.run", json::serialize(json::object{{"id", command.id}}));
      const auto [code, message] = sorvenix::testing::errorOf(reply);
      const std::string answer =
          code != 0 ? message : std::string(sorvenix::testing::resultOf(reply).at("message").as_string());
      texts.push_back(answer);
    }
    // A query waits for the read its start (or a command) began, whose status
    // comes before the answer: without it a slow read's status came too late.
    plugin.call(id++, "query", R"({"text":"x","limit":1})");
    addNotificationTexts(plugin.notifications, texts);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [&](const std::string& text) { return text.find(builtIn.looked) != std::string::npos; }))
        << "nothing says where it looked: " << builtIn.looked;
    sorvenix::testing::expectNoForeignNames(texts);
    EXPECT_EQ(plugin.finish(), 0);
  }
}

}  // namespace
}  // namespace sorvenix::host
