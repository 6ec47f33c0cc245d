// OpenedDocument: a file opened once for text extraction, its last path step
// not followed, and names that lead to exactly that open file for code that
// opens by name (the document readers, the text helper).
//
// The path given is a real path (no links, "." or "..") that the caller
// checked. The open file must lie exactly there: a link swapped in at its
// last step afterwards is refused by the open (O_NOFOLLOW), and a folder on
// the way swapped for a link by the descriptor's own name (/proc/self/fd),
// which tells where the file opened really lies. A swap after the open
// changes nothing, since every name handed on goes through the descriptor
// ("/proc/<pid>/fd/<n>"), never through the path again.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include <optional>
#include <string>

#include "Platform/Files/FileDescriptor.hpp"

namespace sorvenix::host {

class OpenedDocument {
 public:
  // Opens the real path `path` read-only, close-on-exec, non-blocking,
  // without following a link at its last step. nullopt when it cannot be
  // opened (missing, unreadable, a link), is neither a regular file nor a
  // folder, or was found elsewhere than at `path` (a link on the way).
  static std::optional<OpenedDocument> open(const std::string& path);

  OpenedDocument(OpenedDocument&& other) noexcept;
  OpenedDocument& operator=(OpenedDocument&&) = delete;
  OpenedDocument(const OpenedDocument&) = delete;
  OpenedDocument& operator=(const OpenedDocument&) = delete;
  // Removes the folder of sharedPath(), when it was made.
  ~OpenedDocument();

  int descriptor() const { return file_.get(); }
  bool isRegular() const { return regular_; }

  // "/proc/self/fd/<n>": the file, for code in this process.
  std::string ownPath() const;

  // A name for another process of this user that keeps the document's last
  // path component (its extension decides its content type, and messages
  // name it): a link so named, in a fresh folder inside the private
  // temporary folder, to "/proc/<this process>/fd/<n>". Made on the first
  // call; the folder goes with this object. nullopt when it cannot be made.
  std::optional<std::string> sharedPath();

 private:
  OpenedDocument(platform::files::FileDescriptor file, std::string name, bool regular);

  platform::files::FileDescriptor file_;
  std::string name_;  // the last path component
  bool regular_;
  std::optional<std::string> folder_;  // of sharedPath()
};

}  // namespace sorvenix::host
