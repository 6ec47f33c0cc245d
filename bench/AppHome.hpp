// What the benchmarks that run sorvenixd share: a home folder of its own in
// a private temporary folder (its XDG folders, the application's defaults
// allowing agents, optionally the built-in plug-ins switched off), the
// programs beside the benchmark, and line I/O on pipes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace sorvenix::bench {

// A program beside this benchmark (they all land in build/bin).
inline std::string besideThisProgram(const std::string& name) {
  return (std::filesystem::canonical("/proc/self/exe").parent_path() / name).string();
}

// One line from fd (without the line feed); empty at the end.
inline std::string readLine(int fd, std::string& buffer) {
  for (;;) {
    if (const auto newline = buffer.find('\n'); newline != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      return line;
    }
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return {};
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

inline void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

class AppHome {
 public:
  // Agents may search; `hidden` are the folders they never see.
  AppHome(const std::vector<std::string>& hidden, bool builtInPlugins) {
    char pattern[] = "/tmp/bench-app-home-XXXXXX";
    folder = ::mkdtemp(pattern);
    std::string list;
    for (const std::string& path : hidden) list += (list.empty() ? "\"" : ",\"") + path + "\"";
    write(".config/com.dravimo.sorvenix.json", "{\"allowAIAgents\":true,\"agentHiddenFolders\":[" + list + "]}");
    if (!builtInPlugins) {
      write(".local/share/Sorvenix/Plugins/state.json",
            R"({"disabled":["com.dravimo.calendar","com.dravimo.notes","com.dravimo.settings"],"settings":{}})");
    }
  }
  ~AppHome() { std::filesystem::remove_all(folder); }
  AppHome(const AppHome&) = delete;
  AppHome& operator=(const AppHome&) = delete;

  // The user's variables of this home ("NAME=value"), with no session bus
  // unless one is given.
  std::vector<std::string> variables(const std::string& busAddress = "") const {
    return {"HOME=" + folder, "XDG_DATA_HOME=" + folder + "/.local/share", "XDG_CACHE_HOME=" + folder + "/.cache",
            "XDG_CONFIG_HOME=" + folder + "/.config",
            "DBUS_SESSION_BUS_ADDRESS=" + (busAddress.empty() ? "unix:path=" + folder + "/no-bus" : busAddress)};
  }

  // This process's environment with variables() in place of its own.
  std::vector<std::string> environment(const std::string& busAddress = "") const {
    std::vector<std::string> mine = variables(busAddress);
    std::vector<std::string> all;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('=') + 1);
      bool replaced = false;
      for (const std::string& own : mine) replaced = replaced || own.starts_with(name);
      if (!replaced) all.push_back(text);
    }
    all.insert(all.end(), mine.begin(), mine.end());
    return all;
  }

  std::string socket() const { return folder + "/.local/share/Sorvenix/agent.sock"; }
  std::string lockFile() const { return folder + "/.local/share/Sorvenix/sorvenixd.lock"; }

  std::string folder;

 private:
  void write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path path = folder + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
};

}  // namespace sorvenix::bench
