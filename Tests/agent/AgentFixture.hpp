// A small real tree, its scanned index and an agent service over it, for the
// agent service's tests; and a plug-in host stand-in that answers from a
// table.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/scan/Scanner.hpp"
#include "agent/AgentService.hpp"

namespace sorvenix::agent::testing {

// A temporary folder, removed with the object.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "agent-test-XXXXXX").string();
    path = std::filesystem::canonical(::mkdtemp(pattern.data())).string();
  }
  ~TempTree() { std::filesystem::remove_all(path); }

  std::string operator/(const std::string& relative) const { return path + "/" + relative; }

  // Writes a file, creating the folders on the way.
  void write(const std::string& relative, const std::string& text = "") const {
    std::filesystem::create_directories(std::filesystem::path(*this / relative).parent_path());
    std::ofstream(*this / relative) << text;
  }
  void folder(const std::string& relative) const { std::filesystem::create_directories(*this / relative); }
  void link(const std::string& relative, const std::string& target) const {
    std::filesystem::create_symlink(target, *this / relative);
  }

  std::string path;
};

// What the stand-in plug-in host answers.
class FakePlugins : public AgentPlugins {
 public:
  std::set<std::string> modifierSet{"about", "app", "ext"};
  std::vector<kit::ResultItem> results;
  std::optional<kit::RPCError> failure;
  std::set<std::string> filesOff;                          // plug-in ids with files switched off
  std::set<std::pair<std::string, std::string>> readable;  // (address, plug-in)
  std::map<std::string, ShownItem> items;
  std::map<std::string, std::string> names;
  std::int64_t askedLimit = -1;

  std::set<std::string> modifiers() override { return modifierSet; }
  std::optional<Routed> route(std::string_view query) override {
    for (const std::string& m : modifierSet) {
      if (m != "app" && m != "ext" && query.starts_with(m + ":")) return Routed{m, std::string(query)};
    }
    return std::nullopt;
  }
  void query(const Routed&, std::int64_t limit, std::function<void(Outcome)> completion) override {
    askedLimit = limit;
    Outcome outcome{results, failure};
    std::thread([completion, outcome] { completion(outcome); }).detach();
  }
  bool readsFiles(const std::string& plugin) override { return !filesOff.contains(plugin); }
  bool canRead(const std::string& address, const std::string& plugin) override {
    return readable.contains({address, plugin});
  }
  std::optional<ShownItem> item(const std::string& address) override {
    const auto it = items.find(address);
    if (it == items.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> name(const std::string& plugin) override {
    const auto it = names.find(plugin);
    if (it == names.end()) return std::nullopt;
    return it->second;
  }
};

// A service over a scanned index of `tree`; the policy, readiness and the
// plug-ins are the fixture's fields, read at each request.
struct ServiceFixture {
  explicit ServiceFixture(const TempTree& tree, std::shared_ptr<AgentPlugins> plugins = nullptr) {
    index = std::make_shared<core::FileIndex>(tree.path);
    {
      core::Scanner scanner(*index, 2);  // takes the index lock itself
      scanner.scan({{tree.path, 0}});
    }
    auto state = this->state;
    service = std::make_shared<AgentService>(
        "Sorvenix", [index = index] { return index; }, [state] { return state->ready.load(); }, std::move(plugins),
        [state] {
          std::lock_guard guard(state->mutex);
          return state->policy;
        },
        [state](const std::string& line) {
          std::lock_guard guard(state->mutex);
          state->log.push_back(line);
        });
  }

  void setPolicy(bool enabled, std::vector<std::string> hidden = {}) {
    std::lock_guard guard(state->mutex);
    state->policy = {enabled, std::move(hidden)};
  }
  std::vector<std::string> log() {
    std::lock_guard guard(state->mutex);
    return state->log;
  }

  struct State {
    std::mutex mutex;
    AgentService::Policy policy{true, {}};
    std::vector<std::string> log;
    std::atomic<bool> ready{true};
  };
  std::shared_ptr<State> state = std::make_shared<State>();
  std::shared_ptr<core::FileIndex> index;
  std::shared_ptr<AgentService> service;
};

inline std::vector<std::string> pathsOf(const AgentSearchResult& result) {
  std::vector<std::string> paths;
  for (const AgentFile& file : result.items) paths.push_back(file.path);
  return paths;
}

}  // namespace sorvenix::agent::testing
