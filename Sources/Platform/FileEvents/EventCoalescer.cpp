/*
 * Keeps a vector of entries and a map from path to position in step, so that a repeated path is
 * merged in place without a search.
 */
#include "Platform/FileEvents/EventCoalescer.hpp"

namespace sorvenix::platform::fileevents {

void EventCoalescer::add(std::string_view path, EventFlags flags) {
  auto [it, inserted] = indexOf_.try_emplace(std::string(path), entries_.size());
  if (!inserted) {
    entries_[it->second].flags |= flags;
    return;
  }
  // With maxPaths_ 3 and a, b, c held, d empties both containers; the index 3 just inserted for it
  // goes too, hence the second emplace at 0.
  if (entries_.size() == maxPaths_) {
    entries_.clear();
    indexOf_.clear();
    dropped_ = true;
    indexOf_.emplace(std::string(path), 0);
  }
  entries_.push_back({std::string(path), flags});
}

std::vector<EventCoalescer::Entry> EventCoalescer::take(const std::string& dropPath) {
  std::vector<Entry> out;
  out.reserve(entries_.size() + (dropped_ ? 1 : 0));
  if (dropped_) out.push_back({dropPath, eventflag::userDropped | eventflag::mustScanSubDirs});
  for (Entry& e : entries_) out.push_back(std::move(e));
  entries_.clear();
  indexOf_.clear();
  dropped_ = false;
  return out;
}

}  // namespace sorvenix::platform::fileevents
