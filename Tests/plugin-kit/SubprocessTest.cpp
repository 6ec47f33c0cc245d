// Subprocess::run: output of both streams in order, statuses, failures to
// start, and no pipe end leaking into children started at the same time.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "plugin-kit/helpers/Subprocess.hpp"
#include "plugin-kit/tasks/Task.hpp"

namespace sorvenix::kit {
namespace {

Subprocess::Result shell(const std::string& script, const std::optional<std::string>& directory = std::nullopt,
                         bool noInput = true) {
  return Subprocess::run("/bin/sh", {"-c", script}, directory, noInput);
}

TEST(Subprocess, ReturnsStatusAndOutputInTheOrderWritten) {
  struct Case {
    std::string script;
    std::int32_t status;
    std::string output;
  };
  for (const Case& c : std::vector<Case>{
           {"printf a; printf b >&2; printf c", 0, "abc"},
           {"printf 'done'; exit 3", 3, "done"},
           {"printf 'a\\377\\300b'", 0,
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b"},
           {"kill -TERM $$", 15, ""},
           {"cat; printf end", 0, "end"},  // no input: end of file at once
           {"head -c 300000 /dev/zero", 0, std::string(300000, '\0')},
       }) {
    SCOPED_TRACE(c.script);
    const auto result = shell(c.script);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
  }
}

TEST(Subprocess, RunsInTheFolderGiven) {
  const std::string folder = std::filesystem::canonical(::testing::TempDir()).string();
  EXPECT_EQ(shell("pwd", folder).output, folder + "\n");
  // A relative program is found from this process's folder, not the child's.
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path("/bin");
  const auto result = Subprocess::run("sh", {"-c", "printf ok"}, folder, true);
  std::filesystem::current_path(here);
  EXPECT_EQ(result.output, "ok");
}

TEST(Subprocess, FailuresToStartThrow) {
  EXPECT_THROW(Subprocess::run("/nonexistent/program", {}), std::system_error);
  EXPECT_THROW(Subprocess::run("/etc/hostname", {}), std::system_error);
  EXPECT_THROW(shell("true", "/nonexistent/folder"), std::system_error);
}

TEST(Subprocess, ConcurrentRunsGetNoOtherDescriptors) {
  // A pipe end inherited by a sibling started meanwhile would hold that
  // run's output open for the sibling's life.
  const auto listing = [] { return Subprocess::run("/bin/ls", {"/proc/self/fd"}, std::nullopt, true); };
  // What a run started alone sees (0 to 2, the listing's own folder, and
  // whatever this test program was itself given).
  const std::string alone = listing().output;
  std::vector<Task<Subprocess::Result>> runs;
  for (int i = 0; i < 50; ++i) runs.push_back(startTask(listing));
  for (auto& run : runs) EXPECT_EQ(run.value().output, alone);
}

}  // namespace
}  // namespace sorvenix::kit
