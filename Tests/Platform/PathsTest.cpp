/*
 * Checks where the path functions look for the user's folders, by changing environment variables
 * and comparing what comes back. The environment belongs to the whole process, so each test
 * changes it through a ScopedEnv that puts it back at the end of its scope. The last two tests
 * work with real folders: they point XDG_RUNTIME_DIR at a temporary folder and check which
 * "sorvenix" entry in it is created, reused or refused.
 */
#include "Platform/Paths/Paths.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "Support/TemporaryFolder.hpp"

namespace sorvenix::platform::paths {
namespace {

// Sets environment variables for one test and restores them after.
class ScopedEnv {
 public:
  // Saves the old value before each change, even when the same name is set twice. A null value
  // unsets the variable, which is a different case from setting it to "".
  void set(const char* name, const char* value) {
    const char* old = getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    // Undone newest first, so that a name set twice ends at its original value. After setting A=1
    // and then A=2 the list holds (original, 1); going forwards would leave A at 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  // nullopt stands for a variable that was not set, so that it is unset again and not left empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Paths, XdgFoldersAndTheirDefaults) {
  ScopedEnv env;
  env.set("HOME", "/home/ana");
  struct Row {
    const char* var;
    const char* value;
    std::string (*fn)();
    const char* expected;
  };
  // Unset, empty and relative values all give the default under HOME; an absolute path is taken as
  // it is.
  const Row rows[] = {
      {"XDG_DATA_HOME", nullptr, dataHome, "/home/ana/.local/share"},
      {"XDG_DATA_HOME", "", dataHome, "/home/ana/.local/share"},
      {"XDG_DATA_HOME", "relative/x", dataHome, "/home/ana/.local/share"},
      {"XDG_DATA_HOME", "/data", dataHome, "/data"},
      {"XDG_CACHE_HOME", nullptr, cacheHome, "/home/ana/.cache"},
      {"XDG_CACHE_HOME", "/c", cacheHome, "/c"},
      {"XDG_CONFIG_HOME", nullptr, configHome, "/home/ana/.config"},
      {"XDG_CONFIG_HOME", "/cfg", configHome, "/cfg"},
      {"XDG_STATE_HOME", nullptr, stateHome, "/home/ana/.local/state"},
      {"XDG_STATE_HOME", "/st", stateHome, "/st"},
  };
  for (const Row& r : rows) {
    // One per row, so the row's variable is restored before the next row sets its own.
    ScopedEnv inner;
    inner.set(r.var, r.value);
    EXPECT_EQ(r.fn(), r.expected) << r.var << "=" << (r.value ? r.value : "(unset)");
  }
  EXPECT_EQ(home(), "/home/ana");
}

TEST(Paths, DataDirsKeepTheirOrderWithoutEmptyEntriesOrTrailingSlashes) {
  const struct {
    const char* value;
    std::vector<std::string> expected;
  } rows[] = {
      {nullptr, {"/usr/local/share", "/usr/share"}},
      {"", {"/usr/local/share", "/usr/share"}},
      {"/b//::relative:/a/:/", {"/b", "relative", "/a", "/"}},
  };
  for (const auto& r : rows) {
    ScopedEnv env;
    env.set("XDG_DATA_DIRS", r.value);
    // In the last row "/b//" loses both slashes and the empty entry goes, but "/" stays whole.
    // Unlike the single folders above, a relative entry is kept.
    EXPECT_EQ(dataDirs(), r.expected) << (r.value ? r.value : "(unset)");
  }
}

TEST(Paths, HomeFallsBackToPasswordDatabase) {
  ScopedEnv env;
  env.set("HOME", nullptr);
  // The real home differs between machines, so only its leading slash can be checked.
  EXPECT_EQ(home().front(), '/');
}

TEST(Paths, PrivateTemporaryFolderIsCreatedPrivateAndReused) {
  sorvenix::testing::TemporaryFolder runtime;
  ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", runtime.path().c_str());
  const mode_t savedMask = umask(0);  // the folder must be 0700 whatever the mask
  auto folder = privateTemporaryFolder();
  // Put back before the first ASSERT, which could leave the test early with the mask of the whole
  // process still at 0.
  umask(savedMask);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, runtime / "sorvenix");
  struct stat st {};
  // lstat looks at the entry itself, so a link to a folder would not pass for the folder.
  ASSERT_EQ(lstat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(privateTemporaryFolder(), folder);  // found again, not refused

  env.set("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(privateTemporaryFolder(), "/tmp/sorvenix-" + std::to_string(geteuid()));
}

TEST(Paths, PrivateTemporaryFolderRefusesWhatOthersCouldReach) {
  struct Row {
    const char* what;
    // Puts the unsuitable entry at path, exactly where the function will look; base is the runtime
    // folder around it, for rows that need a second entry.
    std::function<void(const std::string& path, const std::string& base)> plant;
    bool needsRoot;
  };
  const Row rows[] = {
      {"open to everyone",
       [](const std::string& path, const std::string&) {
         mkdir(path.c_str(), 0700);
         // mkdir's mode is cut by the umask (0777 under 022 becomes 0755), while chmod sets the
         // exact bits.
         chmod(path.c_str(), 0777);
       },
       false},
      {"readable by the group",
       [](const std::string& path, const std::string&) {
         mkdir(path.c_str(), 0700);
         chmod(path.c_str(), 0740);
       },
       false},
      {"a link to a private folder",
       [](const std::string& path, const std::string& base) {
         // The target is private and the user's own, so being a link is the only ground for
         // refusal.
         mkdir((base + "/elsewhere").c_str(), 0700);
         symlink((base + "/elsewhere").c_str(), path.c_str());
       },
       false},
      {"a file",
       [](const std::string& path, const std::string&) {
         close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
       },
       false},
      {"another user's",
       [](const std::string& path, const std::string&) {
         // The mode stays 0700, so only the owner is wrong.
         mkdir(path.c_str(), 0700);
         [[maybe_unused]] int r = chown(path.c_str(), 65534, 65534);
       },
       true},
  };
  for (const Row& row : rows) {
    // Without root the chown fails and leaves a proper private folder, which would rightly be
    // accepted.
    if (row.needsRoot && geteuid() != 0) continue;
    sorvenix::testing::TemporaryFolder runtime;
    // Declared after the folder and so destroyed first: the variable is restored before the folder
    // goes.
    ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", runtime.path().c_str());
    row.plant(runtime / "sorvenix", runtime.path());
    EXPECT_FALSE(privateTemporaryFolder().has_value()) << row.what;
  }
}

}  // namespace
}  // namespace sorvenix::platform::paths
