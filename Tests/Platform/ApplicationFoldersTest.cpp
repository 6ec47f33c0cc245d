/*
 * Checks which application folders result from the XDG variables, and in which order, with the
 * environment changed for one block at a time so that no setting leaks into the next.
 */
#include "Platform/Apps/ApplicationFolders.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace sorvenix::platform::apps {
namespace {

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive this object. A null value
  // unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since setenv may invalidate what getenv returned.
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  const char* name_;
  // nullopt means the variable was unset, which is restored differently from an empty value.
  std::optional<std::string> old_;
};

TEST(ApplicationFolders, FollowTheXDGDataFolders) {
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    ScopedEnv dataDirs("XDG_DATA_DIRS", nullptr);
    EXPECT_EQ(applicationFolders(), (std::vector<std::string>{"/home/u/.local/share/applications",
                                                              "/usr/local/share/applications",
                                                              "/usr/share/applications"}));
  }
  {
    ScopedEnv dataHome("XDG_DATA_HOME", "/data/");
    // The empty and relative entries are dropped, and "/usr/share/" and "/usr/share" count as one
    // folder. "/" gives "/applications" without a doubled slash.
    ScopedEnv dataDirs("XDG_DATA_DIRS", "/opt/share::relative/x:/usr/share/:/usr/share:/");
    EXPECT_EQ(applicationFolders(), (std::vector<std::string>{"/data/applications", "/opt/share/applications",
                                                              "/usr/share/applications", "/applications"}));
  }
}

}  // namespace
}  // namespace sorvenix::platform::apps
