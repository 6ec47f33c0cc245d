// Exclusion rules: matching folder paths, names and one-component globs.
#include "SorvenixCore/scan/ExclusionRules.hpp"

#include <dirent.h>

#include <algorithm>

#include "Platform/Files/Folders.hpp"
#include "Platform/Text/Text.hpp"

namespace sorvenix::core {

namespace {

using platform::text::isASCII;

// Text in the form in which canonically equivalent spellings are equal:
// NFC for valid non-ASCII UTF-8; ASCII and undecodable bytes as they are.
std::string comparisonForm(std::string_view text) {
  if (isASCII(text) || !platform::text::isValidUTF8(text)) return std::string(text);
  return platform::text::nfc(text);
}

// `text` itself when it is already in comparison form, else the form kept
// in `storage`. Saves the copy for the common pure-ASCII path.
std::string_view comparisonView(std::string_view text, std::string& storage) {
  // The result points into either text or storage, so both must outlive it.
  if (isASCII(text)) return text;
  storage = comparisonForm(text);
  return storage;
}

// Empty pieces are skipped: "/a//b/" gives "a" and "b", and a leading slash leaves no trace.
std::vector<std::string> splitComponents(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

ExclusionRules::StringSet comparisonForms(const ExclusionRules::StringSet& set) {
  ExclusionRules::StringSet out;
  for (const auto& s : set) out.insert(comparisonForm(s));
  return out;
}

// Members of `a` whose comparison form `exclude` lacks, plus, when `add` is
// given, members of `add` whose form is not yet present.
ExclusionRules::StringSet combine(const ExclusionRules::StringSet& a, const ExclusionRules::StringSet* exclude,
                                  const ExclusionRules::StringSet* add) {
  ExclusionRules::StringSet out;
  ExclusionRules::StringSet seen;
  const ExclusionRules::StringSet excluded = exclude ? comparisonForms(*exclude) : ExclusionRules::StringSet{};
  for (const auto& s : a) {
    std::string key = comparisonForm(s);
    if (excluded.contains(key)) continue;
    // Of several equivalent spellings the first one met is kept, in its original bytes; the
    // comparison form serves only as the key.
    if (seen.insert(std::move(key)).second) out.insert(s);
  }
  if (add) {
    for (const auto& s : *add) {
      if (seen.insert(comparisonForm(s)).second) out.insert(s);
    }
  }
  return out;
}

// Entry names of a folder except "." and "..", in listing order; false when
// the folder cannot be listed.
bool listFolder(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (const dirent* e = readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    out.emplace_back(name);
  }
  closedir(d);
  return true;
}

// Adds a slash only where one is lacking, so "/" and "usr" give "/usr".
std::string joinPath(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace

ExclusionRules::ExclusionRules(StringSet paths, StringSet names) : paths_(std::move(paths)), names_(std::move(names)) {
  for (const std::string& p : paths_) {
    const std::size_t star = p.find('*');
    if (star == std::string::npos) {
      literal_.insert(p);
      literalKeys_.insert(comparisonForm(p));
      continue;
    }
    Glob g;
    g.prefix = p.substr(0, star);
    g.prefixKey = comparisonForm(g.prefix);
    g.components = splitComponents(p);
    for (const auto& c : g.components) g.keys.push_back(comparisonForm(c));
    globs_.push_back(std::move(g));
  }
  for (const std::string& n : names_) nameKeys_.insert(comparisonForm(n));
}

ExclusionRules ExclusionRules::unionWith(const ExclusionRules& other) const {
  return ExclusionRules(combine(paths_, nullptr, &other.paths_), combine(names_, nullptr, &other.names_));
}

ExclusionRules ExclusionRules::subtracting(const ExclusionRules& other) const {
  return ExclusionRules(combine(paths_, &other.paths_, nullptr), combine(names_, &other.names_, nullptr));
}

bool operator==(const ExclusionRules& a, const ExclusionRules& b) {
  // Paths are compared through fresh forms because literalKeys_ leaves out the globs; nameKeys_
  // already covers every name.
  return comparisonForms(a.paths_) == comparisonForms(b.paths_) && a.nameKeys_ == b.nameKeys_;
}

bool ExclusionRules::excludesDir(std::string_view path) const {
  // With no rules at all, the path need not be brought into comparison form.
  if (literalKeys_.empty() && nameKeys_.empty() && globs_.empty()) return false;
  std::string storage;
  return excludesCanonical(comparisonView(path, storage));
}

// Expects path in comparison form, as the stored keys are; another spelling of the same path would
// miss.
bool ExclusionRules::excludesCanonical(std::string_view path) const {
  if (!literalKeys_.empty() && literalKeys_.contains(path)) return true;
  if (!nameKeys_.empty()) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos && nameKeys_.contains(path.substr(slash + 1))) return true;
  }
  for (const Glob& g : globs_) {
    // The prefix test is cheap and spares splitting paths that cannot match.
    if (!path.starts_with(g.prefixKey)) continue;
    const std::vector<std::string> components = splitComponents(path);
    if (components.size() != g.keys.size()) continue;
    bool all = true;
    for (std::size_t i = 0; i < components.size() && all; ++i) all = g.keys[i] == "*" || g.keys[i] == components[i];
    if (all) return true;
  }
  return false;
}

bool ExclusionRules::isInsideExcluded(std::string_view path) const {
  if (isEmpty()) return false;
  std::string storage;
  const std::string_view canonical = comparisonView(path, storage);
  // Tests the ancestors from the nearest up: for "/a/b/c" first "/a/b", then "/a". The condition
  // compares before it decrements, so i stops at 1, the root is not tested, and an empty path ends
  // the loop at once.
  for (std::size_t i = canonical.size(); i-- > 1;) {
    if (canonical[i] == '/' && excludesCanonical(canonical.substr(0, i))) return true;
  }
  return false;
}

std::vector<std::string> ExclusionRules::expandedPaths() const {
  // Literal paths are returned whether or not they exist; only glob results are checked against
  // the disk.
  std::vector<std::string> result(literal_.begin(), literal_.end());
  std::vector<std::string> listing;
  for (const Glob& g : globs_) {
    std::vector<std::string> candidates{std::string()};
    for (const std::string& c : g.components) {
      std::vector<std::string> next;
      for (const std::string& x : candidates) {
        if (c == "*") {
          // listFolder appends, so names from the previous candidate must go first.
          listing.clear();
          // A candidate that cannot be listed, for instance a plain file, simply drops out.
          if (!listFolder(x.empty() ? std::string("/") : x, listing)) continue;
          for (const std::string& e : listing) next.push_back(x + "/" + e);
        } else {
          next.push_back(x + "/" + c);
        }
      }
      candidates = std::move(next);
    }
    for (std::string& x : candidates) {
      if (platform::files::isFolder(x)) result.push_back(std::move(x));
    }
  }
  return result;
}

const std::vector<std::string>& ExclusionRules::systemApps() {
  static const std::vector<std::string> apps{
      "/System/Applications",
      "/System/Library/CoreServices/Applications",
      "/System/Library/CoreServices/Finder.app",
  };
  return apps;
}

// Returns the folders that together cover `in` without the exceptions, descending only where an
// exception lies deeper. With "/" and the exception "/a/b", it gives the other folders of "/" and
// those of "/a" except "/a/b". A folder that cannot be listed is returned whole, and files
// directly inside a listed folder are not represented.
std::vector<std::string> ExclusionRules::folders(const std::string& in, const std::vector<std::string>& except) {
  std::vector<std::string> listing;
  if (!listFolder(in, listing)) return {in};
  std::vector<std::string> exceptKeys;
  exceptKeys.reserve(except.size());
  for (const auto& e : except) exceptKeys.push_back(comparisonForm(e));

  std::vector<std::string> result;
  for (const std::string& name : listing) {
    const std::string child = joinPath(in, name);
    const std::string childKey = comparisonForm(child);
    if (std::find(exceptKeys.begin(), exceptKeys.end(), childKey) != exceptKeys.end()) continue;
    if (!platform::files::isFolder(child)) continue;
    // The closing slash keeps "/a/b" from being taken as the parent of "/a/bc".
    const std::string inside = childKey + "/";
    const bool holdsException =
        std::any_of(exceptKeys.begin(), exceptKeys.end(), [&](const std::string& e) { return e.starts_with(inside); });
    if (holdsException) {
      auto below = folders(child, except);
      result.insert(result.end(), std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
    } else {
      result.push_back(child);
    }
  }
  return result;
}

}  // namespace sorvenix::core
