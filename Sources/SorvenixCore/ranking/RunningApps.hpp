// RunningApps: the paths of the running applications (as FileIndex::path
// spells them), either known up front or fetched at the first call of get().
//
// Reading them means reading every process of the user, milliseconds on
// each search, while only the order of two or more matching applications
// depends on them; so a listing asks for them only then.
//
// Threads: one thread uses an object; get() runs the fetch on that thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

namespace sorvenix::core {

class RunningApps {
 public:
  using Paths = std::unordered_set<std::string>;

  // None running.
  RunningApps() = default;
  // Known paths; implicit, so that a set stands where the value is asked for.
  RunningApps(Paths known) : paths_(std::move(known)) {}  // NOLINT(google-explicit-constructor)
  // Paths that fetch returns at the first get(); a null fetch means none.
  explicit RunningApps(std::function<Paths()> fetch) : fetch_(std::move(fetch)) {}

  // The paths, fetched now when they were not known.
  const Paths& get() const;

 private:
  std::function<Paths()> fetch_;
  mutable std::optional<Paths> paths_;
};

}  // namespace sorvenix::core
