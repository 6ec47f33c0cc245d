// The policy's hidden folders, as the agent service applies them: whatever
// lies below one is never shown to an agent.
//
// Folders and paths are compared in every form they take: as written, in
// their lexical standard form and with links resolved. So a path that walks
// in through ".." or a symbolic link, or a folder written with a trailing
// "/" or through a link, still counts as inside.
//
// HiddenPaths tests paths (plug-in results, recent files, documents): a path
// is hidden when it equals a folder as written, or when one of its forms
// lies below one of the folder's forms. HiddenFolders tests entries of a
// file index: an entry is hidden when it lies below a hidden folder; the
// folder's own entry is not hidden. A hidden folder at or above the index's
// root hides every entry below the root.
//
// Threads: HiddenPaths is immutable once made and may be shared.
// HiddenFolders belongs to one search: its folders' forms are made before
// the index lock is taken (they ask the file system), then it fills a cache
// of its own as it answers, and is used only while the index lock is held
// (shared is enough: it reads the index only).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sorvenix::core {
class FileIndex;
}

namespace sorvenix::agent {

// `folders` and every private place of this system's applications and
// plug-ins (core::PrivatePlaces), which agents never see whatever the
// user's list says.
std::vector<std::string> withPrivatePlaces(std::vector<std::string> folders);

class HiddenPaths {
 public:
  explicit HiddenPaths(const std::vector<std::string>& folders);

  bool empty() const { return written_.empty(); }

  // Whether the path equals a folder as written or lies below one.
  // Asks the file system (realpath).
  bool hides(const std::string& path) const;

  // The forms a folder or path is compared in: as given, the lexical
  // standard form, and the resolved one (realpath; for a missing file, its
  // resolved folder and its name). Duplicates removed.
  static std::vector<std::string> forms(const std::string& path);

 private:
  std::vector<std::string> written_;   // the folders as the policy gives them
  std::vector<std::string> prefixes_;  // each form of each folder, ending in "/"
};

class HiddenFolders {
 public:
  // The forms of the folders, in their standard form: made without the
  // index lock, since it asks the file system (realpath).
  struct Forms {
    std::vector<std::string> standard;
  };
  static Forms formsOf(const std::vector<std::string>& folders);

  // The folders' entries in `index`. Requires: the index lock held, shared
  // or alone, for the life of the object.
  HiddenFolders(const Forms& folders, const core::FileIndex& index);

  // Whether the entry lies below a hidden folder.
  bool contain(std::int32_t id);

 private:
  const core::FileIndex& index_;
  bool all_ = false;                              // a folder at or above the root
  std::unordered_set<std::int32_t> ids_;          // the hidden folders' entries
  std::unordered_map<std::int32_t, bool> known_;  // folder -> lies below a hidden folder
  std::vector<std::int32_t> chain_;               // scratch
};

}  // namespace sorvenix::agent
