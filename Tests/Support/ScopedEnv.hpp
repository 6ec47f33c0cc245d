// Sets environment variables for one test and restores them when it ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvenix::testing {

// Each set() records the variable's previous value before changing it, and the destructor plays
// those records back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // value nullptr unsets the variable.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // Copied before the change, since setenv may invalidate getenv's pointer; nullopt marks a
    // variable that was unset, not empty.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  void set(const char* name, const std::string& value) { set(name, value.c_str()); }

  ~ScopedEnv() {
    // Newest first: a variable at 1, set to 2 then 3, goes back to 2, then 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace sorvenix::testing
