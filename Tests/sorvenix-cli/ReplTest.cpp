#include <gtest/gtest.h>

#include <optional>

#include "sorvenix-cli/Repl.hpp"

namespace sorvenix::cli {
namespace {

TEST(Repl, SleepSecondsAreAWholeFiniteDecimalNumber) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"0.5", 0.5},          {"2", 2.0},           {"1e-2", 0.01},        {"+.25", 0.25},
      {"-1", -1.0},          {"", std::nullopt},   {" 1", std::nullopt},  {"1 ", std::nullopt},
      {"x", std::nullopt},   {"1s", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"1e999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sleepSeconds(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(Repl, TierTagsLineUp) {
  for (const std::string_view tag : Repl::tierTags) EXPECT_EQ(tag.size(), 6u);
  EXPECT_EQ(Repl::tierTags[0], "exact ");
  EXPECT_EQ(Repl::tierTags[3], "suffix");
}

}  // namespace
}  // namespace sorvenix::cli
