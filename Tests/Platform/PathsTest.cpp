#include "Platform/Paths/Paths.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace sorvenix::platform::paths {
namespace {

// Sets environment variables for one test and restores them after.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    const char* old = getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1); else unsetenv(it->first.c_str());
    }
  }
 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Paths, XdgFoldersAndTheirDefaults) {
  ScopedEnv env;
  env.set("HOME", "/home/ana");
  struct Row { const char* var; const char* value; std::string (*fn)(); const char* expected; };
  const Row rows[] = {
      {"XDG_DATA_HOME", nullptr, dataHome, "/home/ana/.local/share"},
      {"XDG_DATA_HOME", "", dataHome, "/home/ana/.local/share"},
      {"XDG_DATA_HOME", "relative/x", dataHome, "/home/ana/.local/share"},
      {"XDG_DATA_HOME", "/data", dataHome, "/data"},
      {"XDG_CACHE_HOME", nullptr, cacheHome, "/home/ana/.cache"},
      {"XDG_CACHE_HOME", "/c", cacheHome, "/c"},
      {"XDG_CONFIG_HOME", nullptr, configHome, "/home/ana/.config"},
      {"XDG_CONFIG_HOME", "/cfg", configHome, "/cfg"},
  };
  for (const Row& r : rows) {
    ScopedEnv inner;
    inner.set(r.var, r.value);
    EXPECT_EQ(r.fn(), r.expected) << r.var << "=" << (r.value ? r.value : "(unset)");
  }
  EXPECT_EQ(home(), "/home/ana");
}

TEST(Paths, HomeFallsBackToPasswordDatabase) {
  ScopedEnv env;
  env.set("HOME", nullptr);
  EXPECT_EQ(home().front(), '/');
}

TEST(Paths, PrivateTemporaryFolderIsCreatedAndChecked) {
  auto base = std::filesystem::temp_directory_path() / ("paths-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(base);
  ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", base.c_str());

  auto folder = privateTemporaryFolder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, (base / "sorvenix").string());
  struct stat st {};
  ASSERT_EQ(lstat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  chmod(folder->c_str(), 0755);  // open to others: refused
  EXPECT_FALSE(privateTemporaryFolder().has_value());

  std::filesystem::remove(*folder);
  std::filesystem::create_directory_symlink(base, *folder);  // a link: refused
  EXPECT_FALSE(privateTemporaryFolder().has_value());
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace sorvenix::platform::paths
