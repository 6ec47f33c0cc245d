#include "SorvenixCore/support/ReleaseNotes.hpp"

#include <gtest/gtest.h>

namespace sorvenix::core {

// Readable failures: the versions as text.
void PrintTo(const ReleaseNotes& notes, std::ostream* out) {
  *out << "{" << notes.version << " date:" << notes.date.value_or("(none)");
  for (const auto& group : notes.groups) {
    *out << " [" << group.title.value_or("(none)") << ":";
    for (const auto& change : group.changes) *out << " <" << change << ">";
    *out << "]";
  }
  *out << "}";
}

namespace {

using Group = ReleaseNotes::Group;

const std::string worked =
    "What is new\n"
    "## 1.4.0 \u2014 2025-03-02\n"
    "### Search\n"
    "- Faster folder matching\n"
    "  across volumes\n"
    "* Fixed a crash\n"
    "## 1.3.2\n"
    "- Small fixes\n"
    "## 1.3.1 - unreleased\n"
    "### Notes\n";

TEST(ReleaseNotes, ParsesTheWorkedText) {
  const std::vector<ReleaseNotes> expected = {
      {"1.4.0", "2025-03-02", {Group{"Search", {"Faster folder matching across volumes", "Fixed a crash"}}}},
      {"1.3.2", std::nullopt, {Group{std::nullopt, {"Small fixes"}}}},
  };
  EXPECT_EQ(ReleaseNotes::parse(worked), expected);
  EXPECT_EQ(ReleaseNotes::section("1.3.2", worked), "- Small fixes");
  EXPECT_EQ(ReleaseNotes::section("1.4.0", worked),
            "### Search\n- Faster folder matching\n  across volumes\n* Fixed a crash");
  EXPECT_EQ(ReleaseNotes::section("1.3.1", worked), "### Notes");
  EXPECT_EQ(ReleaseNotes::section("2.0", worked), std::nullopt);
  EXPECT_EQ(ReleaseNotes::section("1.4", worked), std::nullopt);  // exact version only
}

TEST(ReleaseNotes, HeadingsDatesGroupsAndContinuations) {
  const std::string text =
      "## 2.0 \u2013 \u2014 -\n"  // only dashes: no date
      "- a\n"
      "\n"
      "\t continued after a blank line\n"  // a blank line does not end a change
      "#### deeper heading\n"
      "plain paragraph\n"
      "###\n"                         // no space: no group heading
      "### Empty\n"                   // an empty group stays in a kept version
      "   ##    3.0   May  2025  \n"  // indented heading: still a version here
      "\u00a0- no-break space is a blank\n"
      "##4.0\n"  // no space: no heading
      "## \n"    // no word: ignored
      "### Later\n"
      "* x\r\n"    // CR LF: an extra empty line, harmless
      "  y\u2028"  // a line separator ends the line
      "  z\n";
  const std::vector<ReleaseNotes> expected = {
      {"2.0", std::nullopt, {Group{std::nullopt, {"a continued after a blank line"}}, Group{"Empty", {}}}},
      {"3.0", "May 2025", {Group{std::nullopt, {"no-break space is a blank"}}, Group{"Later", {"x y z"}}}},
  };
  EXPECT_EQ(ReleaseNotes::parse(text), expected);
  // Indented headings are ordinary lines when cutting a section.
  EXPECT_NE(ReleaseNotes::section("2.0", text).value_or("").find("\n   ##    3.0   May"), std::string::npos);
  EXPECT_EQ(ReleaseNotes::section("3.0", text), std::nullopt);

  EXPECT_TRUE(ReleaseNotes::parse("").empty());
  EXPECT_TRUE(ReleaseNotes::parse("  continuation with nothing to continue\n## 1.0\n  nor here\n").empty());
  EXPECT_EQ(ReleaseNotes::section("1.0", "## 1.0\n \n\t\n## 2.0\n- x"), std::nullopt);  // blank section
}

TEST(ReleaseNotes, IsVersionBefore) {
  struct Row {
    const char* a;
    const char* b;
    bool before;
  };
  const Row rows[] = {
      {"1.2", "1.10", true},
      {"1.10", "1.2", false},
      {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false},
      {"1.9", "2", true},
      {"2.0rc", "2.0", false},  // both read as 2 and 0
      {"", "1", true},
      {"-1", "0", true},
      {"+1", "1", false},
      {"1..2", "1.3", true},                    // empty pieces are dropped
      {"1. 2", "1.1", true},                    // " 2" is no number
      {"1.99999999999999999999", "1.1", true},  // overflow reads as 0
      {"1.-9223372036854775808", "1.0", true},
      {"1.2.3", "1.2.3", false},
      {"0.0.1", "0.1", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ReleaseNotes::isVersion(row.a, row.b), row.before) << row.a << " before " << row.b;
  }
}

TEST(ReleaseNotes, IsDue) {
  const auto notes = ReleaseNotes::parse(worked);
  const auto without = ReleaseNotes::parse("## 1.3.2\n- Small fixes\n");
  EXPECT_TRUE(ReleaseNotes::isDue("1.4.0", "1.3.2", true, notes));
  EXPECT_TRUE(ReleaseNotes::isDue("1.4.0", std::nullopt, true, notes));
  EXPECT_FALSE(ReleaseNotes::isDue("1.4.0", "1.4.0", true, notes));
  EXPECT_FALSE(ReleaseNotes::isDue("1.4.0", "1.5", true, notes));
  EXPECT_FALSE(ReleaseNotes::isDue("1.4.0", "1.3.2", false, notes));
  EXPECT_FALSE(ReleaseNotes::isDue("v1.4.0", std::nullopt, true, ReleaseNotes::parse("## v1.4.0\n- x\n")));
  EXPECT_FALSE(ReleaseNotes::isDue("1.4.0", "1.3.2", true, without));
  EXPECT_FALSE(ReleaseNotes::isDue("", std::nullopt, true, notes));
  // A numeric first character need not be an ASCII digit.
  EXPECT_TRUE(ReleaseNotes::isDue("\u0661.0", std::nullopt, true, ReleaseNotes::parse("## \u0661.0\n- x\n")));
}

}  // namespace
}  // namespace sorvenix::core
