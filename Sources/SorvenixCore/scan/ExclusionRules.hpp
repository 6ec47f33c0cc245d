// ExclusionRules: which folders the scanner and the watcher leave alone.
//
// A rule is a folder path, exact or a glob in which "*" stands for exactly
// one whole path component, or a folder name excluded wherever it occurs. An
// excluded folder keeps its own entry in the index but is never listed, so
// nothing below it is indexed. Empty rules exclude nothing (the scanner's and
// watcher's default).
//
// Paths are absolute and written without a trailing "/" (the root is "/").
// Paths and names compare as text: canonically equivalent UTF-8 spellings
// (composed and decomposed) are equal, letter case is not folded, and bytes
// that are not UTF-8 compare exactly. folders(index, matching) (FileIndexFolders.hpp) is the
// exception and compares names as raw bytes.
//
// Threads: a value never changes after it is made; copies are read by many
// threads at once. expandedPaths() and folders(in, except) touch only the
// file system and report no errors: a folder that cannot be listed adds
// nothing (folders(in, except) then returns the folder itself).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sorvenix::core {

class ExclusionRules {
 public:
  using StringSet = std::unordered_set<std::string>;

  ExclusionRules() = default;
  // Keeps both sets; members of `paths` that contain "*" are globs.
  ExclusionRules(StringSet paths, StringSet names);

  const StringSet& paths() const { return paths_; }
  const StringSet& names() const { return names_; }
  bool isEmpty() const { return paths_.empty() && names_.empty(); }

  // Rules with the members of both (a member equivalent to one already there
  // is not added twice).
  ExclusionRules unionWith(const ExclusionRules& other) const;
  // Rules with this one's members that the other does not hold.
  ExclusionRules subtracting(const ExclusionRules& other) const;

  // Equal paths and equal names.
  friend bool operator==(const ExclusionRules& a, const ExclusionRules& b);

  // Whether the folder at `path` is excluded: a literal path equals it, or
  // its last component (after the last "/"; a path without "/" never) is an
  // excluded name, or a glob matches it component by component.
  bool excludesDir(std::string_view path) const;

  // Whether a proper ancestor of `path` is excluded: the text before each
  // "/" from the right, never the path itself and never "/".
  bool isInsideExcluded(std::string_view path) const;

  // The literal paths, then every glob expanded against the file system to
  // existing folders (links to folders count), in listing order. Not made
  // unique.
  std::vector<std::string> expandedPaths() const;

  // /System/Applications, /System/Library/CoreServices/Applications,
  // /System/Library/CoreServices/Finder.app.
  static const std::vector<std::string>& systemApps();

  // The subfolders of `dir`, split down as far as needed so that no member
  // of `except` is returned or lies inside a returned folder. `dir` alone
  // when it cannot be listed.
  static std::vector<std::string> folders(const std::string& in, const std::vector<std::string>& except);

 private:
  struct Glob {
    std::string prefix;                   // text before the first "*"
    std::vector<std::string> components;  // split at "/", empty pieces dropped
    std::vector<std::string> keys;        // components in comparison form
    std::string prefixKey;
  };

  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Looked up by string_view, so a scan's per-folder test does not allocate.
  using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;

  bool excludesCanonical(std::string_view path) const;

  StringSet paths_;
  StringSet names_;
  StringSet literal_;  // members of paths_ without "*", as given
  std::vector<Glob> globs_;
  KeySet literalKeys_;  // comparison forms of literal_
  KeySet nameKeys_;     // comparison forms of names_
};

}  // namespace sorvenix::core
