/*
 * Checks the search for settings links in the raw bytes of a program. SettingsCatalog::linksIn
 * scans bytes in memory and returns each distinct link once, prefix included;
 * SettingsCatalog::links does the search on a file given by its path.
 */
#include "SystemSettings/SettingsCatalog/ProgramLinks.hpp"

#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace sorvenix::settings {
namespace {

using sorvenix::testing::TemporaryFolder;
using Strings = std::vector<std::string>;

const std::string prefix = "x-apple.systempreferences:";

TEST(ProgramLinks, ALinkRunsOverPrintableASCIIButQuotes) {
  struct Row {
    const char* what;
    std::string bytes;
    Strings links;
  };
  // The search goes on after the end of a link, not inside it; otherwise the doubled prefix would
  // give a second, shorter link. Only whole links are compared for repeats, so "b?x" stands beside
  // "b".
  const Row rows[] = {
      {"NUL", "\x01\x02" + prefix + "com.apple.wifi" + std::string(1, '\0') + "tail", {prefix + "com.apple.wifi"}},
      {"space", prefix + "com.apple.wifi?Known Networks", {prefix + "com.apple.wifi?Known"}},
      {"double quote", "\"" + prefix + "a?b\"c", {prefix + "a?b"}},
      {"single quote", "'" + prefix + "a'c", {prefix + "a"}},
      {"DEL (127)",
       prefix + "a\x7F"
                "b",
       {prefix + "a"}},
      {"a byte above 127", prefix + "caf\xC3\xA9", {prefix + "caf"}},
      {"a tab", prefix + "a\tb", {prefix + "a"}},
      {"! and ~ continue", prefix + "!a~{}", {prefix + "!a~{}"}},
      {"the end of the file", "xx" + prefix + "com.apple.end", {prefix + "com.apple.end"}},
      {"the prefix alone", prefix + std::string(1, '\0') + prefix, {prefix}},
      {"a cut prefix", "x-apple.systempref", {}},
      {"a prefix inside a link is part of it", prefix + prefix + "a", {prefix + prefix + "a"}},
      {"duplicates once, in first-seen order",
       prefix + "b" + '\0' + prefix + "a" + '\0' + prefix + "b" + '\0' + prefix + "b?x",
       {prefix + "b", prefix + "a", prefix + "b?x"}},
      {"nothing", "no links here", {}},
      {"empty", "", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(SettingsCatalog::linksIn(row.bytes), row.links) << row.what;
}

TEST(ProgramLinks, ProgramFilesAreMappedAndUnreadableOnesHaveNone) {
  TemporaryFolder folder;
  std::string program(3 << 20, '\0');  // links spread over several pages
  program.replace(17, prefix.size() + 4, prefix + "one?");
  // The link starts five bytes before the 1 MiB mark and ends 24 after it, so it lies across a
  // page boundary.
  program.replace((1 << 20) - 5, prefix.size() + 3, prefix + "two");
  // This link ends with the file's last byte. No NUL follows, so the scan must stop by size.
  program.replace(program.size() - 3 - prefix.size(), prefix.size() + 3, prefix + "end");
  const std::string path = folder.write("Program", program);
  EXPECT_EQ(SettingsCatalog::links(path), (Strings{prefix + "one?", prefix + "two", prefix + "end"}));

  // POSIX mmap rejects a length of zero, which makes the empty file a case of its own.
  EXPECT_TRUE(SettingsCatalog::links(folder.write("Empty", "")).empty());
  EXPECT_TRUE(SettingsCatalog::links(folder / "Missing").empty());
  EXPECT_TRUE(SettingsCatalog::links(folder.folder("Folder")).empty());
}

}  // namespace
}  // namespace sorvenix::settings
