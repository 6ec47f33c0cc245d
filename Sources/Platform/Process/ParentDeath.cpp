#include "Platform/Process/ParentDeath.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <string_view>

namespace sorvenix::platform {

bool endWithParent(pid_t parent) {
  // Asked first, checked after: a parent that ends in between is seen by
  // the check, one that ends later sends the signal.
  return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent;
}

bool endWithStartingProcess() {
  const char* value = std::getenv(parentVariable);
  if (value == nullptr) return true;
  const std::string_view text(value);
  pid_t parent = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parent);
  const bool valid = error == std::errc() && end == text.data() + text.size() && parent > 0;
  ::unsetenv(parentVariable);
  return valid && endWithParent(parent);
}

}  // namespace sorvenix::platform
