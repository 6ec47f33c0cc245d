#include "sorvenixd/DaemonOptions.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sorvenix::daemon {
namespace {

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

TEST(DaemonOptions, RefusesWhatItCannotServe) {
  const std::vector<std::vector<std::string>> refused = {
      {"--app"},  {"--app", ""},         {"--app", ".."}, {"--app", "a/b"}, {"--limit", "5"},
      {"--root"}, {"--threads", "many"}, {"search"},      {"--help"},
  };
  for (const auto& arguments : refused) {
    EXPECT_FALSE(DaemonOptions::read(arguments, current)) << arguments.front();
  }
}

}  // namespace
}  // namespace sorvenix::daemon
