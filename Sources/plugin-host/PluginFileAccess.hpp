// PluginFileAccess: what plug-ins may list and read of the user's files,
// made by the hosting program and handed to its PluginHost. It knows nothing
// of plug-ins: every call gets the roots to apply, which the host computes
// per plug-in (resolved paths).
//
// A root covers a path when the root is "/", equals the path, or is a prefix
// of it followed by "/". A path is allowed only when its real location lies
// within a root and the exclusion test says no. A path whose real location
// cannot be found (realpath fails) is never allowed: a lexical guess could
// disagree with what the kernel opens.
//
// Listing ("host.files") pages through the file-name index in entry-id
// order under the index's lock, held shared (it only reads, beside
// searches), with cursors "<session>.<epoch>.<layout>:<id>".
// The epoch rises whenever a different index object is listed (held weakly,
// so an index made at a freed one's address still counts as new), so a
// cursor outlives neither this object, nor its index, nor a renumbering.
//
// Threads: every member may be called from any thread. Lock order: the
// index's lock, then this object's; nothing takes them the other way. The
// closures (index source, exclusion test, readiness) run without either lock
// and must be thread-safe themselves. Replacing the exclusion test takes a
// short lock; a caller already inside the old test finishes with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plugin-kit/protocol/FileMessages.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::core {
class FileIndex;
}

namespace sorvenix::host {

class DocumentTextSource;

class PluginFileAccess {
 public:
  using IndexSource = std::function<std::shared_ptr<core::FileIndex>()>;
  using Exclusion = std::function<bool(const std::string& path)>;

  // The text limit when a request names none.
  static constexpr std::int64_t defaultMaxBytes = 8'388'608;

  // `index`: yields the index to list, once per files() call (null, or a
  // source yielding null: nothing to list); `isExcluded`: paths no plug-in
  // may see (null excludes nothing); `isReady`: whether the index can be
  // listed (null: always).
  PluginFileAccess(IndexSource index, Exclusion isExcluded, std::function<bool()> isReady);

  std::shared_ptr<core::FileIndex> index() const { return index_ ? index_() : nullptr; }
  bool isReady() const { return !isReady_ || isReady_(); }

  // Whether the current test excludes `path`.
  bool isExcluded(const std::string& path) const;

  // The current test, and its replacement.
  Exclusion exclusion() const;
  void setExclusion(Exclusion isExcluded);

  // The real path of `path`, or its standardized form when realpath fails
  // ("~" expanded): for storing what the user named.
  static std::string resolvePath(const std::string& path);

  // Whether `root` covers `path`, by string comparison.
  static bool covers(const std::string& root, const std::string& path);
  // Whether one of `roots` covers `path`, as covers() judges.
  static bool coversAny(const std::vector<std::string>& roots, const std::string& path);

  // Whether the real location of `path` lies within one of `roots` and is
  // not excluded; false when it has none, and for every path with no roots.
  bool allows(const std::string& path, const std::vector<std::string>& roots) const;

  // "<session>.<epoch>.<layoutVersion>" of `index`, raising the epoch when
  // it is not the index met last. Requires: the index's lock held.
  std::string generation(const std::shared_ptr<core::FileIndex>& index);

  // One page of the indexed files within `roots` whose extension is one of
  // `kinds` (ASCII case ignored; no kinds: every file), from `cursor` (none:
  // the start), at most max(limit, 1) files, excluded ones then removed and
  // the rest given size and time from lstat (absent when it fails). The
  // result's cursor is absent on the last page. Throws kit::RPCError:
  // notReady, invalidParams("cursor") for a malformed cursor, cursorExpired
  // for one of another generation.
  kit::HostFilesResult files(const std::vector<std::string>& roots, const std::set<std::string>& kinds,
                             const std::optional<std::string>& cursor, std::int64_t limit);

  // The results, as given and in order, that name an existing entry (lstat)
  // by absolute path whose real location (links followed, as allows()
  // resolves it) lies within `roots` and is not excluded: a link inside the
  // roots that leads outside them is dropped. A link that leads nowhere is
  // judged by where it lies (its folder resolved). Answers, items and
  // relative paths are dropped.
  std::vector<kit::ResultItem> validate(const std::vector<kit::ResultItem>& results,
                                        const std::vector<std::string>& roots) const;

  // The text of the file at `path`, cut to maxBytes (absent: defaultMaxBytes).
  // The file read is the real location that was checked, never `path` again,
  // opened once without following its last step (TextExtractor), so a link
  // swapped in there meanwhile cannot redirect the read. `helper`: where
  // documents go (null: none). Throws, when allows() refuses:
  // TextExtractor::missingFile for a path where no file is, whose place
  // (its deepest existing folder resolved, the missing names after it) lies
  // within `roots` and is not excluded; else kit::RPCError::denied("<path>
  // is outside the plugin's scope"). Otherwise the extractor's errors
  // (TextExtractor.hpp). Blocks for as long as the helper takes.
  kit::HostTextResult text(const std::string& path, const std::vector<std::string>& roots,
                           std::optional<std::int64_t> maxBytes, DocumentTextSource* helper) const;

  // The same with the plug-ins' text helper beside the program
  // (TextHelper::bundled), asked in the turns of `reader` (a plug-in id).
  kit::HostTextResult text(const std::string& path, const std::vector<std::string>& roots,
                           std::optional<std::int64_t> maxBytes, const std::string& reader) const;

  const std::string& session() const { return session_; }

 private:
  struct Page {
    std::vector<kit::HostFile> files;
    std::optional<std::string> next;
  };
  // One page, under the index's lock held shared.
  Page list(const std::shared_ptr<core::FileIndex>& index, const std::vector<std::string>& roots,
            const std::set<std::string>& kinds, const std::optional<std::string>& cursor, std::int64_t limit);
  // The first id of the page a cursor names. Throws as files() says.
  static std::int64_t start(const std::optional<std::string>& cursor, const std::string& generation);
  // The real location that allows() judged, when it allowed it.
  std::optional<std::string> allowedLocation(const std::string& path, const std::vector<std::string>& roots) const;

  const IndexSource index_;
  const std::function<bool()> isReady_;
  const std::string session_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Exclusion> isExcluded_;  // guarded by mutex_; never null
  std::weak_ptr<core::FileIndex> lastIndex_;     // guarded by mutex_
  std::int64_t epoch_ = 0;                       // guarded by mutex_
};

}  // namespace sorvenix::host
