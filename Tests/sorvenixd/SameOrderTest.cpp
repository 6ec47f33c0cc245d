// Index mode and the agent service order alike: one table of queries, run
// through sorvenix-cli's REPL and through sorvenixd's agent.search over the
// same home, lists the same paths in the same order. The home has what the
// ranking adds to the names: a file used lately (recently-used.xbel), an
// installed application known by another name, and a path chosen before
// for a query (the application's learned choices).
#include <ctime>

#include "DaemonFixture.hpp"

namespace sorvenix::daemon::testing {
namespace {

using namespace std::chrono_literals;
using Paths = std::vector<std::string>;

// The result paths the REPL printed for each query, in the order asked:
// a summary line starts each query's lines, the paths follow (tier tags and
// a folder's "/" taken off).
std::vector<Paths> replPaths(const std::string& output) {
  std::vector<Paths> queries;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with("  ")) {
      queries.emplace_back();
      continue;
    }
    if (line.starts_with("  ... ") || queries.empty()) continue;
    line.erase(0, 2);
    if (line.starts_with("[")) line.erase(0, line.find("] ") + 2);
    if (line.size() > 1 && line.ends_with('/')) line.pop_back();
    queries.back().push_back(line);
  }
  return queries;
}

// "YYYY-MM-DDTHH:MM:SSZ" of now.
std::string nowText() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

class SameOrder : public DaemonTest {};

TEST_F(SameOrder, IndexModeAndTheAgentServiceListAQueryAlike) {
  const std::string home = home_.path();
  for (const char* file : {"docs/report.txt", "docs/report-draft.txt", "docs/old-report.txt", "docs/notes-alpha.txt",
                           "docs/notes-beta.txt", "archive/report.txt", "notes/report/summary.md"}) {
    home_.write(file, "x");
  }
  home_.write(".local/share/applications/quill.desktop", "[Desktop Entry]\nType=Application\nName=Paper Reader\n");
  home_.write(".local/share/recently-used.xbel",
              "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n<bookmark href=\"file://" + home +
                  "/docs/report.txt\" visited=\"" + nowText() + "\"/>\n</xbel>\n");
  daemon_.setDefaults(R"({"allowAIAgents": true, "agentHiddenFolders": [], "queryChoices": {"notes": {"paths": {")" +
                      home + R"(/docs/notes-beta.txt": 1}, "used": 0}}})");
  daemon_.withoutBuiltIns();
  const std::vector<std::string> queries = {"report", "notes", "paper", "report txt", "*.txt", "rep"};

  std::string input;
  for (const std::string& query : queries) input += query + "\n";
  sorvenix::testing::ChildProcess repl(SORVENIX_CLI,
                                       {"--root", home, "--index", home_ / "index-mode.bin", "--no-watch", "--limit",
                                        "100"},
                                       daemon_.environment());
  repl.write(input);
  ASSERT_EQ(repl.finish(), 0) << repl.error;
  const std::vector<Paths> expected = replPaths(repl.output);
  ASSERT_EQ(expected.size(), queries.size()) << repl.output;

  const auto running = daemon_.start(home);
  ASSERT_TRUE(daemon_.readyStatus()) << running->error;
  const auto connection = agent::AgentSocketClient::connect(daemon_.socket());
  ASSERT_TRUE(connection);
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const auto found = connection->request<agent::AgentSearchResult>(
        agent::AgentProtocol::search, agent::AgentSearchParams{queries[i], 100, std::nullopt}, 20s);
    Paths paths;
    for (const agent::AgentFile& item : found.items) paths.push_back(item.path);
    EXPECT_EQ(paths, expected[i]) << queries[i];
  }
  // What the ranking adds shows: the learned choice, the application by its
  // other name, the file used lately ahead of its equals (and of the folder).
  EXPECT_EQ(expected[1].front(), home + "/docs/notes-beta.txt");
  EXPECT_EQ(expected[2], Paths{home + "/.local/share/applications/quill.desktop"});
  EXPECT_EQ(expected[0].front(), home + "/docs/report.txt");
  connection->close();
  running->signal(SIGTERM);
  EXPECT_EQ(running->wait(), 0) << running->error;
}

}  // namespace
}  // namespace sorvenix::daemon::testing
