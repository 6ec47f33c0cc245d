/*
 * Reads desktop entry files for their names, resolved path and date, and matches running
 * applications to installed ones. read starts with the file's own name, then takes the names
 * without a language and those of the languages given, in that order. running looks up the
 * resolved paths of the running files in a map to index paths; its cache belongs to the caller and
 * is changed by the call.
 */
#include "SorvenixCore/apps/AppNames.hpp"

#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace sorvenix::core {
namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// The path need not be canonical, as the source folder may be reached through links, hence the
// comparisons with fs::canonical below.
const std::string fixture =
    std::string(SORVENIX_SOURCE_DIR) + "/Tests/Platform/fixtures/applications/org.example.SoundStudio.desktop";

TEST(AppNames, NamesInOrderOfDiscoveryForTheUsersLanguages) {
  // sr_RS@latin finds its entry once the country is dropped, and zh_CN.UTF-8 once the codeset is.
  // As de_AT has already borrowed the GenericName of de, de itself adds just its Name, Tonstudio
  // Pro.
  const auto read = AppNames::read(fixture, {"de_AT", "sr_RS@latin", "de", "fr_FR", "zh_CN.UTF-8", "ja"});
  EXPECT_EQ(read.names, (Strings{
                            "org.example.SoundStudio",  // the file's name
                            "Sound Studio Pro",         // Name
                            "Audio Editor",             // GenericName
                            "Tonstudio Profi",          // de_AT
                            "Audiobearbeitung",         // de_AT falls back to de for GenericName
                            "Zvu\xc4\x8dni studio",     // sr@latin; de adds nothing new
                            "Tonstudio Pro",
                            "\xc3\x89"
                            "diteur audio",                                                  // fr
                            "\xe9\x9f\xb3\xe4\xb9\x90\xe5\xb7\xa5\xe4\xbd\x9c\xe5\xae\xa4",  // zh_CN; ja has none
                        }));
  EXPECT_EQ(read.resolved, fs::canonical(fixture).string());
  struct stat st {};
  ASSERT_EQ(lstat(fixture.c_str(), &st), 0);
  ASSERT_TRUE(read.modified);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*read.modified), st.st_mtim.tv_sec);
  EXPECT_EQ(AppNames::read(fixture, {}).names,
            (Strings{"org.example.SoundStudio", "Sound Studio Pro", "Audio Editor"}));
}

TEST(AppNames, CandidatesAreTrimmedStrippedAndKeptOnce) {
  sorvenix::testing::TemporaryFolder tmp;
  const std::string path = tmp.write("tool.desktop",
                                     "[Desktop Entry]\nType=Application\n"
                                     "Name=\\s Tool.desktop\\t\n"                  // escaped blanks around it
                                     "GenericName=\xe3\x80\x80tool\xe3\x80\x80\n"  // ideographic spaces
                                     "Name[de]=.desktop\n"                         // nothing left once stripped
                                     "Name[fr]=Tool\n"                             // already there
                                     "Name[it]=Strumento\\n\n");                   // a line break is no blank
  // Escapes are resolved before trimming, and the .desktop ending is cut after it, so the first
  // Name leaves Tool. Case counts when repeats are dropped: tool and Tool both stay.
  EXPECT_EQ(AppNames::read(path, {"de", "fr", "it"}).names, (Strings{"tool", "Tool", "Strumento\n"}));

  const auto missing = AppNames::read(tmp / "gone.desktop", {"de"});
  // A file that is not there still gives a name, taken from its path, but no date.
  EXPECT_EQ(missing.names, (Strings{"gone"}));
  EXPECT_EQ(missing.resolved, tmp / "gone.desktop");
  EXPECT_FALSE(missing.modified);
}

TEST(AppNames, ALinkResolvesToItsTarget) {
  sorvenix::testing::TemporaryFolder tmp;
  fs::create_symlink(fixture, tmp / "studio.desktop");
  const auto read = AppNames::read(tmp / "studio.desktop", {});
  EXPECT_EQ(read.names.front(), "studio");
  EXPECT_EQ(read.resolved, fs::canonical(fixture).string());
  struct stat st {};
  ASSERT_EQ(lstat((tmp / "studio.desktop").c_str(), &st), 0);  // the link's own date
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*read.modified), st.st_mtim.tv_sec);
}

TEST(AppNames, RunningApplicationsMapToIndexPathsAndTheCacheFollowsThem) {
  sorvenix::testing::TemporaryFolder tmp;
  const std::string link = tmp / "studio.desktop";
  fs::create_symlink(fixture, link);
  const std::string other = tmp.write("other.desktop", "[Desktop Entry]\n");
  // Keys are resolved paths and values index paths, so a file running through a link elsewhere is
  // still traced to the installed entry.
  const std::unordered_map<std::string, std::string> byBundle = {
      {fs::canonical(fixture).string(), "/usr/share/applications/org.example.SoundStudio.desktop"}};

  AppNames::ResolvedCache cache = {{"/stale.desktop", "/stale.desktop"}};
  auto running = AppNames::running(byBundle, cache, {link, other});
  EXPECT_EQ(running, (std::unordered_set<std::string>{"/usr/share/applications/org.example.SoundStudio.desktop"}));
  // Both running files are cached (the one not installed too); the stale one is gone.
  EXPECT_EQ(cache, (AppNames::ResolvedCache{{link, fs::canonical(fixture).string()}, {other, other}}));

  // A cached resolution is used as it is.
  cache[other] = fs::canonical(fixture).string();
  // On disk other.desktop resolves to itself, which is no key of the map, so the one hit must come
  // from the cached target.
  EXPECT_EQ(AppNames::running(byBundle, cache, {other}).size(), 1u);
  EXPECT_TRUE(AppNames::running(byBundle, cache, {}).empty());
  // Entries of files that no longer run are dropped, so with none running the cache empties.
  EXPECT_TRUE(cache.empty());
}

}  // namespace
}  // namespace sorvenix::core
