// The host handle: status de-duplication, item publishing, both roads of
// file copies, and process notifications that come before their handle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "PeerLink.hpp"
#include "Support/ScopedEnv.hpp"
#include "plugin-kit/plugin/SorvenixHost.hpp"

namespace sorvenix::kit {
namespace {

using testing::parsed;
using testing::PeerLink;

// Returns the real folder name: mkdtemp replaces the six X characters inside the string's own
// buffer, which is why data() of a non-const string is passed. Each test removes its folder at its
// end.
std::string makeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kit-host-XXXXXX").string();
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  return pattern;
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the bytes are
// there for whatever reads the file next.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path) << bytes; }
// A file that cannot be opened reads as an empty string, so compare the result with non-empty
// contents.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The link is declared before the host because the host is built from the link's connection, and
// members are made in that order and destroyed in reverse. The connection starts in the
// constructor body, once both exist.
struct HostOverPipes {
  PeerLink link;
  SorvenixHost host{link.connection};
  HostOverPipes() { link.connection->start(); }
};

TEST(SorvenixHost, StatusIsSentOnlyWhenItChanges) {
  HostOverPipes h;
  const StatusItem row{"Notes", "12"};
  StatusItem warned = row;
  warned.tone = "warning";
  h.host.status({row});  // no "panel" capability: nothing
  h.host.setHostCapabilities({"panel"});
  struct Step {
    std::vector<StatusItem> items;
    std::vector<std::string> disabled;
    std::optional<std::string> sent;  // the params sent, or nothing
  };
  // Each step is judged against the one before it. Four of the six are sent: the tone alone makes
  // a difference, and so does the disabled list alone, as when "x" is added in the fourth step and
  // taken away in the last. An empty disabled list is left out of the JSON.
  const std::vector<Step> steps = {
      {{row}, {}, R"({"items":[{"label":"Notes","value":"12"}]})"},
      {{row}, {}, std::nullopt},
      {{warned}, {}, R"({"items":[{"label":"Notes","value":"12","tone":"warning"}]})"},
      {{warned}, {"x"}, R"({"items":[{"label":"Notes","value":"12","tone":"warning"}],"disabled":["x"]})"},
      {{warned}, {"x"}, std::nullopt},
      {{warned}, {}, R"({"items":[{"label":"Notes","value":"12","tone":"warning"}]})"},
  };
  // All the calls are made before any line is read. A message sent for a step that expects none
  // would then be read in place of the next expected one and fail that comparison.
  for (const Step& step : steps) h.host.status(step.items, step.disabled);
  for (const Step& step : steps) {
    if (!step.sent) continue;
    EXPECT_EQ(h.link.nextMessage(), parsed(R"({"jsonrpc":"2.0","method":"status","params":)" + *step.sent + "}"));
  }
  // Catches a surplus message after the last step, which the comparisons above cannot see.
  EXPECT_FALSE(h.link.nextLine(std::chrono::milliseconds(100)).has_value());
}

TEST(SorvenixHost, ItemsNeedTheirCapabilityAndSendAllOnlyWhenTrue) {
  HostOverPipes h;
  h.host.items({Item{"1", "note", "a"}}, {}, true);  // no capability: nothing
  h.host.setHostCapabilities({"items"});
  h.host.items({Item{"1", "note", "a"}}, {"2"}, false);
  h.host.items({}, {}, true);
  // Progress and log lines are expected below although "items" is the only capability set.
  h.host.progress(3, 10);
  h.host.log("hello", "info");
  // Finding the removal of "2" in the first message also shows that the call made before the
  // capability was set sent nothing. "all" is absent here since it was false.
  EXPECT_EQ(h.link.nextMessage().at("params"),
            parsed(R"({"upsert":[{"id":"1","kind":"note","title":"a"}],"remove":["2"]})"));
  EXPECT_EQ(h.link.nextMessage().at("params"), parsed(R"({"upsert":[],"remove":[],"all":true})"));
  EXPECT_EQ(h.link.nextMessage().at("params"), parsed(R"({"done":3,"total":10})"));
  EXPECT_EQ(h.link.nextMessage().at("params"), parsed(R"({"level":"info","message":"hello"})"));
  h.host.partialResults({ResultItem{.path = "/x"}});  // not within a query: nothing
  EXPECT_FALSE(h.link.nextLine(std::chrono::milliseconds(100)).has_value());
}

TEST(SorvenixHost, CopiesAreMadeHereKeyedAsRequested) {
  const std::string root = makeTempFolder();
  std::filesystem::create_directories(root + "/home");
  sorvenix::testing::ScopedEnv env;
  env.set("HOME", root + "/home");
  env.set("XDG_RUNTIME_DIR", root);
  env.set("APP_SANDBOX_CONTAINER_ID", nullptr);
  writeFile(root + "/home/notes.db", "database");
  writeFile(root + "/notes.db-wal", "log");

  HostOverPipes h;
  // The missing file is left out of the result without failing the call. Keys keep the spelling of
  // the request, so "~/notes.db" stays as it is although its bytes come from the HOME set above.
  const auto copies = h.host.copies({"~/notes.db", root + "/notes.db-wal", root + "/missing"});
  const std::string folder = root + "/sorvenix/sorvenix-copies";
  EXPECT_EQ(copies, (std::map<std::string, std::string>{{"~/notes.db", folder + "/notes.db"},
                                                        {root + "/notes.db-wal", folder + "/notes.db-wal"}}));
  EXPECT_EQ(readFile(folder + "/notes.db"), "database");
  EXPECT_EQ(readFile(folder + "/notes.db-wal"), "log");
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode; what remains must give access to the owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Each call starts from an empty folder; a name met twice fails the call.
  EXPECT_EQ(h.host.copies({root + "/notes.db-wal"}).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder + "/notes.db"));
  EXPECT_THROW(h.host.copies({"~/notes.db", "~/notes.db"}), std::system_error);
  // Discarding takes away the folder itself, not just the files in it.
  h.host.discardCopies();
  EXPECT_FALSE(std::filesystem::exists(folder));
  std::filesystem::remove_all(root);
}

TEST(SorvenixHost, CopiesInASandboxComeFromTheHost) {
  const std::string root = makeTempFolder();
  std::filesystem::create_directories(root + "/container-tmp");
  std::filesystem::create_directories(root + "/host");
  writeFile(root + "/host/_notes.db", "host copy");
  sorvenix::testing::ScopedEnv env;
  env.set("APP_SANDBOX_CONTAINER_ID", "com.example");
  env.set("TMPDIR", root + "/container-tmp");

  HostOverPipes h;
  // copies() waits for the host's answer, so it runs on another thread while this one plays the
  // host. Called directly, it would wait for a reply that the lines below had no chance to send.
  auto copies = std::async(std::launch::async, [&] { return h.host.copies({"~/notes.db"}); });
  const auto request = h.link.nextMessage();
  EXPECT_EQ(request.at("method"), "host.copy");
  EXPECT_EQ(request.at("params"), parsed(R"({"paths":["~/notes.db"]})"));
  // The answer names the file by its full path, and that path becomes the key, unlike the local
  // case where the request's "~/notes.db" is kept. The copy keeps the host's file name,
  // "_notes.db".
  h.link.sendLine(R"({"jsonrpc":"2.0","id":)" + std::to_string(request.at("id").as_int64()) +
                  R"(,"result":{"files":[{"path":"/home/u/notes.db","copy":")" + root + R"(/host/_notes.db"}]}})");
  const std::string destination = root + "/container-tmp/sorvenix-copies/_notes.db";
  EXPECT_EQ(copies.get(), (std::map<std::string, std::string>{{"/home/u/notes.db", destination}}));
  EXPECT_EQ(readFile(destination), "host copy");
  // A second request with an empty list follows the copying. It gets no answer here, and
  // copies.get() has already returned, so copies() must not wait for one.
  const auto cleanup = h.link.nextMessage();
  EXPECT_EQ(cleanup.at("method"), "host.copy");
  EXPECT_EQ(cleanup.at("params"), parsed(R"({"paths":[]})"));
  std::filesystem::remove_all(root);
}

TEST(SorvenixHost, ProcessOutputWaitsForItsHandle) {
  HostOverPipes h;
  auto launched = std::async(std::launch::async, [&] { return h.host.launch("tool", "/cwd"); });
  const auto request = h.link.nextMessage();
  EXPECT_EQ(request.at("params"), parsed(R"({"launch":"tool","cwd":"/cwd"})"));
  // Output and exit reported before the answer has been filed.
  auto early = std::async(std::launch::async, [&] {
    h.host.processOutput(ProcessOutputParams{5, {"early"}});
    h.host.processExited(ProcessExitedParams{5, 3});
  });
  h.link.sendLine(R"({"jsonrpc":"2.0","id":)" + std::to_string(request.at("id").as_int64()) +
                  R"(,"result":{"handle":5,"command":"/bin/tool","cwd":"/cwd"}})");
  const auto process = launched.get();
  // Both calls must have finished before observe(), since seen is compared right after it: the
  // kept line and the exit status have to be handed over before observe() returns, output first.
  early.get();
  EXPECT_EQ(process->command(), "/bin/tool");
  std::vector<std::string> seen;
  process->observe([&](const std::string& line) { seen.push_back(line); },
                   [&](std::int32_t status) { seen.push_back("exit " + std::to_string(status)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"early", "exit 3"}));

  // A handle that is never filed is dropped after the wait.
  h.host.processOutput(ProcessOutputParams{6, {"lost"}});
  EXPECT_FALSE(h.link.nextLine(std::chrono::milliseconds(50)).has_value());
}

}  // namespace
}  // namespace sorvenix::kit
