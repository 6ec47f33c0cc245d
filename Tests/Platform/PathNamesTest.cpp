/*
 * Runs the path-string functions over tables of input and expected text, one row per rule or edge
 * case, and prints the input of a row that fails. The home folder is passed in as an argument, so
 * those results do not depend on who runs the test. The last test needs a real folder and a
 * symbolic link, because resolving a path asks the file system.
 */
#include "Platform/Paths/PathNames.hpp"

#include <gtest/gtest.h>

#include "Support/TemporaryFolder.hpp"

namespace sorvenix::platform::paths {
namespace {

struct Case {
  std::string_view input;
  std::string_view expected;
};

TEST(PathNames, ExpandingTildeOnlyForTheUsersOwnHome) {
  const Case cases[] = {
      {"~", "/home/u"},
      {"~/", "/home/u/"},
      {"~/Documents", "/home/u/Documents"},
      {"~user/x", "~user/x"},
      {"/x/~/y", "/x/~/y"},
      {"a~", "a~"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(expandingTilde(c.input, "/home/u/"), c.expected) << c.input;
  // With "/" as home, the slash is the whole path: "~" must keep it, while "~/x" must not double
  // it into "//x".
  EXPECT_EQ(expandingTilde("~/x", "/"), "/x");
  EXPECT_EQ(expandingTilde("~", "/"), "/");
}

TEST(PathNames, StandardizedIsLexical) {
  const Case cases[] = {
      {"/a//b/./c/", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/..", "/"},      {"/../a", "/a"}, {"/", "/"}, {"//", "/"},
      {"a/./b", "a/b"},         {"a/../b", "a/../b"},  {"../a/", "../a"}, {".", ""},       {"", ""},
  };
  // ".." removes the name before it only in absolute paths and vanishes at the root; the relative
  // "a/../b" stays as it is.
  for (const Case& c : cases) EXPECT_EQ(standardized(c.input), c.expected) << c.input;
}

TEST(PathNames, AbbreviatingOnlyAWholeLeadingHome) {
  const Case cases[] = {
      {"/home/u", "~"},         {"/home/u/", "~/"},           {"/home/u/Music", "~/Music"},
      {"/home/u2", "/home/u2"}, {"/home/u2/x", "/home/u2/x"}, {"/srv/home/u/x", "/srv/home/u/x"},
      {"/home", "/home"},
  };
  // "/home/u2" begins with the text "/home/u" but is another folder, so a match must end at a
  // slash or at the end of the path.
  for (const Case& c : cases) EXPECT_EQ(abbreviatingWithTilde(c.input, "/home/u"), c.expected) << c.input;
  EXPECT_EQ(abbreviatingWithTilde("/home/u/x", "/home/u/"), "~/x");
  EXPECT_EQ(abbreviatingWithTilde("/etc", "/"), "/etc");
}

TEST(PathNames, LastPathComponent) {
  const Case cases[] = {
      {"/bin/bash", "bash"}, {"bash", "bash"}, {"/x/Weather.sorvenixplugin/", "Weather.sorvenixplugin"}, {"/", "/"},
      {"//", "/"},           {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lastPathComponent(c.input), c.expected) << c.input;
}

TEST(PathNames, PathExtensionOfTheLastComponent) {
  const Case cases[] = {
      {"/a/b.pdf", "pdf"}, {"/a/b.tar.gz", "gz"}, {"/a.d/README", ""}, {"/a/.profile", ""},
      {"/a/b.", ""},       {"/a/b.PDF/", "PDF"},  {"x.txt", "txt"},    {"", ""},
  };
  // A dot counts only inside the last component, neither first nor last in it, and the extension
  // keeps its case.
  for (const Case& c : cases) EXPECT_EQ(pathExtension(c.input), c.expected) << c.input;
}

TEST(PathNames, ResolvedFollowsLinksAndStandardizesWhatIsMissing) {
  testing::TemporaryFolder folder;
  // The temporary folder may itself lie behind a link, so the expected path is resolved too.
  const std::string real = resolved(folder.folder("real"));
  folder.link("link", real);
  EXPECT_EQ(resolved(folder / "link"), real);
  EXPECT_EQ(resolved(folder / "link/../real"), real);
  EXPECT_EQ(resolved("/nonexistent-sorvenix/./a//b/../c"), "/nonexistent-sorvenix/a/c");
}

}  // namespace
}  // namespace sorvenix::platform::paths
