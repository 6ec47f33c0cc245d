#include "plugin-host/PluginFileAccess.hpp"

#include "Platform/Paths/PathNames.hpp"

namespace sorvenix::host {

PluginFileAccess::PluginFileAccess(std::shared_ptr<core::FileIndex> index, Exclusion isExcluded,
                                   std::function<bool()> isReady)
    : index_(std::move(index)), isReady_(std::move(isReady)) {
  setExclusion(std::move(isExcluded));
}

bool PluginFileAccess::isExcluded(const std::string& path) const {
  const Exclusion test = exclusion();
  return test(path);
}

PluginFileAccess::Exclusion PluginFileAccess::exclusion() const {
  std::shared_ptr<const Exclusion> test;
  {
    std::lock_guard guard(mutex_);
    test = isExcluded_;
  }
  return *test;
}

void PluginFileAccess::setExclusion(Exclusion isExcluded) {
  if (!isExcluded) isExcluded = [](const std::string&) { return false; };
  auto test = std::make_shared<const Exclusion>(std::move(isExcluded));
  std::lock_guard guard(mutex_);
  isExcluded_ = std::move(test);
}

std::string PluginFileAccess::resolvePath(const std::string& path) { return platform::paths::resolved(path); }

}  // namespace sorvenix::host
