/*
 * Fills the path set on first request and reuses it afterwards.
 */
#include "SorvenixCore/ranking/RunningApps.hpp"

namespace sorvenix::core {

const RunningApps::Paths& RunningApps::get() const {
  if (!paths_) paths_ = fetch_ ? fetch_() : Paths();
  return *paths_;
}

}  // namespace sorvenix::core
