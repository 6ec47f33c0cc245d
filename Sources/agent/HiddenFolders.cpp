/*
 * Decides whether a path or an index entry lies below one of a set of folders. HiddenPaths expands
 * folders and path into several spellings and compares them as strings. HiddenFolders looks the
 * folders' spellings up in the index once, then answers by walking parent ids. Resolving links
 * needs the file system, so formsOf runs first and its result is handed to the constructor.
 */
#include "agent/HiddenFolders.hpp"

#include <algorithm>

#include "Platform/Paths/PathNames.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/support/PrivatePlaces.hpp"

namespace sorvenix::agent {

namespace paths = platform::paths;

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The closing slash ends a prefix at a name boundary: "/a/b/" matches "/a/b/c" but not "/a/bc".
std::string withSlash(const std::string& folder) { return folder.ends_with('/') ? folder : folder + "/"; }

// Whether `folder` (standard form) is `path` or lies above it.
bool atOrAbove(const std::string& folder, const std::string& path) {
  return folder == path || startsWith(path, withSlash(folder));
}

}  // namespace

std::vector<std::string> withPrivatePlaces(std::vector<std::string> folders) {
  for (std::string& place : core::PrivatePlaces::folders()) folders.push_back(std::move(place));
  return folders;
}

std::vector<std::string> HiddenPaths::forms(const std::string& path) {
  std::vector<std::string> all{path, paths::standardized(path)};
  if (auto real = paths::realPath(path)) {
    all.push_back(std::move(*real));
  } else {
    // A missing entry: where its folder really is, and its name there.
    const std::string standard = paths::standardized(path);
    const auto slash = standard.rfind('/');
    // For a missing "/l/x" where "/l" links to "/r", this adds "/r/x"; if the folder cannot be
    // resolved either, only the first two forms remain.
    if (slash != std::string::npos && slash > 0) {
      if (auto folder = paths::realPath(standard.substr(0, slash))) {
        all.push_back(withSlash(*folder) + standard.substr(slash + 1));
      }
    }
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

HiddenPaths::HiddenPaths(const std::vector<std::string>& folders) : written_(folders) {
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    for (const std::string& form : forms(folder)) prefixes_.push_back(withSlash(form));
  }
}

bool HiddenPaths::hides(const std::string& path) const {
  if (written_.empty()) return false;
  // Prefixes end in "/", so a folder's own path without that slash does not match its own prefix;
  // this test catches it, as spelled in the list.
  if (std::find(written_.begin(), written_.end(), path) != written_.end()) return true;
  for (const std::string& form : forms(path)) {
    for (const std::string& prefix : prefixes_) {
      if (startsWith(form, prefix)) return true;
    }
  }
  return false;
}

HiddenFolders::Forms HiddenFolders::formsOf(const std::vector<std::string>& folders) {
  Forms forms;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    for (const std::string& form : HiddenPaths::forms(folder)) {
      std::string standard = paths::standardized(form);
      if (standard.starts_with('/')) forms.standard.push_back(std::move(standard));
    }
  }
  return forms;
}

HiddenFolders::HiddenFolders(const Forms& folders, const core::FileIndex& index) : index_(index) {
  const std::string root = paths::standardized(index.root);
  for (const std::string& folder : folders.standard) {
    // With root "/home/u", a folder "/home" or "/home/u" sets all_, and no ids need looking up.
    if (atOrAbove(folder, root)) all_ = true;
  }
  if (all_ || folders.standard.empty()) return;
  for (const auto& [path, id] : index.lookupDirs(folders.standard)) {
    if (id > 0) ids_.insert(id);
  }
}

bool HiddenFolders::contain(std::int32_t id) {
  if (all_) return id > 0;
  if (ids_.empty()) return false;
  chain_.clear();
  // Starting at the parent keeps a hidden folder's own entry visible unless another hidden folder
  // lies above it.
  std::int32_t p = index_.parent[id];
  bool answer = false;
  while (p >= 1) {
    if (ids_.contains(p)) {
      answer = true;
      break;
    }
    if (auto it = known_.find(p); it != known_.end()) {
      answer = it->second;
      break;
    }
    chain_.push_back(p);
    p = index_.parent[p];
  }
  // Each folder passed on the way shares the answer: for parents 7, 4, 2 with 2 hidden, 7 and 4
  // are stored as true, so a sibling under 7 needs one step.
  for (std::int32_t folder : chain_) known_.emplace(folder, answer);
  return answer;
}

}  // namespace sorvenix::agent
