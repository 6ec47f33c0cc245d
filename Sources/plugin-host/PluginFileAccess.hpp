// PluginFileAccess: what plug-ins may list and read of the user's files,
// made by the hosting program and handed to its PluginHost.
//
// A path is allowed only when it lies within a plug-in's roots and the
// exclusion test says no. The test is replaceable: the host wraps it at
// creation with its private-folder rule (PluginHost.hpp).
//
// Threads: every member may be called from any thread; the test is called
// on the thread that asks and must be thread-safe itself. Replacing it
// takes a short lock; a caller already inside the old test finishes with it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sorvenix::core {
class FileIndex;
}

namespace sorvenix::host {

class PluginFileAccess {
 public:
  using Exclusion = std::function<bool(const std::string& path)>;

  // `index`: the file-name index lists come from (may be null while there is
  // none); `isExcluded`: paths no plug-in may see (null excludes nothing);
  // `isReady`: whether the index is complete (null: always).
  PluginFileAccess(std::shared_ptr<core::FileIndex> index, Exclusion isExcluded, std::function<bool()> isReady);

  const std::shared_ptr<core::FileIndex>& index() const { return index_; }
  bool isReady() const { return !isReady_ || isReady_(); }

  // Whether the current test excludes `path`.
  bool isExcluded(const std::string& path) const;

  // The current test, and its replacement.
  Exclusion exclusion() const;
  void setExclusion(Exclusion isExcluded);

  // The real path of `path`, or its standardized form when realpath fails.
  static std::string resolvePath(const std::string& path);

 private:
  const std::shared_ptr<core::FileIndex> index_;
  const std::function<bool()> isReady_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Exclusion> isExcluded_;  // guarded by mutex_; never null
};

}  // namespace sorvenix::host
