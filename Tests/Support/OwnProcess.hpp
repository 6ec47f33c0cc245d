// What this process holds, as /proc/self lists it: its open descriptors and
// its threads, counted before and after something that must not leak them.
#pragma once

#include <dirent.h>

namespace sorvenix::testing {

// The entries of a /proc/self folder, "." and ".." excluded.
inline int entriesOf(const char* folder) {
  int count = 0;
  DIR* listing = ::opendir(folder);
  if (listing == nullptr) return -1;
  while (const dirent* entry = ::readdir(listing)) count += entry->d_name[0] != '.';
  ::closedir(listing);
  return count;
}

// The listing's own descriptor included.
inline int openDescriptorCount() { return entriesOf("/proc/self/fd"); }

inline int threadCount() { return entriesOf("/proc/self/task"); }

}  // namespace sorvenix::testing
