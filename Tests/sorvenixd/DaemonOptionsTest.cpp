/*
 * Checks how the daemon's command line is turned into an application identity and index settings,
 * or refused with a message. Each case passes its arguments and the running program's identity to
 * DaemonOptions::read, whose result tests false on refusal. Accepted cases compare the resulting
 * fields, and refused ones compare the exact fault text.
 */
#include "sorvenixd/DaemonOptions.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sorvenix::daemon {
namespace {

// The identity kept when no --app is given; its version "1.4" differs from the "dev" expected for
// a named application, so the two cannot be confused.
const app::AppIdentity current{"Sorvenix", "com.dravimo.sorvenix", "1.4", std::nullopt};

TEST(DaemonOptions, TakesTheApplicationAndIndexModesOptions) {
  const auto plain = DaemonOptions::read(std::vector<std::string>{}, current);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->app, current);
  EXPECT_EQ(plain->index.root, "/");
  EXPECT_TRUE(plain->index.watch);
  // Each application's index is its own, never index mode's.
  EXPECT_EQ(plain->index.indexURL, core::AppData::indexURL("Sorvenix"));
  EXPECT_NE(plain->index.indexURL, app::Options::defaultIndexPath());
  // Without --index, the index location follows the name in --app, even though --root comes first.
  const auto otherDefault = DaemonOptions::read(std::vector<std::string>{"--root", "/", "--app", "Other"}, current);
  ASSERT_TRUE(otherDefault);
  EXPECT_EQ(otherDefault->index.indexURL, core::AppData::indexURL("Other"));

  const auto other =
      DaemonOptions::read(std::vector<std::string>{"--index", "/tmp/x.bin", "--app", "Other", "--root", "/",
                                                   "--no-watch", "--threads", "2", "--rebuild"},
                          current);
  ASSERT_TRUE(other);
  // The identity mcp --app gives the same name, so both find one bus name and data folder.
  EXPECT_EQ(other->app, (app::AppIdentity{"Other", "com.dravimo.sorvenix", "dev", std::nullopt}));
  // --index wins, also given before --app.
  EXPECT_EQ(other->index.indexURL, "/tmp/x.bin");
  EXPECT_FALSE(other->index.watch);
  EXPECT_TRUE(other->index.rebuild);
  EXPECT_EQ(other->index.threads, 2);
}

// Each refusal names its fault, except a request for help.
TEST(DaemonOptions, RefusesWhatItCannotServeAndSaysWhy) {
  // Every row needs at least one argument, because the failure message prints the first. The --app
  // rows cover a missing name, an empty one, the parent folder and a name with a slash.
  const struct {
    std::vector<std::string> arguments;
    std::string fault;
  } refused[] = {
      {{"--app"}, "--app needs a name that can be a folder name"},
      {{"--app", ""}, "--app needs a name that can be a folder name"},
      {{"--app", ".."}, "--app needs a name that can be a folder name"},
      {{"--app", "a/b"}, "--app needs a name that can be a folder name"},
      {{"--limit", "5"}, "--limit is not a daemon option: only index mode (sorvenix-cli) prints result lines"},
      {{"--root"}, "--root needs a folder"},
      {{"--threads", "many"}, "--threads needs a whole number, not \"many\""},
      {{"search"}, "unexpected argument search"},
      {{"--foo"}, "unknown option --foo"},
      {{"--help"}, ""},
  };
  for (const auto& c : refused) {
    // Starts as a text no row expects, so the --help row passes only if read itself empties the
    // fault.
    std::string fault = "unset";
    EXPECT_FALSE(DaemonOptions::read(c.arguments, current, &fault)) << c.arguments.front();
    EXPECT_EQ(fault, c.fault);
  }
}

}  // namespace
}  // namespace sorvenix::daemon
