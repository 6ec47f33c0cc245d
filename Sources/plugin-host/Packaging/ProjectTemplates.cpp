/*
 * Builds the text of a new project's CMakeLists.txt and main.cpp by joining raw string literals
 * with the caller's values. Values for CMake pass through cmakeQuoted, while the name for the C++
 * source is flattened to one line because it lands in a comment. Nothing is written to disk here;
 * the functions only return strings.
 */
#include "plugin-host/Packaging/ProjectTemplates.hpp"

namespace sorvenix::host {

// Puts a backslash before each special character and copies the rest: a"b$c becomes a\"b\$c. The
// surrounding quotes are the caller's to supply.
std::string cmakeQuoted(const std::string& text) {
  std::string quoted;
  for (char c : text) {
    if (c == '\\' || c == '"' || c == '$') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted;
}

// The raw strings need the ~ delimiter because the cache help text contains a parenthesis followed
// by a quote, which would end a plain one. ${SORVENIX_SDK} stays a live variable, whereas a $
// inside `sdk` is escaped. LINK_DEPENDS makes an edited Info.plist relink the program, and the
// relink runs the POST_BUILD step that embeds it again.
std::string projectCMake(const std::string& executable, const std::string& sdk) {
  return R"~(cmake_minimum_required(VERSION 3.25)
# CMake target names are ASCII; the program keeps the plug-in's own name.
project(plugin LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

set(SORVENIX_SDK ")~" +
         cmakeQuoted(sdk) + R"~(" CACHE PATH "The plug-in kit (CMake package SorvenixPluginKit)")
find_package(SorvenixPluginKit REQUIRED PATHS "${SORVENIX_SDK}" NO_DEFAULT_PATH)

add_executable(plugin src/main.cpp)
target_link_libraries(plugin PRIVATE SorvenixPluginKit)
set_target_properties(plugin PROPERTIES
  OUTPUT_NAME ")~" +
         cmakeQuoted(executable) + R"~("
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/release"
  LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Info.plist")

# The Info.plist goes into the executable: the sandbox names the plugin's container after
# its bundle identifier (which must be the id in plugin.json).
add_custom_command(TARGET plugin POST_BUILD
  COMMAND "${CMAKE_OBJCOPY}" --add-section ".sorvenix_info=${CMAKE_CURRENT_SOURCE_DIR}/Info.plist"
          --set-section-flags .sorvenix_info=noload,readonly "$<TARGET_FILE:plugin>"
  VERBATIM)
)~";
}

// The generated query pages through host.files until no cursor comes back, or returns early once
// `limit` results are collected. Its rfind('/') + 1 also works for a path without a slash: npos +
// 1 wraps to 0, so the whole path is the file name.
std::string projectMain(const std::string& name, const std::string& modifier) {
  // The name goes into a comment line: a line break in it must not end the comment.
  std::string oneLine = name;
  for (char& c : oneLine) {
    // Replaced one for one, so a CR LF pair becomes two spaces.
    if (c == '\n' || c == '\r') c = ' ';
  }
  return "// " + oneLine + R"~(: answers ")~" + modifier + R"~(:<text>" in Sorvenix.
//
// The plugin runs in a sandbox and can't read your files itself: the host lists the
// plugin's files in scope (plugin.json's access.read) and extracts their text for it.
//   sorvenix-cli plugin run .     build, then try queries and file events here
//   sorvenix-cli plugin pack .    build the .sorvenixplugin bundle to install
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Text/Text.hpp"
#include "plugin-kit/plugin/PluginMain.hpp"
#include "plugin-kit/plugin/SorvenixPlugin.hpp"
#include "plugin-kit/tasks/Task.hpp"

using namespace sorvenix::kit;

class Plugin final : public SorvenixPlugin {
 public:
  std::vector<ResultItem> query(const std::string& text, std::int64_t limit, SorvenixHost& host) override {
    const std::string wanted = sorvenix::platform::text::lowercase(text);
    std::vector<ResultItem> results;
    std::optional<std::string> cursor;
    do {
      const HostFilesResult page = host.files(cursor, 1000);
      for (const HostFile& file : page.files) {
        const std::string fileName = file.path.substr(file.path.rfind('/') + 1);
        if (sorvenix::platform::text::lowercase(fileName).find(wanted) == std::string::npos) continue;
        results.push_back(ResultItem{.path = file.path, .score = 1});
        if (static_cast<std::int64_t>(results.size()) >= limit) return results;
      }
      checkCancellation();
      cursor = page.cursor;
    } while (cursor);
    return results;
  }

  // To index files yourself, declare "indexer" in plugin.json, build your index in
  // filesInitial, keep it current in filesChanged and check it in filesResync (see
  // Reconciler), with its data in the plugin's container (its home folder).
};

int main() { PluginMain::run(std::make_shared<Plugin>()); }
)~";
}

}  // namespace sorvenix::host
